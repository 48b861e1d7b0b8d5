/*
 * Checks reading and writing of INI files against real files in a temporary folder. Reads run
 * through the shared table of iniReadCases and through number and boolean rules, where a value
 * that cannot be used gives the caller's default. Writes must change one key and leave the rest of
 * the file in place. When the old content cannot be read or the new value would break the format,
 * the write must throw and leave the disk as it was.
 */
#include "IniFile.h"
#include "IniReadCases.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;

namespace {

class IniRead : public ::testing::TestWithParam<IniReadCase>
{
};

TEST_P(IniRead, ReadsAsWindowsDoes)
{
    TempDir dir;
    const auto &c = GetParam();
    // The conversion from std::string keeps zero bytes, which the binaryGarbage row needs.
    IniFile ini(dir.write("a.ini", QByteArray::fromStdString(c.file)).toStdString());
    EXPECT_EQ(ini.readString(c.section, c.key, "<default>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniRead, ::testing::ValuesIn(iniReadCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(IniFile, NumbersAndBooleansFollowWindowsRules)
{
    TempDir dir;
    IniFile ini(dir.write("a.ini", "[S]\nn=42\nneg=-3\nbad=4x\nbig=99999999999\nt=1\nf=0\ntwo=2\n").toStdString());
    EXPECT_EQ(ini.readInteger("S", "n", 7), 42);
    EXPECT_EQ(ini.readInteger("S", "neg", 7), -3);
    // A number must be good as a whole: "4x" is not read as 4, and 99999999999, which exceeds 32
    // bits, is not cut down. Both give the default 7.
    EXPECT_EQ(ini.readInteger("S", "bad", 7), 7);
    EXPECT_EQ(ini.readInteger("S", "big", 7), 7);
    EXPECT_EQ(ini.readInteger("S", "none", 7), 7);
    EXPECT_TRUE(ini.readBool("S", "t", false));
    EXPECT_FALSE(ini.readBool("S", "f", true));
    // Any number other than zero counts as true, not just 1; the default false shows that the
    // value was really read.
    EXPECT_TRUE(ini.readBool("S", "two", false));
    EXPECT_TRUE(ini.readBool("S", "none", true));
}

TEST(IniFile, WriteKeepsCommentsOrderAndUnknownKeys)
{
    TempDir dir;
    const QString path = dir.write("a.ini", "; kept comment\r\n[S]\r\nb=1\r\nunknown=x\r\na=2\r\n[T]\r\nz=9\r\n");
    {
        IniFile ini(path.toStdString());
        ini.writeString("S", "unknown", "y");
        ini.writeString("S", "new", "n");
    }
    const QByteArray out = dir.read("a.ini");
    EXPECT_TRUE(out.contains("; kept comment\r\n"));
    // indexOf gives -1 for a missing text. With b at least 0 and b < u < a < n, all four keys are
    // proved present as well as ordered, and the new key lands at the end of its own section, not
    // of the file.
    const qsizetype b = out.indexOf("b=1"), u = out.indexOf("unknown=y"), a = out.indexOf("a=2"), n = out.indexOf("new=n");
    ASSERT_GE(b, 0);
    EXPECT_LT(b, u);
    EXPECT_LT(u, a);
    EXPECT_LT(a, n);
    EXPECT_TRUE(out.contains("[T]\r\nz=9\r\n"));
    // In a file with CR LF ends, two line feeds never touch, even around a blank line.
    EXPECT_FALSE(out.contains("\n\n")) << "only CRLF line ends";
    // Re-read from disk by a fresh object.
    IniFile again(path.toStdString());
    EXPECT_EQ(again.readString("S", "unknown", ""), "y");
}

TEST(IniFile, WritesUtf8AndLeavesNoTemporaryFile)
{
    TempDir dir;
    const QString path = dir.write("a.ini", "[S]\nk=Ol\xE1\n");
    IniFile ini(path.toStdString());
    ini.writeString("S", "other", "ok");
    // Key k was not the one written, yet its byte E1 is converted too, because the whole file goes
    // out in one encoding.
    EXPECT_TRUE(dir.read("a.ini").contains("k=Olá")) << "Windows-1252 text is written back as UTF-8, not mangled";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(IniFile, RefusesLineBreaksInValues)
{
    TempDir dir;
    IniFile ini(dir.file("a.ini").toStdString());
    EXPECT_THROW(ini.writeString("S", "k", "a\r\n[Evil]\r\nx=1"), platform::IniFileError);
    // The refusal comes before the disk is touched, so not even an empty file appears.
    EXPECT_FALSE(QFile::exists(dir.file("a.ini")));
}

TEST(IniFile, UnreadableFileIsNeverOverwritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempDir dir;
    const QString path = dir.write("a.ini", "[S]\nk=precious\n");
    ::chmod(path.toLocal8Bit().constData(), 0200);
    // Mode 0200 allows writing but not reading. A write could succeed here and would replace the
    // unread key with the new one alone, so it must be refused.
    IniFile ini(path.toStdString());
    EXPECT_FALSE(ini.readable());
    EXPECT_EQ(ini.readString("S", "k", "d"), "d");
    EXPECT_THROW(ini.writeString("S", "k", "lost"), platform::IniFileError);
    ::chmod(path.toLocal8Bit().constData(), 0600);
    EXPECT_EQ(dir.read("a.ini"), QByteArray("[S]\nk=precious\n"));
}

TEST(IniFile, FolderInPlaceOfFileGivesDefaultsAndRefusesWrites)
{
    TempDir dir;
    QDir(dir.path()).mkdir("a.ini");
    IniFile ini(dir.file("a.ini").toStdString());
    EXPECT_FALSE(ini.readable());
    EXPECT_EQ(ini.readInteger("S", "k", 5), 5);
    EXPECT_THROW(ini.writeBool("S", "k", true), platform::IniFileError);
}

TEST(IniFile, WriteIntoReadOnlyFolderFailsWithClearText)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes everywhere";
    TempDir dir;
    QDir(dir.path()).mkdir("ro");
    ::chmod(dir.file("ro").toLocal8Bit().constData(), 0500);
    IniFile ini(dir.file("ro/a.ini").toStdString());
    try {
        ini.writeString("S", "k", "v");
        FAIL() << "no exception";
    } catch (const platform::IniFileError &e) {
        // The folder can be entered and read but takes no new file, so the failure arises only on
        // writing.
        EXPECT_NE(std::string(e.what()).find("Unable to write to"), std::string::npos);
    }
    ::chmod(dir.file("ro").toLocal8Bit().constData(), 0700);
}

} // namespace
