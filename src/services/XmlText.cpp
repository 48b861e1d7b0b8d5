/*
 * Copies text one UTF-8 sequence at a time, so that the result can stand in an XML 1.0 document.
 * The decoder reports a length and a code point; a length of 0 leads to a replacement character,
 * otherwise the code point decides whether the original bytes are kept or dropped.
 */
#include "XmlText.h"

#include <cstdint>

namespace services {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `pos` and its code point, or 0 when ill-formed.
size_t decode(std::string_view s, size_t pos, uint32_t &cp)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    uint32_t min;
    // C0 and C1 are left out because they could only start overlong forms; 80 to BF are
    // continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (pos + len > s.size())
        return 0;
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms such as E0 80 80, and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string xmlSafeText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        uint32_t cp = 0;
        const size_t len = decode(utf8, pos, cp);
        if (len == 0) {
            out += kReplacement;
            // Skips one byte only, so a valid character after a broken sequence survives: E2 82 41
            // gives two replacements and "A".
            ++pos;
            continue;
        }
        const bool allowed =
            cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
        if (allowed)
            out.append(utf8.substr(pos, len));
        pos += len;
    }
    return out;
}

} // namespace services
