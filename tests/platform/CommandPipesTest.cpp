#include "CommandPipes.h"
#include "PrivateFile.h"
#include "StaleInstances.h"
#include "TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// A child that speaks on fds 3 and 4 as the separate browser does: `script` runs under sh.
struct Child
{
    platform::CommandPipes pipes;
    QProcess process;

    bool start(const QString &script)
    {
        std::string error;
        if (!pipes.open(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        platform::ignoreBrokenPipes();
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({QStringLiteral("-c"), script});
        process.setChildProcessModifier(pipes.childSetup());
        process.start();
        pipes.childStarted();
        return process.waitForStarted(5000);
    }
    ~Child()
    {
        platform::killProcessGroup(long(process.processId()), true);
        process.waitForFinished(3000);
    }
};

// Reads until `want` bytes came or the pipe ended; -1 (nothing there now) is waited out.
std::string readUpTo(platform::CommandPipes &pipes, size_t want, int ms = 5000)
{
    std::string got;
    QElapsedTimer clock;
    clock.start();
    char buf[256];
    while (got.size() < want && clock.elapsed() < ms) {
        const long n = pipes.read(buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            QThread::msleep(5);
            continue;
        }
        got.append(buf, size_t(n));
    }
    return got;
}

bool alive(long pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

TEST(CommandPipes, CommandsReachTheChildsFd3AndItsAnswersComeFromFd4WithoutBlocking)
{
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("exec cat <&3 >&4")));
    char buf[16];
    EXPECT_EQ(child.pipes.read(buf, sizeof buf), -1) << "nothing written yet: no wait";
    const std::string message("{\"id\":1}\0{\"id\":2}\0", 18);
    ASSERT_EQ(child.pipes.write(message.data(), message.size()), long(message.size()));
    EXPECT_EQ(readUpTo(child.pipes, message.size()), message);
}

TEST(CommandPipes, AChildThatEndedGivesTheEndOfItsPipeAndAFailedWriteNotASignal)
{
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("exec 3<&- 4>&-; exit 0")));
    ASSERT_TRUE(child.process.waitForFinished(5000));
    char buf[16];
    EXPECT_EQ(child.pipes.read(buf, sizeof buf), 0);
    // Without the broken-pipe signal ignored this would end the test program.
    EXPECT_EQ(child.pipes.write("x", 1), -1);
}

TEST(CommandPipes, KillingTheGroupEndsTheChildAndWhatItStarted)
{
    TempDir dir;
    const QString pidFile = dir.file("helper.pid");
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("sleep 60 & echo $! > '%1'; wait").arg(pidFile)));
    long helper = 0;
    QElapsedTimer clock;
    clock.start();
    while (helper == 0 && clock.elapsed() < 5000) {
        QFile f(pidFile);
        if (f.open(QIODevice::ReadOnly))
            helper = f.readAll().trimmed().toLong();
        if (helper == 0)
            QThread::msleep(10);
    }
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(alive(helper));
    const std::vector<long> below = platform::DescendantProcesses(long(child.process.processId()));
    EXPECT_NE(std::find(below.begin(), below.end(), helper), below.end());
    // The system's record of a process's command line, while it runs and once it is gone.
    EXPECT_NE(platform::ProcessCommandLine(helper).find("sleep"), std::string::npos);

    platform::killProcessGroup(long(child.process.processId()), true);
    ASSERT_TRUE(child.process.waitForFinished(5000));
    // Ended, it reads as gone at once (a zombie has no command line), reaped or not.
    clock.restart();
    while (!platform::ProcessCommandLine(helper).empty() && clock.elapsed() < 5000)
        QThread::msleep(10);
    EXPECT_TRUE(platform::ProcessCommandLine(helper).empty()) << "the helper was in the child's group";
}

TEST(CommandPipes, OwnershipIsThisAccountsForItsOwnFolderOnly)
{
    TempDir dir;
    EXPECT_TRUE(platform::ownedByThisAccount(dir.path().toStdString()));
    EXPECT_FALSE(platform::ownedByThisAccount(dir.file("missing").toStdString()));
    if (::geteuid() != 0) {
        EXPECT_FALSE(platform::ownedByThisAccount("/"));
    }
}
