#include "ServiceOptions.h"

#include "ExtraSettings.h"
#include "TCEFConfig.h"

services::SoapOptions ServiceOptionsFromSettings()
{
    const ExtraSettings extra = ExtraSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString());
    services::SoapOptions o;
    o.shortLinkHost = extra.shortLinkHost.toStdString();
    o.connectTimeoutSeconds = extra.soapConnectTimeout;
    o.sendTimeoutSeconds = extra.soapSendTimeout;
    o.receiveTimeoutSeconds = extra.soapReceiveTimeout;
    return o;
}
