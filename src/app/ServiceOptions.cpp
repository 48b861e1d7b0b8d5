#include "ServiceOptions.h"

#include "ProgramSettings.h"
#include "ServiceUrl.h"
#include "ExecutablePath.h"
#include "IniFile.h"
#include "SecretStore.h"

void ProtectTypedProxyPassword(const QString &programDir, const ProgramSettings &extra)
{
    const QString &plain = extra.serviceProxyPassword;
    if (plain.isEmpty())
        return;
    try {
        platform::IniFile ini(platform::joinPath(programDir.toStdString(), "Settings.ini"));
        const std::string stored = ini.readString(ProgramSettings::kSection, "ServiceProxyPassword", "");
        if (!stored.empty() && !platform::SecretStore::isProtected(stored))
            ini.writeString(ProgramSettings::kSection, "ServiceProxyPassword",
                            platform::SecretStore::forCurrentUser().protect(plain.toStdString()));
    } catch (const std::exception &) {
        // Left as typed: the calls still work, and the next start tries again.
    }
}

services::SoapOptions ServiceOptionsFrom(const ProgramSettings &extra, const QString &businessBaseUrl)
{
    services::SoapOptions o;
    o.shortLinkHost = extra.shortLinkHost.toStdString();
    o.proxyUrl = extra.serviceProxy.toStdString();
    o.proxyUser = extra.serviceProxyUsername.toStdString();
    o.proxyPassword = extra.serviceProxyPassword.toStdString();
    o.connectTimeoutSeconds = extra.soapConnectTimeout;
    o.sendTimeoutSeconds = extra.soapSendTimeout;
    o.receiveTimeoutSeconds = extra.soapReceiveTimeout;
    // The short-link service lives on the business system's web host.
    if (o.shortLinkHost.empty())
        o.shortLinkHost = services::ServiceUrl::authority(businessBaseUrl.trimmed().toStdString());
    return o;
}
