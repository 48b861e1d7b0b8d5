#pragma once

#include "SoapOptions.h"

#include <chrono>
#include <memory>
#include <string>

struct soap;

namespace services {

/// One gSOAP context for one call: never shared, so calls on different threads cannot meet. Configured
/// the same for every call: UTF-8 text both ways, no multi-reference output, the options' time-outs, no
/// SIGPIPE, certificate and host name checks against the system's CA store for https; through the
/// options' HTTP proxy when one is set.
class SoapSession
{
public:
    /// Fails with SoapCallError::Kind::InvalidUrl, before anything is sent, when `endpoint` is unusable.
    SoapSession(const std::string &endpoint, const SoapOptions &options);
    ~SoapSession();
    SoapSession(const SoapSession &) = delete;
    SoapSession &operator=(const SoapSession &) = delete;

    struct soap *context() const { return m_soap.get(); }
    const char *endpoint() const { return m_endpoint.c_str(); }

    /// The call's answer: fails on any error of the call and when the return element was missing (or
    /// empty, with `requireText`).
    std::string result(int rc, const char *returned, bool requireText = false) const;

private:
    [[noreturn]] void fail() const;

    struct Release
    {
        void operator()(struct soap *s) const;
    };
    std::unique_ptr<struct soap, Release> m_soap;
    std::string m_endpoint;
    // gSOAP keeps pointers to these for the call.
    std::string m_proxyHost;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    std::chrono::steady_clock::time_point m_started;
    int m_receiveTimeoutSeconds = 0;
    int m_sendTimeoutSeconds = 0;
};

} // namespace services
