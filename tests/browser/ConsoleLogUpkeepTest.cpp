#include "ConsoleLogUpkeep.h"

#include "ConsoleLog.h"
#include "IniFile.h"
#include "TCEFConfig.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

struct RunCase
{
    const char *name;
    QString text;
    QString expected;
};

class ShortenLongRuns : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(ShortenLongRuns, KeepsTextAndCutsOnlyLongBase64Runs)
{
    EXPECT_EQ(ConsoleLogUpkeep::ShortenLongRuns(GetParam().text), GetParam().expected);
}

// A run of 256 characters is kept, while one of 257 becomes its first 32 characters plus the
// original length. Padding counts as part of the run: 1000 letters and two equals signs are
// reported as 1002, and the closing quote and brace stay.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShortenLongRuns,
    ::testing::Values(
        RunCase{"ShortText", "plain {\"a\":1}", "plain {\"a\":1}"},
        RunCase{"RunOfExactly256", QString(256, 'Q'), QString(256, 'Q')},
        RunCase{"RunOf257", QString(257, 'Q'), QString(32, 'Q') + "...[257 chars]"},
        RunCase{"DataUriInJson", "{\"AQrCode\":\"data:image/png;base64," + QString(1000, 'a') + "==\"}",
                "{\"AQrCode\":\"data:image/png;base64," + QString(32, 'a') + "...[1002 chars]\"}"},
        RunCase{"TwoRuns", QString(300, 'A') + " " + QString(300, 'B'),
                QString(32, 'A') + "...[300 chars] " + QString(32, 'B') + "...[300 chars]"}),
    [](const auto &info) { return std::string(info.param.name); });

class Upkeep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalCEFApp = std::make_unique<TCEFConfig>(m_dir.path());
        GlobalCEFApp->SetStartWaitForTesting(0);
        ASSERT_TRUE(GlobalCEFApp->StartMainProcess());
        GlobalCEFApp->SetLogConsoleActive(true);
    }
    void TearDown() override { GlobalCEFApp.reset(); }
    static void age(const QString &file, int days)
    {
        // The extra minute puts a file clearly beyond the given age, so a check made moments later
        // cannot land on the day boundary.
        const time_t when = time(nullptr) - time_t(days) * 86400 - 60;
        utimbuf times{when, when};
        ::utime(file.toLocal8Bit().constData(), &times);
    }
    TempDir m_dir;
};

TEST_F(Upkeep, NewHourFileIsOwnerOnlyAndOldFilesGo)
{
    const QString folder = GlobalCEFApp->LogConsole();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString old = folder + "ConsoleMessage200101_10.log";
    const QString recent = folder + "ConsoleMessage200102_10.log";
    const QString other = folder + "notes.log";
    // Console log names are matched in any case; names that only contain one are not theirs.
    const QString oldOtherCase = folder + "consolemessage200101_11.LOG";
    const QStringList notLogs{folder + "ConsoleMessage200101_12.log.bak", folder + "MyConsoleMessage200101_13.log"};
    for (const QString &f : QStringList{old, recent, other, oldOtherCase} + notLogs) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    age(old, 15);
    age(recent, 13);
    age(other, 400);
    age(oldOtherCase, 15);
    for (const QString &f : notLogs)
        age(f, 400);

    QString last;
    const QDateTime now = QDateTime::currentDateTime();
    ConsoleLogUpkeep::BeforeAppend(last, now);
    EXPECT_EQ(last, ConsoleLogFileName(now));
    ASSERT_EQ(::stat(last.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    AppendConsoleLogAt(now, "entry", "CONSOLE");
    ASSERT_EQ(::stat(last.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(other)); // not a console log file
    EXPECT_FALSE(QFileInfo::exists(oldOtherCase));
    for (const QString &f : notLogs)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
}

TEST_F(Upkeep, RetentionIsASetting)
{
    EXPECT_EQ(ConsoleLogUpkeep::RetentionDays(), 14);
    {
        // The inner scope ends the writer before the setting is read again, and the new value must
        // show without a restart of the configuration.
        platform::IniFile ini(m_dir.file("Settings.ini").toStdString());
        ini.writeInteger("Dovrelay", "ConsoleLogDays", 0);
    }
    EXPECT_EQ(ConsoleLogUpkeep::RetentionDays(), 0);
    const QString old = GlobalCEFApp->LogConsole() + "ConsoleMessage100101_10.log";
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    age(old, 3000);
    QString last;
    ConsoleLogUpkeep::BeforeAppend(last);
    EXPECT_TRUE(QFileInfo::exists(old)); // 0 keeps everything
}

TEST_F(Upkeep, LoggingOffTouchesNothing)
{
    GlobalCEFApp->SetLogConsoleActive(false);
    QString last;
    ConsoleLogUpkeep::BeforeAppend(last);
    EXPECT_TRUE(last.isEmpty());
    EXPECT_TRUE(QDir(GlobalCEFApp->LogConsole()).entryList(QDir::Files).isEmpty());
}

} // namespace
