#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace platform {
class IniFile;
}

/// How the embedded browser reaches the network, whichever engine shows the page. Read once from
/// section "Config NetWork" of "ConfVIdever.ini" (ReadProxySettings) and mapped by each engine to its
/// own means: Chromium switches at process start, an answer to the proxy's authentication request,
/// the custom header on every request.
struct ProxySettings
{
    enum class Mode
    {
        Direct,
        AutoDetect,
        System,
        Fixed,
        Pac
    };
    enum class Scheme
    {
        Http,
        Socks4,
        Socks5
    };

    /// False when the section holds nothing: the engine keeps its own default network settings.
    bool stored = false;
    Mode mode = Mode::Direct;
    Scheme scheme = Scheme::Http;
    QString host;
    quint16 port = 0;
    /// Hosts that go direct with a fixed server, as written between the semicolons.
    QStringList bypass;
    QString pacUrl;
    QString user;
    /// In clear, in memory only; stored protected.
    QString password;
    QString headerName;
    QString headerValue;
    /// Recorded for the window; neither engine has a setting for it.
    int maxConnectionsPerProxy = 32;
    /// Why the stored values cannot be used (then none of them is applied); empty when they can.
    QString problem;

    /// "http://host:port", "socks4://host:port" or "socks5://host:port" (IPv6 hosts in brackets).
    QString ServerUrl() const;
    /// Chromium's proxy switches for these settings; empty when nothing is stored or they are unusable.
    QStringList ChromiumSwitches() const;

    /// The documented key names of "Config NetWork", in their order.
    static const QStringList &Keys();
    /// Translates the section's values (key -> value as text, the password already in clear).
    static ProxySettings FromValues(const QHash<QString, QString> &values);
};

/// Reads "Config NetWork" of `confVIdever` into one value; a stored password that does not open
/// (another account, lost key) is a problem.
ProxySettings ReadProxySettings(const platform::IniFile &confVIdever);

/// The keys of "Config NetWork" present in the file at `path`, with their values as stored (the
/// password protected). The file is rebuilt at every start; this carries the section over.
std::vector<std::pair<std::string, std::string>> StoredConfigNetWork(const std::string &path);

/// The settings this process started its browser with (proxy and credentials); set once at start.
const ProxySettings &ProxySettingsInEffect();
void SetProxySettingsInEffect(const ProxySettings &settings);
