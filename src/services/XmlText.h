#pragma once

#include <string>
#include <string_view>

namespace services {

/// Text as XML 1.0 can carry it: characters XML forbids (C0 controls other than tab, LF and CR, U+FFFE,
/// U+FFFF) are dropped, and bytes that are not well-formed UTF-8 become U+FFFD. Escaping is gSOAP's.
std::string xmlSafeText(std::string_view utf8);

} // namespace services
