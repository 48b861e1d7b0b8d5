/*
 * Writes console messages to a log file that changes with the hour. AppendConsoleLog stamps the
 * current time, and AppendConsoleLogAt finds the file name, builds the entry as ASCII bytes and
 * appends them under a process-wide lock. Whether and where anything is written is asked of
 * GlobalCEFApp for each entry, so a change there takes effect at the next one.
 */
#include "ConsoleLog.h"

#include "TCEFConfig.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <mutex>

namespace {

std::mutex &logLock()
{
    static std::mutex m;
    return m;
}

// The separator the user's locale puts between date (or time) fields, else the given default.
QChar localeSeparator(const QString &format, QChar fallback)
{
    // Letters, quotes and blanks belong to the format's fields and literals; the first other
    // character is the separator, for example "." in "dd.MM.yy".
    for (const QChar c : format) {
        if (!c.isLetter() && c != u'\'' && !c.isSpace())
            return c;
    }
    return fallback;
}

QString heading(const QDateTime &now, const QString &kind)
{
    const QLocale locale = QLocale::system();
    const QChar ds = localeSeparator(locale.dateFormat(QLocale::ShortFormat), u'/');
    const QChar ts = localeSeparator(locale.timeFormat(QLocale::ShortFormat), u':');
    const QDate d = now.date();
    const QTime t = now.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v % 100, 2, 10, QLatin1Char('0')); };
    // Only the separators follow the locale; the order is fixed as day, month, two-digit year.
    // With a kind the text starts on a new line, without one it follows the bracket directly.
    QString h = u'[' + two(d.day()) + ds + two(d.month()) + ds + two(d.year()) + u' ' + two(t.hour()) + ts +
                two(t.minute()) + ts + two(t.second());
    if (!kind.isEmpty())
        h += QStringLiteral(" - ") + kind;
    h += QStringLiteral("]  ");
    if (!kind.isEmpty())
        h += QStringLiteral("\r\n");
    return h;
}

// 7-bit ASCII; every character outside it (a surrogate pair counts as one) becomes "?".
QByteArray toAscii(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) {
            out += char(u);
            continue;
        }
        // Skips the low half of a pair so that an emoji leaves one "?". A lone surrogate also
        // gives one.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        out += '?';
    }
    return out;
}

} // namespace

QString ConsoleLogFileName(const QDateTime &now)
{
    // The folder is joined to the file name as it stands, so LogConsole must end with a separator.
    if (!GlobalCEFApp || !GlobalCEFApp->LogConsoleActive() || GlobalCEFApp->LogConsole().isEmpty())
        return {};
    return GlobalCEFApp->LogConsole() + QStringLiteral("ConsoleMessage") +
           now.toString(QStringLiteral("yyMMdd_HH")) + QStringLiteral(".log");
}

void AppendConsoleLog(const QString &PText, const QString &PKind)
{
    AppendConsoleLogAt(QDateTime::currentDateTime(), PText, PKind);
}

void AppendConsoleLogAt(const QDateTime &now, const QString &PText, const QString &PKind)
{
    try {
        const QString fileName = ConsoleLogFileName(now);
        if (fileName.isEmpty())
            return;
        QString entry;
        if (PKind == QLatin1String("CONSOLE"))
            entry += QStringLiteral("\r\n");
        // The line break leads the entry instead of ending it, and kind "CONSOLE" gets a blank
        // line before it.
        entry += QStringLiteral("\r\n") + heading(now, PKind) + PText;
        const QByteArray bytes = toAscii(entry);

        // Taken only after the bytes are ready, so formatting does not hold up other threads.
        std::lock_guard guard(logLock());
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        file.write(bytes);
        file.close();
    } catch (...) {
        // The log must never break what it records.
    }
}
