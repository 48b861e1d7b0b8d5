/*
 * Checks the Windows side of the path helpers: the running executable's path, which folders count
 * as writable or as the system's, and where program and user data go. The tests ask the real file
 * system, so they depend on the account that runs them.
 */
#include "ExecutablePath.h"
#include "ProgramFolder.h"
#include "UserFolders.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

TEST(ExecutablePath, IsTheRunningExecutableWithForwardSlashes)
{
    const std::string path = platform::executablePath();
    EXPECT_EQ(path.find('\\'), std::string::npos) << path;
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path.substr(1, 2), ":/") << path;
    // The file name has 22 characters, 23 with its slash. Cutting 22 off therefore keeps the
    // slash, and executableDir() must end with it.
    EXPECT_EQ(path.substr(path.size() - 23), "/platform_win_tests.exe");
    EXPECT_EQ(platform::executableDir(), path.substr(0, path.size() - 22));
    EXPECT_NE(::GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(platform::joinPath("C:/a/", "/b.ini"), "C:/a/b.ini");
    EXPECT_EQ(platform::joinPath("C:\\a\\", "b.ini"), "C:\\a\\b.ini");
}

TEST(ProgramFolder, WritableFoldersAndTheSystemsProgramFolders)
{
    TempFolder dir;
    EXPECT_TRUE(platform::folderWritable(dir.path()));
    EXPECT_TRUE(dir.entries().empty()) << "the probe leaves nothing behind";
    EXPECT_FALSE(platform::folderWritable(dir.file("missing")));
    for (const char *system : {"C:/Program Files/Dovrelay", "c:\\program files\\Dovrelay\\", "C:/Windows/System32"})
        EXPECT_TRUE(platform::systemFolder(system)) << system;
    // "Program Files Old" begins like the system's folder but is another one, so a bare prefix
    // match would fail here.
    for (const char *own : {"C:/Dovrelay", "C:/Program Files Old/Dovrelay", dir.path().c_str()})
        EXPECT_FALSE(platform::systemFolder(own)) << own;
    const std::string data = dir.file("data/Dovrelay");
    // A system folder sends the data to the fallback folder, a writable one keeps it; both answers
    // end in a slash.
    EXPECT_EQ(platform::programDataDir("C:/Program Files/Dovrelay/", platform::folderWritable, data), data + "/");
    EXPECT_EQ(platform::programDataDir(dir.path(), platform::folderWritable, data), dir.path() + "/");
}

TEST(UserFolders, TheAccountsApplicationDataFolders)
{
    const std::string data = platform::userDataDir();
    const std::string local = platform::privateRuntimeDir();
    for (const std::string &dir : {data, local}) {
        // "/Dovrelay" has 9 characters; on a shorter path the subtraction below would wrap around.
        ASSERT_GT(dir.size(), 9u);
        EXPECT_EQ(dir.substr(dir.size() - 9), "/Dovrelay") << dir;
        const DWORD attrs = ::GetFileAttributesW(std::wstring(dir.begin(), dir.end()).c_str());
        EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) << dir;
    }
    EXPECT_NE(data, local) << "roaming and local data are two folders";
}
