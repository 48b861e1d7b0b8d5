#include "ConsoleLog.h"

#include "TCEFConfig.h"
#include "WholeFile.h"

#include <QByteArray>
#include <QLocale>
#include <limits>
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

// The parts of an entry that depend on the time alone: the file's hour and the heading's stamp.
struct Stamp
{
    QString hour;     // yyMMdd_HH
    QString dateTime; // dd/mm/yy hh:nn:ss with the locale's separators
};

Stamp stampOf(const QDateTime &now)
{
    const QLocale locale = QLocale::system();
    const QChar ds = localeSeparator(locale.dateFormat(QLocale::ShortFormat), u'/');
    const QChar ts = localeSeparator(locale.timeFormat(QLocale::ShortFormat), u':');
    const QDate d = now.date();
    const QTime t = now.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v % 100, 2, 10, QLatin1Char('0')); };
    return {now.toString(QStringLiteral("yyMMdd_HH")), two(d.day()) + ds + two(d.month()) + ds + two(d.year()) +
                                                           u' ' + two(t.hour()) + ts + two(t.minute()) + ts +
                                                           two(t.second())};
}

// A burst of entries shares its second: the local time, the locale's separators and the texts are
// worked out once per second (each local time costs the system a look at its zone file).
Stamp currentStamp()
{
    static std::mutex lock;
    static qint64 second = std::numeric_limits<qint64>::min();
    static Stamp stamp;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::lock_guard guard(lock);
    if (now != second) {
        stamp = stampOf(QDateTime::fromSecsSinceEpoch(now));
        second = now;
    }
    return stamp;
}

QString heading(const Stamp &stamp, const QString &kind)
{
    QString h = u'[' + stamp.dateTime;
    if (!kind.isEmpty())
        h += QStringLiteral(" - ") + kind;
    h += QStringLiteral("]  ");
    if (!kind.isEmpty())
        h += QStringLiteral("\r\n");
    return h;
}

QString fileNameAt(const QString &hour)
{
    if (!ConsoleLogOn())
        return {};
    return GlobalCEFApp->LogConsole() + QStringLiteral("ConsoleMessage") + hour + QStringLiteral(".log");
}

void append(const Stamp &stamp, const QString &PText, const QString &PKind)
{
    try {
        const QString fileName = fileNameAt(stamp.hour);
        if (fileName.isEmpty())
            return;
        QString entry;
        if (PKind == QLatin1String("CONSOLE"))
            entry += QStringLiteral("\r\n");
        entry += QStringLiteral("\r\n") + heading(stamp, PKind) + PText;
        const QByteArray bytes = toAscii(entry);

        std::lock_guard guard(logLock());
        // One append, and the file is closed again: nothing is held open between entries.
        platform::appendToFile(fileName.toStdString(), bytes.toStdString());
    } catch (...) {
        // The log must never break what it records.
    }
}

} // namespace

bool ConsoleLogOn()
{
    return GlobalCEFApp && GlobalCEFApp->LogConsoleActive() && !GlobalCEFApp->LogConsole().isEmpty();
}

QString ConsoleLogFileName(const QDateTime &now)
{
    return fileNameAt(now.toString(QStringLiteral("yyMMdd_HH")));
}

void AppendConsoleLog(const QString &PText, const QString &PKind)
{
    append(currentStamp(), PText, PKind);
}

void AppendConsoleLogAt(const QDateTime &now, const QString &PText, const QString &PKind)
{
    append(stampOf(now), PText, PKind);
}
