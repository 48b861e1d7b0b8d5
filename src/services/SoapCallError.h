#pragma once

#include <stdexcept>
#include <string>

namespace services {

/// A service call that did not deliver its answer. `what()` is the text shown to the operator or stored:
/// the peer's fault string, the HTTP status, or the transport's message.
class SoapCallError : public std::runtime_error
{
public:
    enum class Kind
    {
        InvalidUrl, // refused before any byte was sent
        Transport,  // connect, TLS, time-out, broken connection, unreadable answer
        Http,       // the peer answered with an HTTP error status and no SOAP fault
        Fault,      // the peer answered with a SOAP fault
        NoResult,   // the answer had no (or, where one is required, an empty) return value
    };

    SoapCallError(Kind kind, const std::string &text, int code = 0)
        : std::runtime_error(text), m_kind(kind), m_code(code)
    {
    }

    Kind kind() const { return m_kind; }
    /// gSOAP's error code, or the HTTP status for Kind::Http.
    int code() const { return m_code; }

private:
    Kind m_kind;
    int m_code;
};

} // namespace services
