#pragma once

// For suites that link dovrelay_services.
#include "SoapOptions.h"

/// Service call options for peers on loopback: short timeouts, so that a peer that never answers
/// ends its test within seconds.
inline services::SoapOptions quickSoapOptions(int receiveTimeoutSeconds)
{
    services::SoapOptions options;
    options.connectTimeoutSeconds = 5;
    options.sendTimeoutSeconds = 5;
    options.receiveTimeoutSeconds = receiveTimeoutSeconds;
    return options;
}
