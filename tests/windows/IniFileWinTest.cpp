/*
 * Checks INI reading and writing on Windows with real files in a temporary folder. Reading runs
 * through the table from iniReadCases(); the other tests cover the exact bytes after a write, long
 * Unicode paths, and files that cannot be opened or replaced. A write that fails must throw and
 * leave the old content in place.
 */
#include "IniFile.h"
#include "IniReadCases.h"
#include "UserFolders.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

using platform::IniFile;

namespace {

class IniRead : public ::testing::TestWithParam<IniReadCase>
{
};

TEST_P(IniRead, ReadsAsWindowsDoes)
{
    TempFolder dir;
    const auto &c = GetParam();
    IniFile ini(dir.write("a.ini", c.file));
    EXPECT_EQ(ini.readString(c.section, c.key, "<default>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniRead, ::testing::ValuesIn(iniReadCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(IniFile, WriteKeepsCommentsOrderAndWritesCrlfOnce)
{
    TempFolder dir;
    const std::string path = dir.write("a.ini", "; kept comment\r\n[S]\r\nb=1\r\nunknown=x\r\na=2\r\n[T]\r\nz=9\r\n");
    {
        IniFile ini(path);
        ini.writeString("S", "unknown", "y");
        ini.writeString("S", "new", "Olá");
    }
    // A new key goes to the end of its own section, not of the file, and the rewrite puts two
    // blank lines before each section header.
    const std::string out = dir.read("a.ini");
    // Byte for byte what the Linux build writes.
    EXPECT_EQ(out, "; kept comment\r\n\r\n\r\n[S]\r\nb=1\r\nunknown=y\r\na=2\r\nnew=Olá\r\n\r\n\r\n[T]\r\nz=9\r\n");
    EXPECT_EQ(out.find("\r\r"), std::string::npos);
    // A fresh IniFile reads from disk, and section and key are found in any letter case.
    EXPECT_EQ(IniFile(path).readString("s", "NEW", ""), "Olá");
    EXPECT_EQ(dir.entries().size(), 1u) << "no temporary file left";
}

TEST(IniFile, NewFileInAFolderWithALongUnicodeName)
{
    TempFolder dir;
    // The name has 213 characters, below the 255 that Windows allows for one name, but it uses up
    // most of the 260 of a classic full path.
    const std::string folder = dir.file("Configuração " + std::string(200, 'x'));
    ASSERT_TRUE(platform::makeFolders(folder + "/sub"));
    const std::string path = folder + "/sub/Settings.ini";
    IniFile(path).writeInteger("Settings", "EntityID", 42);
    EXPECT_EQ(IniFile(path).readInteger("Settings", "EntityID", 0), 42);
}

TEST(IniFile, FolderInPlaceOfFileGivesDefaultsAndRefusesWrites)
{
    TempFolder dir;
    // A folder under the file's name makes opening fail while the path itself exists.
    ASSERT_TRUE(platform::makeFolders(dir.file("a.ini")));
    IniFile ini(dir.file("a.ini"));
    EXPECT_FALSE(ini.readable());
    EXPECT_EQ(ini.readInteger("S", "k", 5), 5);
    EXPECT_THROW(ini.writeBool("S", "k", true), platform::IniFileError);
}

TEST(IniFile, FileHeldOpenByAnotherWriterIsNotLost)
{
    TempFolder dir;
    const std::string path = dir.write("a.ini", "[S]\r\nk=precious\r\n");
    // A program that opened the file without sharing delete access blocks the replacement.
    const std::wstring wide(path.begin(), path.end());
    // FILE_SHARE_READ lets others read but not write, delete or replace the file while this handle
    // is open, so the read below works and the write cannot.
    const HANDLE held = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    IniFile ini(path);
    EXPECT_EQ(ini.readString("S", "k", ""), "precious");
    try {
        ini.writeString("S", "k", "new");
        ADD_FAILURE() << "the write did not fail";
    } catch (const platform::IniFileError &e) {
        // rfind() with position 0 looks at the start alone, so this checks how the message begins.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to write to " + path, 0), 0u) << e.what();
    }
    ::CloseHandle(held);
    EXPECT_EQ(dir.read("a.ini"), "[S]\r\nk=precious\r\n");
    // The failed write must also clear away its temporary file.
    EXPECT_EQ(dir.entries(), std::vector<std::string> {"a.ini"});
}

} // namespace
