#pragma once

#include <QString>

class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;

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

    /// The settings in force in this process.
    static NetworkPrefs &Current();

    /// Makes the browser take the settings over: the application proxy that Qt WebEngine follows,
    /// and the request interceptor of the web profile for the custom header.
    static void UpdatePreferences(const NetworkPrefs &prefs, QWebEngineProfile *profile);

    /// Records the settings in section "Config NetWork" of "ConfVIdever.ini", the password
    /// protected by the secret store. Throws when it cannot be protected or written.
    static void Record(const NetworkPrefs &prefs);
};

/// The interceptor that adds the custom header to every request of the profile.
QWebEngineUrlRequestInterceptor *CustomHeaderInterceptor();
