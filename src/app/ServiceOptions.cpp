#include "ServiceOptions.h"

#include "ExtraSettings.h"
#include "ServiceUrl.h"
#include "TCEFConfig.h"

services::SoapOptions ServiceOptionsFromSettings(const QString &businessBaseUrl)
{
    const ExtraSettings extra = ExtraSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString());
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
