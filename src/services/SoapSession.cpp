#include "SoapSession.h"

#include "ServiceUrl.h"
#include "SoapCallError.h"
#include "soapH.h"

#include <chrono>
#include <csignal>
#include <mutex>

namespace services {

namespace {

void setUpProcessOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // gSOAP's own OpenSSL set-up, otherwise run by the first soap_init, only seeds OpenSSL's random
        // generator from /dev/urandom: that starts the generator and its providers in every process, also
        // for a plain http service. OpenSSL sets itself up and seeds itself from the system on first use,
        // that is on the first https context.
        static_assert(OPENSSL_VERSION_NUMBER >= 0x10100000L, "OpenSSL 1.1 or later sets itself up");
        soap_ssl_noinit();
        // A peer closing mid-request must not end the process. MSG_NOSIGNAL covers plain sockets;
        // OpenSSL writes with write(), which only an ignored SIGPIPE covers.
#ifdef SIGPIPE
        std::signal(SIGPIPE, SIG_IGN);
#endif
    });
}

bool isHttps(const std::string &url)
{
    return url.size() > 5 && (url[4] == 's' || url[4] == 'S');
}

std::string text(const char *s)
{
    return s ? std::string(s) : std::string();
}

} // namespace

SoapSession::SoapSession(const std::string &endpoint, const SoapOptions &options)
    : m_endpoint(endpoint), m_started(std::chrono::steady_clock::now())
{
    const std::string refused = ServiceUrl::refusal(endpoint);
    if (!refused.empty())
        throw SoapCallError(SoapCallError::Kind::InvalidUrl, refused);
    int proxyPort = 0;
    if (!options.proxyUrl.empty()) {
        const std::string proxyProblem = ServiceUrl::proxyProblem(options.proxyUrl);
        if (!proxyProblem.empty())
            throw SoapCallError(SoapCallError::Kind::InvalidUrl,
                                "Invalid service proxy (\"ServiceProxy\"): " + proxyProblem + ".");
        const std::string hostPort = ServiceUrl::authority(options.proxyUrl);
        const size_t colon = hostPort.rfind(':');
        m_proxyHost = hostPort.substr(0, colon);
        if (m_proxyHost.size() > 2 && m_proxyHost.front() == '[')
            m_proxyHost = m_proxyHost.substr(1, m_proxyHost.size() - 2);
        m_proxyUser = options.proxyUser;
        m_proxyPassword = options.proxyPassword;
        proxyPort = std::stoi(hostPort.substr(colon + 1));
    }
    setUpProcessOnce();
    m_soap.reset(soap_new2(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING | SOAP_XML_TREE));
    if (!m_soap)
        throw std::bad_alloc();
    soap_set_namespaces(m_soap.get(), namespaces);
    // gSOAP takes 0 as "wait for ever" and negative values as microseconds: neither may come from a
    // setting, so those fall back to the defaults.
    const SoapOptions defaults;
    const auto seconds = [](int value, int fallback) { return value > 0 ? value : fallback; };
    m_soap->connect_timeout = seconds(options.connectTimeoutSeconds, defaults.connectTimeoutSeconds);
    m_sendTimeoutSeconds = seconds(options.sendTimeoutSeconds, defaults.sendTimeoutSeconds);
    m_receiveTimeoutSeconds = seconds(options.receiveTimeoutSeconds, defaults.receiveTimeoutSeconds);
    m_soap->send_timeout = m_sendTimeoutSeconds;
    m_soap->recv_timeout = m_receiveTimeoutSeconds;
#ifdef MSG_NOSIGNAL
    m_soap->socket_flags = MSG_NOSIGNAL;
#endif
    if (!m_proxyHost.empty()) {
        m_soap->proxy_host = m_proxyHost.c_str();
        m_soap->proxy_port = proxyPort;
        if (!m_proxyUser.empty() || !m_proxyPassword.empty()) {
            m_soap->proxy_userid = m_proxyUser.c_str();
            m_soap->proxy_passwd = m_proxyPassword.c_str();
        }
    }
    if (isHttps(endpoint)) {
        // No CA file or path given: the system's store; SOAP_SSL_DEFAULT requires a valid peer
        // certificate and checks the host name.
        if (soap_ssl_client_context(m_soap.get(), SOAP_SSL_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                                    nullptr))
            fail();
    }
}

SoapSession::~SoapSession() = default;

void SoapSession::Release::operator()(struct soap *s) const
{
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

std::string SoapSession::result(int rc, const char *returned, bool requireText) const
{
    if (rc != SOAP_OK)
        fail();
    if (!returned)
        throw SoapCallError(SoapCallError::Kind::NoResult, "The service's answer has no return value.");
    if (requireText && !*returned)
        throw SoapCallError(SoapCallError::Kind::NoResult, "The service answered an empty text.");
    return returned;
}

void SoapSession::fail() const
{
    struct soap *s = m_soap.get();
    const int error = s->error;
    const char **faultString = soap_faultstring(s);
    const char **faultDetail = soap_faultdetail(s);
    const std::string fault = faultString ? text(*faultString) : std::string();
    const std::string detail = faultDetail ? text(*faultDetail) : std::string();

    // A received fault is SOAP_CLI_FAULT or SOAP_SVR_FAULT by its fault code, else SOAP_FAULT.
    if (error == SOAP_FAULT || error == SOAP_CLI_FAULT || error == SOAP_SVR_FAULT)
        throw SoapCallError(SoapCallError::Kind::Fault, fault.empty() ? "SOAP fault" : fault, error);
    if (error >= 200 && error < 300)
        throw SoapCallError(SoapCallError::Kind::Transport,
                            "The service's answer is not a complete SOAP message (HTTP " +
                                std::to_string(error) + ").",
                            error);
    if (error == SOAP_EOF) {
        // gSOAP reports a time-out and a connection closed early alike.
        const auto elapsed = std::chrono::steady_clock::now() - m_started;
        const bool timedOut = elapsed >= std::chrono::seconds(m_receiveTimeoutSeconds) ||
                              elapsed >= std::chrono::seconds(m_sendTimeoutSeconds);
        throw SoapCallError(SoapCallError::Kind::Transport,
                            timedOut ? "The service did not answer in time."
                                     : "The service closed the connection before a complete answer arrived.",
                            error);
    }
    // gSOAP reports the proxy's 407 as 401; the business services ask for no HTTP login of their own.
    if ((error == 407 || error == 401) && !m_proxyHost.empty())
        throw SoapCallError(SoapCallError::Kind::Http,
                            "HTTP error " + std::to_string(error) +
                                ": the service proxy (\"ServiceProxy\") refused the user name and password",
                            error);
    if (error >= 300 && error < 600) {
        std::string message = "HTTP error " + std::to_string(error);
        if (error < 400)
            message += " (redirects are not followed)";
        throw SoapCallError(SoapCallError::Kind::Http, message, error);
    }
    std::string message = fault;
    if (!detail.empty())
        message += message.empty() ? detail : ": " + detail;
    if (message.empty())
        message = "SOAP error " + std::to_string(error);
    // OpenSSL's reasons come one per line; the text ends up in one status cell or message box line.
    for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at))
        message.replace(at, 1, "; ");
    if (error == SOAP_SSL_ERROR)
        message = "Secure connection to the service failed: " + message;
    throw SoapCallError(SoapCallError::Kind::Transport, message, error);
}

} // namespace services
