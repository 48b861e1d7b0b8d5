#include "VIdeverAdjusteNumber.h"

#include "LocalizedTexts.h"
#include "TextRules.h"

#include <stdexcept>

namespace {

const QString kContactSuffix = QStringLiteral("@c.us");
const QString kGroupMarker = QStringLiteral("@g.us");

// Fills the digit positions ('0') of a mask from the left, putting its literals between them.
// Characters beyond the mask follow at the end; a short text stops at its last character.
QString applyMask(const QString &mask, const QString &text)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < mask.size() && next < text.size(); ++i) {
        if (mask.at(i) == u'0')
            out += text.at(next++);
        else
            out += mask.at(i);
    }
    out += QStringView(text).mid(next);
    return out;
}

} // namespace

QString OnlyDigits(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    for (const QChar c : Text)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

VIdeverAdjusteNumber::VIdeverAdjusteNumber(QObject *AOwner) : m_owner(AOwner) {}

QString VIdeverAdjusteNumber::FormatIn(const QString &PNum)
{
    const int extra = FAllowOneDigit ? 1 : 0;
    QString result = PNum;
    if (FAutoAdjust) {
        const qsizetype at = PNum.indexOf(u'@');
        const bool hasId = at >= 0;
        const bool contactId = hasId && AsciiSameText(TrimBlanks(PNum.mid(at)), kContactSuffix);
        // Group ids and every other id form are the page's own names: never rewritten.
        if (!hasId || contactId) {
            QString digits = OnlyDigits(hasId ? PNum.left(at) : PNum);
            // An international "00" prefix or a trunk "0": neither country nor area codes begin with 0.
            qsizetype zeros = 0;
            while (zeros < digits.size() && digits.at(zeros) == u'0')
                ++zeros;
            digits.remove(0, zeros);
            const qsizetype len = digits.size();
            const int shortLen = FLengthDDD + FLengthPhone;
            if (len < shortLen) {
                result.clear();
            } else if (len > FLengthDDI + shortLen + 1 + extra) {
                // Too long to be a number these rules understand: passes as written.
            } else if (len > shortLen + extra) {
                // Already carries a country code; a written chat id is cleaned to its digits.
                if (contactId)
                    result = digits + kContactSuffix;
            } else {
                // A national number always gets the default country code, also when its area
                // code happens to equal it.
                result = QString::number(FDDIDefault) + digits + kContactSuffix;
            }
        }
    }
    if (result.isEmpty())
        throw std::runtime_error(Txt(TTextKey::TxtInvalidNumber).toStdString());
    RecordResult(result);
    return result;
}

void VIdeverAdjusteNumber::RecordResult(const QString &result)
{
    FLastType = TTypeNumber::TypUndefined;
    FLastDDI.clear();
    FLastDDD.clear();
    FLastNumber.clear();
    FLastAdjustDt = QDateTime::currentDateTime();
    FLastAdjuste = result;
    FLastNumberFormat = result;
    if (result.contains(kGroupMarker))
        FLastType = TTypeNumber::TypGroup;
    else if (result.size() == FLengthDDI + FLengthDDD + FLengthPhone + kContactSuffix.size())
        FLastType = TTypeNumber::TypContact;
    if (FLastType == TTypeNumber::TypContact) {
        FLastDDI = CopyAt(result, 0, FLengthDDI);
        FLastDDD = CopyAt(result, FLengthDDI, FLengthDDD);
        FLastNumber = CopyAt(result, FLengthDDI + FLengthDDD, FLengthPhone);
        FLastNumberFormat = FormatOut(FLastDDI + FLastDDD + FLastNumber);
    }
}

QString VIdeverAdjusteNumber::FormatOut(const QString &PNum) const
{
    const QString ddi = CopyAt(PNum, 0, FLengthDDI);
    const QString ddd = CopyAt(PNum, FLengthDDI, FLengthDDD);
    const QString rest = PNum.mid(qMin<qsizetype>(PNum.size(), qMax(0, FLengthDDI + FLengthDDD)));
    const QString mask = rest.size() <= 8 ? QStringLiteral("0000-0000") : QStringLiteral("0.0000-0000");
    return u'+' + ddi + QStringLiteral(" (") + ddd + QStringLiteral(") ") + applyMask(mask, rest);
}
