#include "ConsoleLogUpkeep.h"

#include "ConsoleLog.h"
#include "IniFile.h"
#include "TCEFConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ConsoleLogUpkeep {

namespace {

// ASCII ranges only: an accented letter, a quote or a comma ends a run.
bool isBase64Char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
           u == '/' || u == '=';
}

constexpr int kKeptChars = 32;

} // namespace

QString ShortenLongRuns(const QString &text, int limit)
{
    const qsizetype n = text.size();
    if (n <= limit)
        return text;
    QString out;
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && isBase64Char(text.at(j)))
            ++j;
        const qsizetype run = j - i;
        // With limit 256, a run of 256 stays whole, while one of 300 becomes its first 32
        // characters and "...[300 chars]".
        if (run > limit) {
            out += QStringView(text).mid(i, kKeptChars);
            out += QStringLiteral("...[%1 chars]").arg(run);
        } else {
            out += QStringView(text).mid(i, run);
        }
        // Copies the character that ended the run and steps past it, so the loop advances even
        // when the run is empty.
        if (j < n)
            out += text.at(j++);
        i = j;
    }
    return out;
}

int RetentionDays()
{
    if (!GlobalCEFApp)
        return 14;
    const platform::IniFile ini((GlobalCEFApp->ProgramDir() + QStringLiteral("Settings.ini")).toStdString());
    // A negative setting becomes 0, which PurgeOld takes as keeping everything.
    return qMax(0, ini.readInteger("Dovrelay", "ConsoleLogDays", 14));
}

void PurgeOld(const QString &folder, int days, const QDateTime &now)
{
    if (days <= 0 || folder.isEmpty())
        return;
    const QDateTime limit = now.addDays(-days);
    // "ConsoleMessage*.log", any case, matched by hand: a name filter would start the regular
    // expression engine on every start.
    const QLatin1StringView prefix("ConsoleMessage"), suffix(".log");
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        if (name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix, Qt::CaseInsensitive) &&
            name.endsWith(suffix, Qt::CaseInsensitive) && f.lastModified() < limit)
            QFile::remove(f.filePath());
    }
}

void BeforeAppend(QString &lastFile, const QDateTime &now)
{
    const QString name = ConsoleLogFileName(now);
    if (name.isEmpty() || name == lastFile)
        return;
    // Noted before the file work, so a failure is not retried until the name changes.
    lastFile = name;
    QFile file(name);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.exists()) {
        // NewOnly never truncates a file that appeared since the check, and the permissions apply
        // from creation.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
            file.close();
    } else {
        file.setPermissions(ownerOnly);
    }
    PurgeOld(QFileInfo(name).absolutePath(), RetentionDays(), now);
}

void BeforeAppend()
{
    static QString last; // main thread only, like every console log writer
    BeforeAppend(last);
}

} // namespace ConsoleLogUpkeep
