#include "StaleInstances.h"
#include "ProcessRunner.h"
#include "TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString sleeperNamed(const TempDir &dir, const QString &name)
{
    return ProcessRunner::sleeperNamed(dir.path(), name);
}

long startDetached(const QString &program)
{
    return ProcessRunner::startDetachedSleeper(program);
}

bool alive(long pid)
{
    return ProcessRunner::processAlive(pid);
}

bool waitGone(long pid)
{
    // Polls for at most 200 x 10 ms = 2 s, since a process may take a moment to vanish after it is
    // ended.
    for (int i = 0; i < 200 && alive(pid); ++i)
        QThread::msleep(10);
    return !alive(pid);
}

// A name no program of the suite runs under: the scan must not end the whole-program runs beside it.
const char *const kName = "Stalescan";

} // namespace

TEST(StaleInstances, OwnerIsTheAccountAndHost)
{
    platform::ProcessOwner owner;
    ASSERT_TRUE(platform::GetProcessOwner(::getpid(), owner));
    EXPECT_FALSE(owner.user.empty());
    EXPECT_FALSE(owner.domain.empty());
    // This id is above the highest that Linux hands out, so no such process can exist.
    EXPECT_FALSE(platform::GetProcessOwner(999999999, owner));
}

TEST(StaleInstances, EndsSameNameInAnyCaseButNotSimilarNamesOrOwnDescendants)
{
    TempDir dir;
    const long stale = startDetached(sleeperNamed(dir, "STALESCAN"));
    const long similar = startDetached(sleeperNamed(dir, "Stalescan2"));
    const long prefixed = startDetached(sleeperNamed(dir, "xStalescan"));
    QProcess child; // a descendant of the scanning process keeps running
    child.start(sleeperNamed(dir, "stalescan"), {"120"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_GT(stale, 0);

    EXPECT_TRUE(platform::KillStaleInstances(kName));

    EXPECT_TRUE(waitGone(stale));
    EXPECT_TRUE(alive(similar));
    EXPECT_TRUE(alive(prefixed));
    EXPECT_EQ(child.state(), QProcess::Running);
    for (long pid : {similar, prefixed})
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    child.kill();
    child.waitForFinished();
}

TEST(StaleInstances, DeletedExecutableStillMatches)
{
    TempDir dir;
    const QString path = sleeperNamed(dir, kName);
    const long stale = startDetached(path);
    QThread::msleep(50);
    QFile::remove(path); // /proc/PID/exe now ends in " (deleted)"
    platform::KillStaleInstances(kName, dir.path().toStdString());
    EXPECT_TRUE(waitGone(stale));
}

TEST(StaleInstances, AFolderLimitsTheScanToThatFolder)
{
    TempDir mine, other;
    const long inside = startDetached(sleeperNamed(mine, "STALESCAN"));
    const long outside = startDetached(sleeperNamed(other, kName));
    ASSERT_GT(inside, 0);
    ASSERT_GT(outside, 0);

    EXPECT_TRUE(platform::KillStaleInstances(kName, (mine.path() + "/").toStdString()));

    EXPECT_TRUE(waitGone(inside));
    EXPECT_TRUE(alive(outside)) << "the same name in another folder is no leftover of this scope";
    ::kill(static_cast<pid_t>(outside), SIGKILL);
}

TEST(StaleInstances, ANamespacesInitIsToldFromTheProcessesOfTheHostsNamespace)
{
    EXPECT_FALSE(platform::IsNamespaceInit(long(::getpid())));
    EXPECT_FALSE(platform::IsNamespaceInit(0));
    // What Chromium's sandbox makes: a process namespace of its own, its first process the init.
    QProcess outer;
    outer.start(QStringLiteral("unshare"), {QStringLiteral("-Urpf"), QStringLiteral("--kill-child"),
                                            QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(outer.waitForStarted(5000));
    long init = 0;
    for (int i = 0; i < 300 && init == 0 && outer.state() == QProcess::Running; ++i) {
        const std::vector<long> below = platform::ChildProcesses(long(outer.processId()));
        if (below.empty())
            QThread::msleep(10);
        else
            init = below.front();
    }
    if (init == 0) {
        outer.waitForFinished(5000);
        GTEST_SKIP() << "no process namespace for this account: " << outer.readAllStandardError().toStdString();
    }
    EXPECT_TRUE(platform::IsNamespaceInit(init));
    EXPECT_FALSE(platform::IsNamespaceInit(long(outer.processId())));
    ::kill(pid_t(init), SIGKILL);
    outer.kill();
    outer.waitForFinished(5000);
}
