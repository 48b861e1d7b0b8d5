/*
 * Builds the endpoint addresses of the two services and decides, before a call is made, whether an
 * address can be used. The checkers return a reason as text, and an empty string means accepted.
 * The main rules sit in problem; proxyProblem applies its narrower ones first and then hands the
 * whole address to it, while refusal turns its reason into a full sentence. Splitting off the host
 * and port is a separate step that validates nothing, so SoapSession runs it on the proxy address
 * only after proxyProblem has accepted it.
 */
#include "ServiceUrl.h"

#include <cctype>

namespace services::ServiceUrl {

namespace {

// Only `text` is lowered, so `prefix` must be given in lower case. The cast matters because
// std::tolower is undefined for negative char values.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool isHostNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

} // namespace

std::string businessEndpoint(std::string_view baseUrl)
{
    return std::string(baseUrl) + "/soap/IBusinessAPI";
}

std::string shortLinkEndpoint(std::string_view host)
{
    return "http://" + std::string(host) + "/isapi/talvesco/sendsmswebservice.dll/soap/Ismswebservice";
}

std::string authority(std::string_view url)
{
    const size_t start = url.find("://");
    if (start == std::string_view::npos)
        return {};
    const size_t from = start + 3;
    const size_t end = url.find_first_of("/?#", from);
    return std::string(url.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

std::string proxyProblem(std::string_view url)
{
    if (!startsWithNoCase(url, "http://"))
        return "the proxy address must be http://host:port";
    const std::string rest(url.substr(7));
    const size_t slash = rest.find('/');
    // A slash is accepted only as the last character: "proxy:8080/" passes, "proxy:8080/x" does
    // not.
    if (slash != std::string::npos && slash + 1 != rest.size())
        return "the proxy address must be http://host:port, without a path";
    const std::string hostPort = rest.substr(0, slash);
    // Must come before the port test, since the colon in "user:pw@host" would otherwise count as a
    // port separator.
    if (hostPort.find('@') != std::string::npos)
        return "the proxy address holds credentials; they go in the user and password settings";
    const size_t colon = hostPort.rfind(':');
    // A bare "[::1]" has colons but no port, hence the bracket test. An empty hostPort stops at
    // the first condition, so front() and back() are never called on it.
    if (colon == std::string::npos || (hostPort.front() == '[' && hostPort.back() == ']'))
        return "the proxy address has no port";
    const std::string problemText = problem(std::string(url));
    return problemText.empty() ? std::string() : "the proxy address: " + problemText;
}

std::string problem(std::string_view url)
{
    // Runs first, so the checks below see only printable ASCII.
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return "the address contains a space or a control character";
        if (u >= 0x80)
            return "the address contains a character outside ASCII";
    }
    size_t pos;
    if (startsWithNoCase(url, "https://"))
        pos = 8;
    else if (startsWithNoCase(url, "http://"))
        pos = 7;
    else
        return "the address must begin with http:// or https://";

    const size_t hostEnd = url.find_first_of("/?#", pos);
    const std::string_view authority =
        url.substr(pos, hostEnd == std::string_view::npos ? std::string_view::npos : hostEnd - pos);
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 address has colons of its own, so the port is looked for only behind the closing
    // bracket.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1)
            return "the address has no valid host";
        for (char c : authority.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return "the address has no valid host";
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return "the address has no valid host";
            port = rest.substr(1);
            if (port.empty())
                return "the address has an invalid port";
        }
    } else {
        // The first colon splits host from port. In "a:1:2" the port becomes "1:2" and fails the
        // digit test below.
        const size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty())
                return "the address has an invalid port";
        }
        if (host.empty())
            return "the address has no host";
        for (char c : host)
            if (!isHostNameChar(c))
                return "the address has no valid host";
    }
    if (!port.empty()) {
        // Five digits keep the value at 99999 or less, so the sum cannot overflow a long; the
        // range test then refuses 0 and anything above 65535.
        if (port.size() > 5)
            return "the address has an invalid port";
        long value = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return "the address has an invalid port";
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535)
            return "the address has an invalid port";
    }
    return {};
}

std::string refusal(std::string_view url)
{
    const std::string why = problem(url);
    return why.empty() ? std::string() : "Invalid service address: " + why + ".";
}

} // namespace services::ServiceUrl
