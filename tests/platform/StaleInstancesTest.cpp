/*
 * Checks that KillStaleInstances ends leftover processes by their executable name and spares the
 * rest. The tests start harmless sleeper programs under chosen names, run the scan, then look at
 * which process ids are still alive. Survivors must be killed by the test itself.
 */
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
    const long stale = startDetached(sleeperNamed(dir, "DOVRELAY"));
    const long similar = startDetached(sleeperNamed(dir, "Dovrelay2"));
    const long prefixed = startDetached(sleeperNamed(dir, "xDovrelay"));
    QProcess child; // a descendant of the scanning process keeps running
    // Started as a direct child under a matching name, so only its descent can save it.
    child.start(sleeperNamed(dir, "dovrelay"), {"120"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_GT(stale, 0);

    EXPECT_TRUE(platform::KillStaleInstances("Dovrelay"));

    EXPECT_TRUE(waitGone(stale));
    EXPECT_TRUE(alive(similar));
    EXPECT_TRUE(alive(prefixed));
    EXPECT_EQ(child.state(), QProcess::Running);
    // The scan rightly left these two running, and nothing else would end them.
    for (long pid : {similar, prefixed})
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    child.kill();
    child.waitForFinished();
}

TEST(StaleInstances, DeletedExecutableStillMatches)
{
    TempDir dir;
    const QString path = sleeperNamed(dir, "Dovrelay");
    const long stale = startDetached(path);
    // Gives the program time to be running from this path before the file goes.
    QThread::msleep(50);
    QFile::remove(path); // /proc/PID/exe now ends in " (deleted)"
    platform::KillStaleInstances("Dovrelay");
    EXPECT_TRUE(waitGone(stale));
}
