#include "LocalizedTexts.h"

#include <QStringList>

#include <array>

namespace {

std::array<QString, kTextKeyCount> &table()
{
    static std::array<QString, kTextKeyCount> texts = [] {
        std::array<QString, kTextKeyCount> t;
        t[int(TTextKey::TxtComponentCaption)] = QStringLiteral("VIdever component");
        t[int(TTextKey::TxtPointPhone)] = QStringLiteral("Gerando QRCode...");
        return t;
    }();
    return texts;
}

} // namespace

QString Txt(TTextKey key)
{
    return table()[static_cast<size_t>(key)];
}

QString FillMarkers(const QString &text, const QStringList &values)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    int next = 0;
    for (;;) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0 || next >= values.size())
            break;
        out += QStringView(text).mid(from, at - from);
        out += values[next++];
        from = at + 2;
    }
    out += QStringView(text).mid(from);
    return out;
}

void TTranslatorInject::SetTranslator(TLanguageInject)
{
}
