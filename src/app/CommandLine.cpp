/*
 * Turns the argument list into a CommandLine value without acting on it. parse() recognises four
 * "key=value" names, checks the values and keeps refused ones together with their message, so the
 * caller decides what a refusal means. decimalInt32() is the strict number check behind
 * "entityid", and the journal recovery uses it for message ids too.
 */
#include "CommandLine.h"

#include "ServiceUrl.h"
#include "SettingsFile.h"

#include <limits>

std::optional<qint32> decimalInt32(const QString &text)
{
    // Checked by hand: toLongLong alone would take spaces around the digits, and a pattern here would
    // bring the regular expression engine into every start.
    const qsizetype first = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    // Catches the empty string and a lone sign.
    if (text.size() == first)
        return std::nullopt;
    for (qsizetype i = first; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    // `ok` is false beyond 64 bits; the range test catches the rest, so 2147483647 passes and
    // 2147483648 does not.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(v);
}

CommandLine CommandLine::parse(const QStringList &args)
{
    CommandLine c;
    c.firstArgument = args.isEmpty() ? QString() : args.first().toLower();
    c.unattended = c.firstArgument == QLatin1String("-autosend");
    c.hasValues = c.unattended && args.size() >= 2;
    if (!c.hasValues)
        return c;
    for (qsizetype i = 1; i < args.size(); ++i) {
        // Only the first "=" splits, so "password=a=b" gives the value "a=b".
        const qsizetype eq = args[i].indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        Argument a;
        a.name = args[i].left(eq).toLower();
        a.value = args[i].mid(eq + 1);
        if (a.name == QLatin1String("soapurl"))
            a.key = Key::SoapUrl;
        else if (a.name == QLatin1String("entityid"))
            a.key = Key::EntityId;
        else if (a.name == QLatin1String("username"))
            a.key = Key::UserName;
        else if (a.name == QLatin1String("password"))
            a.key = Key::Password;
        else
            continue;
        // Tested first because it applies to all four keys; user name and password have no other
        // check.
        if (SettingsFile::holdsLineBreak(a.value)) {
            a.lineBreak = true;
            a.refusal = QStringLiteral("Invalid value in params: %1 holds a line break").arg(a.name);
        } else if (a.key == Key::SoapUrl) {
            // The clients' own rules: a refused address would fail every load until the hour close.
            a.refusal = QString::fromStdString(
                services::ServiceUrl::refusal(services::ServiceUrl::businessEndpoint(a.value.toStdString())));
        } else if (a.key == Key::EntityId) {
            a.entityId = decimalInt32(a.value);
            if (!a.entityId)
                a.refusal = QStringLiteral("Incorrect EntityId in params");
        }
        // Refused arguments are kept too, and a repeated key gives one entry per occurrence.
        c.arguments << a;
    }
    return c;
}
