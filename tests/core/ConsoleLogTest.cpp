/*
 * Checks the bytes that the console log puts on disk, the choice of file by hour, and the
 * behaviour when logging is off, the folder is gone or several threads write at once. The fixture
 * points the global configuration at a temporary folder, the append functions read their settings
 * from there, and the tests read the files back. Most calls pass a fixed time, so file names and
 * headers are known in advance.
 */
#include "ConsoleLog.h"

#include "TCEFConfig.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class ConsoleLog : public testing::Test
{
protected:
    // The configuration object has to exist before its log folder and switch can be set.
    void SetUp() override
    {
        GlobalCEFApp = std::make_unique<TCEFConfig>(m_dir.path());
        GlobalCEFApp->SetLogConsole(m_dir.file("logs/"));
        GlobalCEFApp->SetLogConsoleActive(true);
    }
    // Runs before the fixture's members are destroyed, so the configuration is gone before the
    // temporary folder it points to.
    void TearDown() override { GlobalCEFApp.reset(); }

    QByteArray file(const char *name) const { return m_dir.read(QStringLiteral("logs/") + name); }

    TempDir m_dir;
    // Gives the file name ConsoleMessage240115_14.log: year, month and day with two digits each,
    // then the hour.
    const QDateTime m_at{QDate(2024, 1, 15), QTime(14, 5, 9)};
};

TEST_F(ConsoleLog, EntryForms)
{
    AppendConsoleLogAt(m_at, "plain", "");
    AppendConsoleLogAt(m_at, "{\"name\":\"getMe\"}", "CONSOLE");
    AppendConsoleLogAt(m_at, "lower", "console");
    // Without a source the text follows the header on the same line. With one, the source goes
    // into the header and the text starts a new line. Only the exact "CONSOLE" gets an additional
    // line break in front; "console" does not.
    EXPECT_EQ(file("ConsoleMessage240115_14.log"),
              QByteArray("\r\n[15/01/24 14:05:09]  plain"
                         "\r\n\r\n[15/01/24 14:05:09 - CONSOLE]  \r\n{\"name\":\"getMe\"}"
                         "\r\n[15/01/24 14:05:09 - console]  \r\nlower"));
}

TEST_F(ConsoleLog, HourChangeStartsNewFile)
{
    // The two entries are one second apart, on either side of the full hour.
    AppendConsoleLogAt(QDateTime(QDate(2024, 1, 15), QTime(14, 59, 59)), "a", "");
    AppendConsoleLogAt(QDateTime(QDate(2024, 1, 15), QTime(15, 0, 0)), "b", "");
    EXPECT_TRUE(file("ConsoleMessage240115_14.log").endsWith("  a"));
    EXPECT_TRUE(file("ConsoleMessage240115_15.log").endsWith("  b"));
}

TEST_F(ConsoleLog, NonAsciiBecomesQuestionMarks)
{
    AppendConsoleLogAt(m_at, QString::fromUtf8("ação \xF0\x9F\x98\x80 ok"), QString::fromUtf8("Ü"));
    // The emoji takes two UTF-16 units but becomes one question mark, while "ç" and "ã" give one
    // each. The source text is converted in the same way.
    EXPECT_EQ(file("ConsoleMessage240115_14.log"), QByteArray("\r\n[15/01/24 14:05:09 - ?]  \r\na??o ? ok"));
}

TEST_F(ConsoleLog, OffWritesNothing)
{
    // The folder is removed first, so its absence afterwards proves that nothing was written or
    // created.
    QDir(m_dir.file("logs")).removeRecursively();
    GlobalCEFApp->SetLogConsoleActive(false);
    AppendConsoleLog("x", "CONSOLE");
    EXPECT_FALSE(QFileInfo::exists(m_dir.file("logs")));
    GlobalCEFApp.reset();
    AppendConsoleLog("x", "CONSOLE"); // no configuration at all
}

TEST_F(ConsoleLog, VanishedOrLockedFolderLosesEntrySilently)
{
    // Logging is on here, yet the append call must neither create the folder again nor throw.
    QDir(m_dir.file("logs")).removeRecursively();
    AppendConsoleLogAt(m_at, "lost", "");
    EXPECT_FALSE(QFileInfo::exists(m_dir.file("logs")));
    // A folder in the place of the file.
    ASSERT_TRUE(QDir().mkpath(m_dir.file("logs/ConsoleMessage240115_14.log")));
    AppendConsoleLogAt(m_at, "lost", "");
    EXPECT_TRUE(QFileInfo(m_dir.file("logs/ConsoleMessage240115_14.log")).isDir());
}

TEST_F(ConsoleLog, WritersOfOneProcessNeverInterleave)
{
    constexpr int kThreads = 8;
    constexpr int kEntries = 200;
    // Each body is this text with the thread's digit at both ends, 4002 characters in all. The
    // thread count must stay at 10 or below, or the number takes two characters and the size check
    // fails.
    const QString big(4000, u'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEntries; ++i)
                AppendConsoleLogAt(m_at, QString::number(t) + big + QString::number(t), "CONSOLE");
        });
    for (auto &th : threads)
        th.join();
    const QByteArray all = file("ConsoleMessage240115_14.log");
    const QList<QByteArray> entries = all.split('\n');
    int bodies = 0;
    for (const QByteArray &line : entries) {
        // Skips the headers and blank lines left by the split, so only bodies are measured.
        if (line.size() < 1000)
            continue;
        ++bodies;
        // A body is followed by the "\r\n" that opens the next entry, so it keeps a "\r" after the
        // split. Only the last one in the file has none.
        ASSERT_EQ(line.size(), 4002 + (line.endsWith('\r') ? 1 : 0));
        EXPECT_EQ(line.front(), line.at(4001)) << "mixed entry";
    }
    EXPECT_EQ(bodies, kThreads * kEntries);
    // Counting whole headers as well shows that none was torn apart or lost: 8 * 200 = 1600.
    EXPECT_EQ(all.count("\r\n\r\n[15/01/24 14:05:09 - CONSOLE]  \r\n"), kThreads * kEntries);
}

} // namespace
