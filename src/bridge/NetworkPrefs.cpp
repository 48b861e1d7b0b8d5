#include "NetworkPrefs.h"

#include "SecretStore.h"
#include "TCEFConfig.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QReadWriteLock>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

namespace {

constexpr const char *kSection = "Config NetWork";

class HeaderInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    void set(const QString &name, const QString &value)
    {
        QWriteLocker lock(&m_lock);
        m_name = name.toUtf8();
        m_value = value.toUtf8();
    }
    // Runs on the browser's IO thread.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        QReadLocker lock(&m_lock);
        if (!m_name.isEmpty())
            info.setHttpHeader(m_name, m_value);
    }

private:
    QReadWriteLock m_lock;
    QByteArray m_name;
    QByteArray m_value;
};

HeaderInterceptor &interceptor()
{
    static HeaderInterceptor *instance = new HeaderInterceptor; // lives as long as the profiles using it
    return *instance;
}

} // namespace

QWebEngineUrlRequestInterceptor *CustomHeaderInterceptor()
{
    return &interceptor();
}

NetworkPrefs &NetworkPrefs::Current()
{
    static NetworkPrefs current;
    return current;
}

void NetworkPrefs::UpdatePreferences(const NetworkPrefs &prefs, QWebEngineProfile *profile)
{
    // Qt WebEngine follows the application proxy. Qt has no counterpart for SOCKS4, for automatic
    // detection, for a PAC script or for a limit of connections per proxy: those settings are kept
    // and recorded, and the proxy in force stays as it was.
    switch (prefs.ProxyType) {
    case Direct:
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        break;
    case System:
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        break;
    case FixedServers:
        if (prefs.ProxyScheme == Socks4)
            break;
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(
            prefs.ProxyScheme == Socks5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
            prefs.ProxyServer, quint16(prefs.ProxyPort), prefs.ProxyUsername, prefs.ProxyPassword));
        break;
    default:
        break;
    }
    interceptor().set(prefs.CustomHeaderName.trimmed(), prefs.CustomHeaderValue);
    if (profile)
        profile->setUrlRequestInterceptor(&interceptor());
    Current() = prefs;
}

void NetworkPrefs::Record(const NetworkPrefs &prefs)
{
    if (!GlobalCEFApp)
        return;
    const QString section = QString::fromLatin1(kSection);
    // Never in clear: the secret store's protected form (an empty password stays empty).
    QString password;
    if (!prefs.ProxyPassword.isEmpty())
        password = QString::fromStdString(
            platform::SecretStore::forCurrentUser().protect(prefs.ProxyPassword.toStdString()));
    GlobalCEFApp->UpdateIniFile(section, "ProxyType", QString::number(prefs.ProxyType));
    GlobalCEFApp->UpdateIniFile(section, "ProxyServer", prefs.ProxyServer);
    GlobalCEFApp->UpdateIniFile(section, "ProxyPort", QString::number(prefs.ProxyPort));
    GlobalCEFApp->UpdateIniFile(section, "ProxyUsername", prefs.ProxyUsername);
    GlobalCEFApp->UpdateIniFile(section, "ProxyPassword", password);
    GlobalCEFApp->UpdateIniFile(section, "ProxyScriptURL", prefs.ProxyScriptURL);
    GlobalCEFApp->UpdateIniFile(section, "ProxyByPassList", prefs.ProxyByPassList);
    GlobalCEFApp->UpdateIniFile(section, "CustomHeaderName", prefs.CustomHeaderName);
    GlobalCEFApp->UpdateIniFile(section, "CustomHeaderValue", prefs.CustomHeaderValue);
    GlobalCEFApp->UpdateIniFile(section, "MaxConnectionsPerProxy",
                                QString::number(prefs.MaxConnectionsPerProxy));
    GlobalCEFApp->UpdateIniFile(section, "ProxyScheme", QString::number(prefs.ProxyScheme));
}
