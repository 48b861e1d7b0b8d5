#pragma once

#include "ProxySettings.h"
#include "BrowserNetwork.h"

#include <QString>

/// The browser's network settings as the preferences window edits them: the proxy type and scheme
/// by their list positions, server, port, credentials, configuration script, bypass list, the
/// connections per proxy and one custom request header. One set per process, like the browser's.
struct NetworkPrefs
{
    enum ProxyType
    {
        Direct = 0,
        Autodetect = 1,
        System = 2,
        FixedServers = 3,
        PacScript = 4
    };
    enum Scheme
    {
        Http = 0,
        Socks4 = 1,
        Socks5 = 2
    };

    int ProxyType = Direct;
    int ProxyScheme = Http;
    QString ProxyServer;
    int ProxyPort = 80;
    QString ProxyUsername;
    QString ProxyPassword;
    QString ProxyScriptURL;
    QString ProxyByPassList;
    QString CustomHeaderName;
    QString CustomHeaderValue;
    int MaxConnectionsPerProxy = 32;

    /// The settings the window shows: those last saved (restored at start from "Config NetWork").
    static NetworkPrefs &Current();
    /// The window's values of stored settings.
    static NetworkPrefs From(const ProxySettings &settings);
    /// The same values as the engines take them (the password in clear); `problem` says what is wrong.
    ProxySettings ToProxySettings() const;

    /// Makes the running browser take over what it can at once: the custom header of every request
    /// of the web profile. The proxy and its credentials go in at the next start.
    static void UpdatePreferences(const NetworkPrefs &prefs);

    /// At start, after the runtime configuration exists and before the QApplication: writes the
    /// section `kept` from the previous "ConfVIdever.ini" into the rebuilt one, reads it, hands it to
    /// the embedded engine when it is loaded (all of it or, when it cannot be used, none of it) and makes it the settings in
    /// effect and the ones the window shows. Answers what was read; `problem` says why nothing applied.
    static ProxySettings RestoreAtStart(const std::vector<std::pair<std::string, std::string>> &kept);

    /// Records the settings in section "Config NetWork" of "ConfVIdever.ini" in one write, the
    /// password protected by the secret store. Throws when it cannot be protected or written.
    static void Record(const NetworkPrefs &prefs);
};

/// The settings as a separate Chromium takes them: the proxy switches and login it started with
/// (answered when the proxy asks), and the custom header in force now.
BrowserNetwork ChromiumNetworkOf(const ProxySettings &inEffect, const NetworkPrefs &current);
