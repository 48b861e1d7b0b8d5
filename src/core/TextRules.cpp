/*
 * Folds case and cuts strings by comparing raw UTF-16 code units, independent of locale. Folding
 * swaps one unit for one, so length never changes and AsciiSameText can reject unequal sizes
 * before it builds two folded copies.
 */
#include "TextRules.h"

QString AsciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + 32));
    }
    return out;
}

QString AsciiUpper(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - 32));
    }
    return out;
}

bool AsciiSameText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    return AsciiLower(a) == AsciiLower(b);
}

QString TrimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString CopyAt(const QString &text, qsizetype from, qsizetype count)
{
    if (count <= 0)
        return {};
    // Moving a negative start to 0 leaves the count whole: ("abcd", -2, 3) gives "abc", not "a".
    if (from < 0)
        from = 0;
    if (from >= text.size())
        return {};
    return text.mid(from, qMin(count, text.size() - from));
}
