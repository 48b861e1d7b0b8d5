/*
 * Checks the single-instance lock across real processes: the helper program either tries a name
 * that this process holds or holds one itself. Names held here are not released, so each test uses
 * its own.
 */
#include "InstanceLock.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

using platform::InstanceLock;

namespace {

std::string uniqueName(const char *what)
{
    // The process id keeps test runs at the same time from meeting on one name.
    return std::string("{dovrelay-test-") + what + "-" + std::to_string(::GetCurrentProcessId()) + "}";
}

} // namespace

TEST(InstanceLock, SecondProcessIsToldTheMutexExists)
{
    const std::string name = uniqueName("held-here");
    ASSERT_EQ(InstanceLock::acquire(name), InstanceLock::Result::Acquired);
    Child second = startProcess(helperPath(), {"try", name});
    ASSERT_TRUE(second.valid());
    EXPECT_EQ(second.waitExit(20000), 1) << "1 is AlreadyExists";
    EXPECT_EQ(InstanceLock::acquire(name), InstanceLock::Result::AlreadyExists);
    EXPECT_TRUE(InstanceLock::lockFilePath(name).empty()) << "a named mutex has no file";
}

TEST(InstanceLock, HeldByAnotherProcessUntilThatProcessEnds)
{
    TempFolder dir;
    const std::string name = uniqueName("held-there");
    Child holder = startProcess(helperPath(), {"hold", name, dir.file("ready")});
    ASSERT_TRUE(holder.valid());
    // The holder writes this file after its attempt; without the wait, this process could take the
    // mutex first.
    ASSERT_EQ(waitForFile(dir.file("ready"), 20000), "0") << "the holder took the mutex";
    EXPECT_EQ(InstanceLock::acquire(name), InstanceLock::Result::AlreadyExists);
    // The refused attempt keeps no handle: once the holder ends, the name is free again.
    holder.kill();
    EXPECT_EQ(InstanceLock::acquire(name), InstanceLock::Result::Acquired);
}
