#pragma once

#include "SoapOptions.h"

#include <memory>
#include <string>

namespace services {

/// Client of the SMS web service "urn:smswebserviceIntf-Ismswebservice"; the program calls only
/// ReplaceShortLink. Same call rules as IBusinessAPI.
class Ismswebservice
{
public:
    Ismswebservice(std::string endpoint, SoapOptions options);

    const std::string &endpoint() const { return m_endpoint; }

    /// The whole body with its short-link tags replaced. An empty or missing answer is a failure: an
    /// empty message would otherwise be sent in place of the body.
    std::string ReplaceShortLink(const std::string &link) const;

private:
    std::string m_endpoint;
    SoapOptions m_options;
};

/// Binds a client to `Addr`, or when it is empty to the built-in endpoint on the options' short-link host
/// (calls fail while no host is set).
std::unique_ptr<Ismswebservice> BindShortLinkService(const std::string &Addr = {},
                                                     const SoapOptions &options = {});

} // namespace services
