/*
 * Sends a text to the short-link service and returns the service's version of it. Binding settles
 * the endpoint once; each call then opens its own session, as the business client does.
 */
#include "Ismswebservice.h"

#include "ServiceUrl.h"
#include "SoapCallError.h"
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
    // Checked before a session is opened, so the user reads which setting is missing.
    if (m_endpoint.empty())
        throw SoapCallError(SoapCallError::Kind::InvalidUrl,
                            "No short-link service host is set (\"ShortLinkHost\" in section [Dovrelay] of "
                            "Settings.ini).");
    SoapSession session(m_endpoint, m_options);
    std::string text = xmlSafeText(link);
    char *answer = nullptr;
    const int rc =
        soap_call_sms__ReplaceShortLink(session.context(), session.endpoint(), nullptr, text.data(), &answer);
    return session.result(rc, answer, true);
}

std::unique_ptr<Ismswebservice> BindShortLinkService(const std::string &Addr, const SoapOptions &options)
{
    std::string endpoint = Addr;
    // An explicit Addr wins over the host. With neither, binding still succeeds and the error
    // waits for the first call.
    if (endpoint.empty() && !options.shortLinkHost.empty())
        endpoint = ServiceUrl::shortLinkEndpoint(options.shortLinkHost);
    return std::make_unique<Ismswebservice>(endpoint, options);
}

} // namespace services
