/*
 * Checks which folder the program uses for its data. programDataDir takes the executable's folder,
 * a writability probe and a fallback folder, so the tests can play any layout without touching
 * system folders. A writable folder outside the system paths is used itself; otherwise the
 * fallback is used and created if missing. The result ends in exactly one slash.
 */
#include "ProgramFolder.h"

#include "ExecutablePath.h"
#include "TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::programDataDir;

TEST(ProgramFolder, WritableExecutableFolderIsThePortableLayout)
{
    TempDir tmp;
    const std::string exe = tmp.file("app").toStdString();
    const std::string data = tmp.file("data/Dovrelay").toStdString();
    std::string asked;
    EXPECT_EQ(programDataDir(
                  exe,
                  [&](const std::string &d) {
                      asked = d;
                      return true;
                  },
                  data),
              exe + "/");
    // The probe gets the folder without the slash that the result carries.
    EXPECT_EQ(asked, exe);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data))) << "no data folder for a portable layout";
    // A folder given with its slash must not come back with two.
    EXPECT_EQ(programDataDir(
                  exe + "/", [](const std::string &) { return true; }, data),
              exe + "/");
}

TEST(ProgramFolder, ReadOnlyExecutableFolderMovesToThePrivateDataFolder)
{
    TempDir tmp;
    const std::string data = tmp.file("home/.local/share/Dovrelay").toStdString();
    EXPECT_EQ(programDataDir(
                  "/usr/bin/", [](const std::string &) { return false; }, data),
              data + "/");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(data.c_str(), &st), 0) << "created when missing";
    // The new folder is open to its owner alone, and the missing parents home/.local/share are
    // created on the way.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(programDataDir(
                  "/usr/bin/", [](const std::string &) { return false; }, data + "/"),
              data + "/")
        << "an existing folder is taken as it is";
}

TEST(ProgramFolder, SystemFolderIsNeverThePortableLayoutEvenWhenWritable)
{
    TempDir tmp;
    const std::string data = tmp.file("data").toStdString();
    const auto writable = [](const std::string &) { return true; };
    // The probe says yes for each folder, so only the path itself can send these to the data
    // folder.
    for (const char *dir : {"/usr/bin", "/usr/bin/", "/usr/local/bin", "/bin", "/sbin/"})
        EXPECT_EQ(programDataDir(dir, writable, data), data + "/") << dir;
    // "/usrx/bin" shows that whole path parts are compared: it begins with the letters of "/usr"
    // but lies outside it.
    for (const char *dir : {"/opt/dovrelay", "/home/shop/Dovrelay", "/usrx/bin", "/tmp/app"})
        EXPECT_EQ(programDataDir(dir, writable, data), std::string(dir) + "/") << dir;
}

TEST(ProgramFolder, RunningProgramInItsWritableBuildFolderStaysPortable)
{
    // Uses the real defaults, so it holds only while the test program lies in a writable folder
    // outside the system paths.
    EXPECT_EQ(programDataDir(), platform::executableDir());
}

TEST(ProgramFolder, WritabilityOfRealFolders)
{
    TempDir tmp;
    const std::string dir = tmp.path().toStdString();
    EXPECT_TRUE(platform::folderWritable(dir));
    EXPECT_FALSE(platform::folderWritable(dir + "/missing"));
    if (::geteuid() == 0)
        GTEST_SKIP() << "every folder is writable for root";
    // Mode 0555 still lets the folder be listed and entered, so the answer must depend on the
    // write permission.
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    EXPECT_FALSE(platform::folderWritable(dir));
    ::chmod(dir.c_str(), 0700);
}
