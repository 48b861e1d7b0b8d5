#pragma once

#include <string>

namespace services {

/// How the service clients reach their peers. The application fills it from the extra section of
/// "Settings.ini"; the defaults are the documented form plus time-outs, which the original clients lacked
/// (a peer that accepted the connection and never answered hung the caller for good).
struct SoapOptions
{
    /// Host (optionally ":port") of the short-link service; scheme and path are fixed. The application
    /// puts the business service's host here when the setting is empty. While it is empty every
    /// ReplaceShortLink fails with a text that names the setting.
    std::string shortLinkHost;
    /// HTTP proxy for every call, "http://host:port"; empty: calls go direct (no system proxy either).
    std::string proxyUrl;
    /// Basic authentication at that proxy; both empty: none.
    std::string proxyUser;
    std::string proxyPassword;
    /// Seconds; a value of 0 or below means the default.
    int connectTimeoutSeconds = 15;
    int sendTimeoutSeconds = 60;
    int receiveTimeoutSeconds = 60;
};

} // namespace services
