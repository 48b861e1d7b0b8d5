#pragma once

#include <string>

namespace services {

/// How the service clients reach their peers. The application fills it from the extra section of
/// "Settings.ini"; the defaults are the documented form plus time-outs, which the original clients lacked
/// (a peer that accepted the connection and never answered hung the caller for good).
struct SoapOptions
{
    /// Host (optionally ":port") of the short-link service; scheme and path are fixed. No default: the
    /// service is the business system's own, and message bodies must not go to a guessed host in clear.
    /// While it is empty every ReplaceShortLink fails with a text that names the setting.
    std::string shortLinkHost;
    /// Seconds; a value of 0 or below means the default.
    int connectTimeoutSeconds = 15;
    int sendTimeoutSeconds = 60;
    int receiveTimeoutSeconds = 60;
};

} // namespace services
