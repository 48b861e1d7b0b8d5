#pragma once

#include <string>
#include <string_view>

namespace services {

/// Endpoint rules of the two services.
namespace ServiceUrl {

/// The business API's endpoint: the base URL followed by "/soap/IBusinessAPI". A base URL ending in "/"
/// gives a doubled "/", sent as it stands (the deployed services accept it).
std::string businessEndpoint(std::string_view baseUrl);

/// The short-link service's endpoint on `host` (optionally "host:port"): plain HTTP, fixed path.
std::string shortLinkEndpoint(std::string_view host);

/// The host and port part of `url` as written ("host", "host:port", "[v6]:port"); empty when there is none.
std::string authority(std::string_view url);

/// Empty when `url` is a usable HTTP proxy address: "http://host:port" (a trailing "/" allowed, no path,
/// no credentials). Otherwise the reason.
std::string proxyProblem(std::string_view url);

/// Empty when `url` is a usable endpoint: "http://" or "https://", a host (name, IPv4 or [IPv6]), an
/// optional port, no whitespace or control characters. Otherwise the reason, for the failure's text.
std::string problem(std::string_view url);

/// Empty when `url` is usable, otherwise the clients' refusal: "Invalid service address: <reason>."
std::string refusal(std::string_view url);

} // namespace ServiceUrl
} // namespace services
