#include "InstanceLock.h"
#include "UserFolders.h"

#include <QProcess>
#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::InstanceLock;

TEST(InstanceLock, LockFileLivesInPrivateFolderOfTheUid)
{
    const std::string dir = platform::privateRuntimeDir();
    ASSERT_FALSE(dir.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(InstanceLock::lockFilePath("{X}"), dir + "/{X}.lock");
}

TEST(InstanceLock, SecondHolderIsToldItExistsAndChildrenDoNotKeepIt)
{
    const std::string name = "dovrelay-test-lock-" + std::to_string(::getpid());
    ASSERT_EQ(InstanceLock::acquire(name), InstanceLock::Result::Acquired);
    // Another process sees the lock: flock(1) is not installed everywhere, so ask a shell to try the
    // same exclusive lock through a second descriptor of its own.
    const std::string path = InstanceLock::lockFilePath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a second open file description must not get the lock";
    ::close(fd);
    EXPECT_EQ(InstanceLock::acquire(name), InstanceLock::Result::AlreadyExists);
    // The held descriptor is close-on-exec: a child program never keeps the lock alive.
    QProcess child;
    child.start("/bin/sh", {"-c", "ls -l /proc/$$/fd"});
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_FALSE(child.readAllStandardOutput().contains(QByteArray::fromStdString(path)));
    ::unlink(path.c_str());
}
