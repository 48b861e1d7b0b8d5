#include "NetworkPrefs.h"

#include "IniFile.h"
#include "LoadEmbeddedEngine.h"
#include "SecretStore.h"
#include "TCEFConfig.h"

#include <stdexcept>

namespace {

constexpr const char *kSection = "Config NetWork";

} // namespace

NetworkPrefs &NetworkPrefs::Current()
{
    static NetworkPrefs current;
    return current;
}

NetworkPrefs NetworkPrefs::From(const ProxySettings &s)
{
    NetworkPrefs p;
    // Without stored settings the window gets the defaults of the struct: Direct, HTTP, port 80
    // and 32 connections.
    if (!s.stored)
        return p;
    // The enum value is taken over as the list position, so both enums must keep the same order.
    p.ProxyType = int(s.mode);
    p.ProxyScheme = int(s.scheme);
    p.ProxyServer = s.host;
    // Port 0 stands for none given and is shown as 80.
    p.ProxyPort = s.port ? s.port : 80;
    p.ProxyUsername = s.user;
    p.ProxyPassword = s.password;
    p.ProxyScriptURL = s.pacUrl;
    p.ProxyByPassList = s.bypass.join(u';');
    p.CustomHeaderName = s.headerName;
    p.CustomHeaderValue = s.headerValue;
    p.MaxConnectionsPerProxy = s.maxConnectionsPerProxy;
    return p;
}

ProxySettings NetworkPrefs::ToProxySettings() const
{
    // Uses the same keys as Record and turns numbers into decimal text, so FromValues judges the
    // window's values in the form in which they are saved.
    const QHash<QString, QString> values{
        {"ProxyType", QString::number(ProxyType)},
        {"ProxyServer", ProxyServer},
        {"ProxyPort", QString::number(ProxyPort)},
        {"ProxyUsername", ProxyUsername},
        {"ProxyPassword", ProxyPassword},
        {"ProxyScriptURL", ProxyScriptURL},
        {"ProxyByPassList", ProxyByPassList},
        {"CustomHeaderName", CustomHeaderName},
        {"CustomHeaderValue", CustomHeaderValue},
        {"MaxConnectionsPerProxy", QString::number(MaxConnectionsPerProxy)},
        {"ProxyScheme", QString::number(ProxyScheme)},
    };
    return ProxySettings::FromValues(values);
}

void NetworkPrefs::UpdatePreferences(const NetworkPrefs &prefs)
{
    // The system's Chromium takes it from Current() when it is asked to (its UpdatePreferences).
    if (EmbeddedEngine *engine = LoadedEmbeddedEngine())
        engine->SetRequestHeader(prefs.CustomHeaderName, prefs.CustomHeaderValue);
    Current() = prefs;
}

ProxySettings NetworkPrefs::RestoreAtStart(const std::vector<std::pair<std::string, std::string>> &kept)
{
    ProxySettings proxy;
    try {
        if (!GlobalCEFApp || !GlobalCEFApp->IniFIle())
            return proxy;
        if (!kept.empty())
            GlobalCEFApp->IniFIle()->writeStrings(kSection, kept);
        proxy = ReadProxySettings(*GlobalCEFApp->IniFIle());
    } catch (const std::exception &e) {
        proxy = ProxySettings();
        proxy.stored = true;
        proxy.problem = QString::fromUtf8(e.what());
    }
    if (EmbeddedEngine *engine = LoadedEmbeddedEngine())
        engine->ApplyProxySettingsAtStart(proxy);
    if (proxy.problem.isEmpty())
        SetProxySettingsInEffect(proxy);
    Current() = From(proxy);
    return proxy;
}

void NetworkPrefs::Record(const NetworkPrefs &prefs)
{
    if (!GlobalCEFApp || !GlobalCEFApp->IniFIle())
        return;
    // Never in clear: the secret store's protected form (an empty password stays empty).
    std::string password;
    // Protecting comes before the write, so a throw here leaves the saved section as it was.
    if (!prefs.ProxyPassword.isEmpty())
        password = platform::SecretStore::forCurrentUser().protect(prefs.ProxyPassword.toStdString());
    const auto t = [](const QString &v) { return v.toStdString(); };
    // One write: a crash cannot leave the section half old and half new for the next start.
    GlobalCEFApp->IniFIle()->writeStrings(
        kSection, {{"ProxyType", std::to_string(prefs.ProxyType)},
                   {"ProxyServer", t(prefs.ProxyServer)},
                   {"ProxyPort", std::to_string(prefs.ProxyPort)},
                   {"ProxyUsername", t(prefs.ProxyUsername)},
                   {"ProxyPassword", password},
                   {"ProxyScriptURL", t(prefs.ProxyScriptURL)},
                   {"ProxyByPassList", t(prefs.ProxyByPassList)},
                   {"CustomHeaderName", t(prefs.CustomHeaderName)},
                   {"CustomHeaderValue", t(prefs.CustomHeaderValue)},
                   {"MaxConnectionsPerProxy", std::to_string(prefs.MaxConnectionsPerProxy)},
                   {"ProxyScheme", std::to_string(prefs.ProxyScheme)}});
}

BrowserNetwork ChromiumNetworkOf(const ProxySettings &inEffect, const NetworkPrefs &current)
{
    // The proxy and its login as the browser started with them; the header as the window has it now.
    BrowserNetwork n;
    n.switches = inEffect.ChromiumSwitches();
    // The login is passed on only for a fixed proxy that was applied without a problem; otherwise
    // both fields stay empty.
    if (inEffect.stored && inEffect.problem.isEmpty() && inEffect.mode == ProxySettings::Mode::Fixed) {
        n.proxyUsername = inEffect.user;
        n.proxyPassword = inEffect.password;
    }
    n.headerName = current.CustomHeaderName.trimmed();
    n.headerValue = current.CustomHeaderValue;
    return n;
}
