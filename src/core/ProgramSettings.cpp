#include "ProgramSettings.h"

#include "ExecutablePath.h"
#include "IniFile.h"
#include "LocalizedTexts.h"
#include "SecretStore.h"

ProgramSettings ProgramSettings::load(const QString &programDir)
{
    ProgramSettings s;
    const platform::IniFile ini(platform::joinPath(programDir.toStdString(), "Settings.ini"));
    const auto text = [&](const char *key, const QString &def) {
        return QString::fromStdString(ini.readString(kSection, key, def.toStdString())).trimmed();
    };
    s.webClientUrl = text("WebClientUrl", s.webClientUrl);
    s.bridgeScriptUrl = text("BridgeScriptUrl", s.bridgeScriptUrl);
    s.bridgeScriptDigest = text("BridgeScriptDigest", s.bridgeScriptDigest);
    s.userAgent = text("UserAgent", s.userAgent);
    s.shortLinkHost = text("ShortLinkHost", s.shortLinkHost);
    s.serviceProxy = text("ServiceProxy", s.serviceProxy);
    // A stored secret that does not open (another account) is left empty: its peer then says so.
    const auto secret = [&](const char *key) {
        const std::string stored = ini.readString(kSection, key, "");
        const auto plain = stored.empty() ? std::nullopt : platform::SecretStore::forCurrentUser().unprotect(stored);
        return plain ? QString::fromStdString(*plain) : QString();
    };
    s.serviceProxyUsername = text("ServiceProxyUsername", s.serviceProxyUsername);
    s.serviceProxyPassword = secret("ServiceProxyPassword");
    s.eventsUrl = text("EventsUrl", s.eventsUrl);
    s.eventsSecret = secret("EventsSecret").trimmed();
    for (const QString &kind : text("EventsKinds", QString()).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!kind.trimmed().isEmpty())
            s.eventsKinds << kind.trimmed();
    s.componentUrl = text("ComponentUrl", DefaultComponentUrl());
    s.frameworkUrl = text("FrameworkUrl", DefaultFrameworkUrl());
    // A time-out must be positive: zero would mean waiting for ever.
    const auto seconds = [&](const char *key, int def) {
        const int v = ini.readInteger(kSection, key, def);
        return v > 0 ? v : def;
    };
    s.soapConnectTimeout = seconds("SoapConnectTimeout", s.soapConnectTimeout);
    s.soapSendTimeout = seconds("SoapSendTimeout", s.soapSendTimeout);
    s.soapReceiveTimeout = seconds("SoapReceiveTimeout", s.soapReceiveTimeout);
    s.eventsMaxAgeHours = seconds("EventsMaxAgeHours", s.eventsMaxAgeHours);
    s.eventsTimeoutSeconds = seconds("EventsTimeoutSeconds", s.eventsTimeoutSeconds);
    s.hourCloseSeconds = seconds("TestHourCloseSeconds", s.hourCloseSeconds);
    if (const int percent = ini.readInteger(kSection, "TestTimeScalePercent", 100); percent >= 1 && percent <= 100)
        s.timeScalePercent = percent;
    s.supervisorHeartbeatSeconds = seconds("SupervisorHeartbeatSeconds", s.supervisorHeartbeatSeconds);
    s.supervisorAnswerSeconds = seconds("SupervisorAnswerSeconds", s.supervisorAnswerSeconds);
    s.supervisorMemoryLimitMB = seconds("SupervisorMemoryLimitMB", s.supervisorMemoryLimitMB);
    s.supervisorRecoverySeconds = seconds("SupervisorRecoverySeconds", s.supervisorRecoverySeconds);
    s.bridgeReadySeconds = seconds("BridgeReadySeconds", s.bridgeReadySeconds);
    s.testSendLoginSeconds = seconds("TestSendLoginSeconds", s.testSendLoginSeconds);
    s.browserEngine = text("BrowserEngine", s.browserEngine);
    s.browserExecutable = text("BrowserExecutable", s.browserExecutable);
    s.browserHeadless = ini.readBool(kSection, "BrowserHeadless", s.browserHeadless);
    s.browserHeadlessShell = text("BrowserHeadlessShell", s.browserHeadlessShell);
    return s;
}
