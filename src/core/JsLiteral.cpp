/*
 * Writes a text as a JavaScript string literal in one pass over its UTF-16 units. The result
 * brings its own double quotes, so callers insert it as it is; apostrophes are not escaped.
 */
#include "JsLiteral.h"

namespace {

void appendUnicodeEscape(QString &out, char16_t u)
{
    static const char hex[] = "0123456789ABCDEF";
    out += QLatin1String("\\u");
    out += QChar(hex[(u >> 12) & 0xF]);
    out += QChar(hex[(u >> 8) & 0xF]);
    out += QChar(hex[(u >> 4) & 0xF]);
    out += QChar(hex[u & 0xF]);
}

} // namespace

QString JsLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2 + text.size() / 8);
    out += u'"';
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        // Each continue goes on with the for loop; only units without a short escape leave the
        // switch for the range checks below.
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        // "<" would let "</script>" or "<!--" end or bend a script embedded in a page.
        case u'<':
            out += QLatin1String("\\u003C");
            continue;
        default:
            break;
        }
        if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029) {
            appendUnicodeEscape(out, u);
            continue;
        }
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                // A complete pair is copied as it is, and the increment keeps its low half from
                // being seen as a lone one.
                out += QChar(u);
                out += text.at(++i);
            } else {
                appendUnicodeEscape(out, u);
            }
            continue;
        }
        if (QChar::isLowSurrogate(u)) {
            appendUnicodeEscape(out, u);
            continue;
        }
        out += QChar(u);
    }
    out += u'"';
    return out;
}
