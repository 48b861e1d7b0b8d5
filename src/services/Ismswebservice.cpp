#include "Ismswebservice.h"

#include "ServiceUrl.h"
#include "SoapSession.h"
#include "XmlText.h"
#include "soapH.h"

namespace services {

Ismswebservice::Ismswebservice(std::string endpoint, SoapOptions options)
    : m_endpoint(std::move(endpoint)), m_options(std::move(options))
{
}

std::string Ismswebservice::ReplaceShortLink(const std::string &link) const
{
    SoapSession session(m_endpoint, m_options);
    std::string text = xmlSafeText(link);
    char *answer = nullptr;
    const int rc =
        soap_call_sms__ReplaceShortLink(session.context(), session.endpoint(), nullptr, text.data(), &answer);
    return session.result(rc, answer, true);
}

std::unique_ptr<Ismswebservice> BindShortLinkService(const std::string &Addr, const SoapOptions &options)
{
    const std::string endpoint = Addr.empty() ? ServiceUrl::shortLinkEndpoint(options.shortLinkHost) : Addr;
    return std::make_unique<Ismswebservice>(endpoint, options);
}

} // namespace services
