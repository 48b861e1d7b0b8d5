#include "ProcessMemory.h"
#include "StaleInstances.h"
#include "UserFolders.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A sleeper whose parent has ended, as a leftover of an earlier run is.
DWORD startOrphan(const TempFolder &dir, const std::string &exe, const std::string &tag)
{
    const std::string idFile = dir.file(tag + ".pid");
    Child spawner = startProcess(helperPath(), {"spawn", exe, idFile});
    // The spawner must have ended before the id is used, or the sleeper would still have a parent.
    // An id of 0 cannot be opened, so a failure shows up in the caller's handle check.
    if (!spawner.valid() || spawner.waitExit(20000) != 0)
        return 0;
    return DWORD(std::stoul(waitForFile(idFile, 20000)));
}

struct Watched
{
    // SYNCHRONIZE is needed for the waits, PROCESS_TERMINATE for the cleanup in the destructor.
    explicit Watched(DWORD pid) : handle(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid)) {}
    ~Watched()
    {
        if (handle) {
            ::TerminateProcess(handle, 99);
            ::CloseHandle(handle);
        }
    }
    bool endsWithin(DWORD ms) const { return ::WaitForSingleObject(handle, ms) == WAIT_OBJECT_0; }
    bool running() const { return ::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT; }
    HANDLE handle;
};

} // namespace

TEST(StaleInstances, OwnerIsTheAccountAndItsDomain)
{
    platform::ProcessOwner owner;
    ASSERT_TRUE(platform::GetProcessOwner(long(::GetCurrentProcessId()), owner));
    EXPECT_FALSE(owner.user.empty());
    EXPECT_FALSE(owner.domain.empty());
    EXPECT_FALSE(platform::GetProcessOwner(0x7FFFFFF0, owner));
    EXPECT_EQ(platform::executableFileName("Dovrelay"), "Dovrelay.exe");
}

TEST(StaleInstances, EndsSameNameInAnyCaseButNotSimilarNamesOrOwnChildren)
{
    TempFolder dir;
    const Watched stale(startOrphan(dir, helperCopy(dir.path(), "DOVRELAY.EXE"), "stale"));
    const Watched similar(startOrphan(dir, helperCopy(dir.path(), "Dovrelay2.exe"), "similar"));
    const Watched prefixed(startOrphan(dir, helperCopy(dir.path(), "xDovrelay.exe"), "prefixed"));
    ASSERT_TRUE(stale.handle && similar.handle && prefixed.handle);
    // A child of the scanning process, as the program's own sub-processes are.
    ASSERT_TRUE(platform::makeFolders(dir.file("own")));
    Child own = startProcess(helperCopy(dir.file("own"), "dovrelay.exe"), {"sleep", "120"});
    ASSERT_TRUE(own.valid());
    EXPECT_EQ(platform::ChildProcesses(long(::GetCurrentProcessId())), std::vector<long> {long(own.pid())});
    EXPECT_EQ(platform::DescendantProcesses(long(::GetCurrentProcessId())), std::vector<long> {long(own.pid())});

    EXPECT_TRUE(platform::KillStaleInstances("Dovrelay.exe"));

    EXPECT_TRUE(stale.endsWithin(10000));
    EXPECT_TRUE(similar.running());
    EXPECT_TRUE(prefixed.running());
    EXPECT_TRUE(own.running());
    EXPECT_FALSE(platform::KillStaleInstances("Dovrelay.exe")) << "nothing left to end";
}

TEST(StaleInstances, AFolderLimitsTheScanToThatFolderInAnyCase)
{
    TempFolder dir;
    ASSERT_TRUE(platform::makeFolders(dir.file("Mine")) && platform::makeFolders(dir.file("other")));
    const Watched inside(startOrphan(dir, helperCopy(dir.file("Mine"), "DOVRELAY.EXE"), "inside"));
    const Watched outside(startOrphan(dir, helperCopy(dir.file("other"), "Dovrelay.exe"), "outside"));
    ASSERT_TRUE(inside.handle && outside.handle);

    EXPECT_TRUE(platform::KillStaleInstances("Dovrelay.exe", dir.file("MINE") + "/"));

    EXPECT_TRUE(inside.endsWithin(10000));
    EXPECT_TRUE(outside.running()) << "the same name in another folder is no leftover of this scope";
}

TEST(StaleInstances, ResidentMemoryOfARunningProcessOnly)
{
    const auto mine = platform::residentBytes(long(::GetCurrentProcessId()));
    ASSERT_TRUE(mine.has_value());
    // Guards the unit: 20 MiB reported in KiB would be 20480 and fail.
    EXPECT_GT(*mine, 1024 * 1024);
    Child child = startProcess(helperPath(), {"sleep", "0"});
    ASSERT_TRUE(child.valid());
    ASSERT_EQ(child.waitExit(20000), 0);
    // The Child still holds its handle here, so an ended process must give no value even while its
    // process object exists.
    EXPECT_EQ(platform::residentBytes(child.pid()), std::nullopt);
    EXPECT_EQ(platform::residentBytes(0), std::nullopt);
}
