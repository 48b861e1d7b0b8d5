// Fuzz target: the CSV reader of the script header, the number adjustment and the script literal
// encoder, fed with arbitrary text. Any crash, sanitizer report or broken invariant is a finding.
#include "JsLiteral.h"
#include "LocalizedTexts.h"
#include "TCSVImport.h"
#include "VIdeverAdjusteNumber.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void fuzzCsv(QChar separator, const QString &text)
{
    TCSVImport csv;
    csv.SetSeparador(separator);
    const bool ok = csv.ImportarCSV_viaTexto(text);
    const TCSVTable &t = csv.Registros();
    if (!ok) {
        check(t.FieldCount() == 0 && t.RecordCount() == 0);
        return;
    }
    check(t.FieldCount() > 0);
    for (int r = 0; r < t.RecordCount(); ++r)
        for (int c = 0; c < t.FieldCount(); ++c)
            check(t.Value(r, c).size() <= TCSVTable::kColumnSize);
}

void fuzzNumber(const std::uint8_t *cfg, const QString &text)
{
    VIdeverAdjusteNumber a;
    a.SetLengthDDI(cfg[0] % 16);
    a.SetLengthDDD(cfg[1] % 16);
    a.SetLengthPhone(cfg[2] % 16);
    a.SetAllowOneDigitMore(cfg[3] & 1);
    a.SetAutoAdjust(cfg[3] & 2);
    a.SetDDIDefault((cfg[3] & 4) ? 55 : int(cfg[0]) * 257 - 3000);
    try {
        const QString out = a.FormatIn(text);
        check(!out.isEmpty());
        (void)a.FormatOut(OnlyDigits(out));
    } catch (const std::runtime_error &) {
        // "Invalid Number" is the documented answer to too few digits.
    }
    (void)a.FormatOut(text);
}

void fuzzLiteral(const QString &text)
{
    const QString out = JsLiteral(text);
    check(out.size() >= 2 && out.startsWith(u'"') && out.endsWith(u'"'));
    // Decode the literal again: it must give back exactly the input, and hold nothing raw that
    // could end the string or the script around it.
    QString back;
    for (qsizetype i = 1; i + 1 < out.size(); ++i) {
        const char16_t u = out.at(i).unicode();
        check(u >= 0x20 && u != u'<' && u != u'"' && u != 0x2028 && u != 0x2029 && u != 0x7F);
        if (u == u'\\') {
            check(i + 2 < out.size());
            const char16_t e = out.at(++i).unicode();
            switch (e) {
            case u'"':
                back += u'"';
                break;
            case u'\\':
                back += u'\\';
                break;
            case u'n':
                back += u'\n';
                break;
            case u'r':
                back += u'\r';
                break;
            case u't':
                back += u'\t';
                break;
            case u'u': {
                check(i + 5 < out.size());
                bool ok = false;
                back += QChar(char16_t(out.mid(i + 1, 4).toUInt(&ok, 16)));
                check(ok);
                i += 4;
                break;
            }
            default:
                check(false);
            }
            continue;
        }
        if (QChar::isHighSurrogate(u)) {
            check(i + 2 < out.size() && QChar::isLowSurrogate(out.at(i + 1).unicode()));
            back += out.at(i);
            back += out.at(++i);
            continue;
        }
        check(!QChar::isLowSurrogate(u));
        back += out.at(i);
    }
    check(back == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool texts = [] {
        TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
        return true;
    }();
    (void)texts;
    if (size < 5)
        return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t *cfg = data + 1;
    const char *body = reinterpret_cast<const char *>(data + 5);
    const qsizetype length = qsizetype(size - 5);
    // Even modes read UTF-8 (lenient), odd ones raw UTF-16 so lone surrogates and NULs reach the code.
    QString text;
    if (mode & 1) {
        text.resize(length / 2);
        std::memcpy(text.data(), body, size_t(length / 2) * 2); // the input need not be aligned
    } else {
        text = QString::fromUtf8(body, length);
    }
    switch ((mode >> 1) % 3) {
    case 0:
        fuzzCsv(QChar(char16_t(cfg[0] % 4 == 0 ? cfg[1] : u';')), text);
        break;
    case 1:
        fuzzNumber(cfg, text);
        break;
    case 2:
        fuzzLiteral(text);
        break;
    }
    return 0;
}
