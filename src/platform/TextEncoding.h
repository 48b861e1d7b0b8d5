#pragma once

#include <string>
#include <string_view>

namespace platform {

/// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view bytes);

/// Reads Windows-1252 bytes into UTF-8 (the undefined codes 0x81, 0x8D, 0x8F, 0x90, 0x9D map to U+FFFD).
std::string windows1252ToUtf8(std::string_view bytes);

/// UTF-8 text as it stands, other text taken as Windows-1252, as Windows programs wrote it.
std::string decodeLegacyText(std::string_view bytes);

} // namespace platform
