/*
 * Checks the start-up configuration against real files: which values a fresh ConfVIdever.ini
 * receives, how stored or damaged values are read, when the update time is overdue, which folder
 * changes are accepted and how the web profile is set up. Tests that need a configuration build it
 * over a TempDir of their own, so no settings pass from one to the next. The last test covers
 * message boxes that close by themselves; its settings belong to no object and have to be put back
 * by hand.
 */
#include "IniFile.h"
#include "TCEFConfig.h"
#include "TempDir.h"
#include "WebEngineBrowser.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

namespace {

// Callers declare the TempDir before the result, so the configuration is destroyed first, while
// its TempDir object still exists. A failed start is recorded as a test failure, but the object is
// returned all the same and the calling test goes on.
std::unique_ptr<TCEFConfig> startedIn(const TempDir &dir)
{
    auto config = std::make_unique<TCEFConfig>(dir.path());
    config->SetStartWaitForTesting(0);
    EXPECT_TRUE(config->StartMainProcess());
    return config;
}

struct KeyCase
{
    const char *section;
    const char *key;
    QString expected; // "<exe>" and "<dir>" stand for the executable path and the program folder
};

class ConfVIdeverKeys : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(ConfVIdeverKeys, FreshStartWritesDocumentedValue)
{
    TempDir dir;
    auto config = startedIn(dir);
    platform::IniFile ini(dir.file("ConfVIdever.ini").toStdString());
    const auto &c = GetParam();
    // A missing key would read as the fallback "", which equals the expected value of rows such as
    // "FrameWork". Existence is therefore checked first, and a missing key ends the test here.
    ASSERT_TRUE(ini.valueExists(c.section, c.key)) << c.section << "/" << c.key;
    QString expected = c.expected;
    // The configuration runs inside the test process, so the linked executable is the test binary
    // itself.
    expected.replace("<exe>", QFileInfo("/proc/self/exe").symLinkTarget());
    // The slash belongs to the placeholder: "<dir>LogVidever/" becomes the folder path followed by
    // "/LogVidever/".
    expected.replace("<dir>", dir.path() + "/");
    EXPECT_EQ(QString::fromStdString(ini.readString(c.section, c.key, "")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfVIdeverKeys,
    ::testing::Values(KeyCase {"Informacao", "Aplicativo vinculado", "<exe>"},
                      KeyCase {"Informacao", "Valor True", "1"},
                      KeyCase {"Informacao", "Valor False", "0"},
                      KeyCase {"Path Defines", "GPU", "1"},
                      KeyCase {"Path Defines", "Log Severity", "0"},
                      KeyCase {"Path Defines", "Log Console Active", "0"},
                      KeyCase {"Path Defines", "FrameWork", ""},
                      KeyCase {"Path Defines", "Binary", ""},
                      KeyCase {"Path Defines", "Locales", "locales"},
                      KeyCase {"Path Defines", "Cache", "cache"},
                      KeyCase {"Path Defines", "Data User", ""},
                      KeyCase {"Path Defines", "Log File", ""},
                      KeyCase {"Path Defines", "Log Console", "<dir>LogVidever/"},
                      KeyCase {"Videver Comp", "VIdever Versão", "4.0.2.0"},
                      KeyCase {"Videver Comp", "Caminho JS", ""},
                      KeyCase {"Videver Comp", "CEF4 Versão", "124.3.1.0"},
                      KeyCase {"Videver Comp", "CHROME Versão", "124.0.6367.60"},
                      KeyCase {"Videver Comp", "Dlls", "libcef.dll / chrome_elf.dll"}),
    [](const auto &info) {
        QString n = QString(info.param.section) + "_" + info.param.key;
        // GoogleTest accepts no spaces or punctuation in these names. Digits, accented letters and
        // the joining underscore go too: "Path Defines" with "Log File" gives
        // "PathDefinesLogFile". A new row must still differ from the others after this, because
        // duplicate names are rejected.
        n.remove(QRegularExpression("[^A-Za-z]"));
        return n.toStdString();
    });

TEST(TCEFConfig, FreshStartStampsTheStartTimeAndCreatesThePrivateLogFolder)
{
    TempDir dir;
    // One second earlier, so the comparison still holds if the start time is cut to whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto config = startedIn(dir);
    EXPECT_GE(config->PathJsUpdate(), before);
    EXPECT_FALSE(config->PathJsOverdue());
    platform::IniFile ini(dir.file("ConfVIdever.ini").toStdString());
    const QDateTime stored = ParseIniDateTime(QString::fromStdString(ini.readString("Videver Comp", "Ultima interação", "")));
    EXPECT_LE(qAbs(stored.secsTo(config->PathJsUpdate())), 1);
    EXPECT_EQ(config->PathJs(), dir.path() + "/js.abr");
    EXPECT_TRUE(config->SetEnableGPU);
    EXPECT_FALSE(config->LogConsoleActive());
    const QFileInfo logDir(dir.path() + "/LogVidever");
    ASSERT_TRUE(logDir.isDir());
    // The mask keeps three bits, so zero means that neither the group nor others can list the
    // folder and that others cannot enter it.
    EXPECT_EQ(logDir.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_TRUE(config->StartMainProcess()) << "a second call answers at once";
}

TEST(TCEFConfig, StoredSettingsAreReadBack)
{
    TempDir dir;
    QDir(dir.path()).mkpath("logs/here");
    // The log path ends in "x" without a slash, so the part after the last slash is dropped and
    // "logs/here/" is expected back. That folder is created beforehand.
    dir.write("ConfVIdever.ini", "[Path Defines]\r\nGPU=0\r\nLog Severity=1\r\nLog Console Active=1\r\n"
                                 "Log Console=" + (dir.path() + "/logs/here/x").toUtf8() + "\r\n");
    auto config = startedIn(dir);
    EXPECT_FALSE(config->SetEnableGPU);
    EXPECT_TRUE(config->SetLogSeverity);
    EXPECT_TRUE(config->LogConsoleActive());
    EXPECT_EQ(config->LogConsole(), dir.path() + "/logs/here/");
    EXPECT_TRUE(config->RuntimeSwitches().contains("--disable-gpu"));
    EXPECT_TRUE(config->RuntimeSwitches().contains("--log-level=0"));
    EXPECT_TRUE(config->RuntimeSwitches().contains("--disable-features=NetworkService,OutOfBlinkCors"));
}

TEST(TCEFConfig, GarbageSettingsFileGivesDefaults)
{
    TempDir dir;
    // The length is given explicitly because the text begins with a NUL byte, where a conversion
    // from a plain C string would stop.
    dir.write("ConfVIdever.ini", QByteArray("\x00\xff\xfe[Path Defines\nGPU==\x01\n[[\n", 20) + QByteArray(100000, 'z'));
    auto config = startedIn(dir);
    EXPECT_TRUE(config->SetEnableGPU);
    EXPECT_EQ(config->LogConsole(), dir.path() + "/LogVidever/");
}

// The age counts in whole minutes, without its sign, and must exceed 50: 50 min 59 s still counts
// as 50 and is not overdue, while 51 min is, in either direction.
TEST(TCEFConfig, OverdueRule)
{
    TempDir dir;
    auto config = startedIn(dir);
    const QDateTime t = config->PathJsUpdate();
    EXPECT_FALSE(config->PathJsOverdueAt(t.addSecs(50 * 60)));
    EXPECT_FALSE(config->PathJsOverdueAt(t.addSecs(50 * 60 + 59)));
    EXPECT_TRUE(config->PathJsOverdueAt(t.addSecs(51 * 60)));
    EXPECT_TRUE(config->PathJsOverdueAt(t.addSecs(-51 * 60))) << "a time in the future counts too";
    EXPECT_FALSE(config->PathJsOverdueAt(t.addSecs(-50 * 60)));
}

TEST(TCEFConfig, UnparsableUpdateTimeMeansOverdueUntilWritten)
{
    EXPECT_FALSE(ParseIniDateTime("not a date").isValid());
    // A four-digit year is taken as it stands; only the two-digit form below is moved into 20yy.
    EXPECT_EQ(ParseIniDateTime("01/01/1500 05:00:00"), QDateTime(QDate(1500, 1, 1), QTime(5, 0)));
    EXPECT_EQ(ParseIniDateTime("03/02/26 04:05:06"), QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)))
        << "day/month/year, two-digit years in 20yy, minutes are minutes";
    EXPECT_EQ(FormatIniDateTime(QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6))), "03/02/26 04:05:06");
}

TEST(TCEFConfig, FolderSetterRules)
{
    TempDir dir;
    // Not built through startedIn, because folder setters refuse changes once the start has run,
    // as the last check shows.
    auto config = std::make_unique<TCEFConfig>(dir.path());
    // A cache folder that does not exist yet is created, then accepted.
    const QString cache = dir.path() + "/new/levels/cache";
    config->SetPathCache(cache);
    EXPECT_EQ(config->PathCache(), cache);
    EXPECT_TRUE(QFileInfo(dir.path() + "/new/levels").isDir());
    // A framework folder whose folder part is missing is refused with the documented text.
    try {
        config->SetPathFrameworkDirPath(dir.path() + "/missing/fw/");
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "The path " + (dir.path() + "/missing/fw/").toStdString() + " is invalid");
    }
    // A refused path must not be stored, so the value is still empty after the exception.
    EXPECT_EQ(config->PathFrameworkDirPath(), "");
    // Without a trailing delimiter the parent folder counts.
    config->SetPathFrameworkDirPath(dir.path() + "/fw-not-yet");
    EXPECT_EQ(config->PathFrameworkDirPath(), dir.path() + "/fw-not-yet");
    // A change of letter case only is no change.
    EXPECT_FALSE(config->ValidatePathChange(dir.path() + "/A", dir.path() + "/a"));
    // After the runtime is initialised, no folder may change.
    auto started = startedIn(dir);
    EXPECT_THROW(started->SetPathLogFile(dir.path() + "/log.txt"), std::runtime_error);
}

// The stored value differs from the first update only in letter case, so the file must stay the
// same byte for byte. The second update shows that a real change does reach the file; without it,
// an UpdateIniFile that did nothing would pass.
TEST(TCEFConfig, CaseOnlyChangeIsNotRewritten)
{
    TempDir dir;
    auto config = startedIn(dir);
    const QByteArray before = dir.read("ConfVIdever.ini");
    config->UpdateIniFile("Videver Comp", "Dlls", "LIBCEF.DLL / CHROME_ELF.DLL");
    EXPECT_EQ(dir.read("ConfVIdever.ini"), before);
    config->UpdateIniFile("Videver Comp", "Dlls", "other");
    EXPECT_NE(dir.read("ConfVIdever.ini"), before);
}

TEST(TCEFConfig, ProfileIsNamedAndPersistentInTheProgramFolder)
{
    TempDir dir;
    auto config = startedIn(dir);
    QWebEngineProfile *profile = WebEngineBrowser::Profile(*config);
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(profile->storageName(), "Dovrelay");
    EXPECT_EQ(profile->persistentStoragePath(), dir.path() + "/cache");
    // Only the beginning is compared, which lets the HTTP cache sit in a subfolder of "cache".
    EXPECT_TRUE(profile->cachePath().startsWith(dir.path() + "/cache"));
    // A second request must give the same object rather than another profile over the same
    // storage.
    EXPECT_EQ(WebEngineBrowser::Profile(*config), profile);
    // Comes after the last use of the profile pointer, while the configuration and its folder
    // still exist.
    config->ReleaseProfile();
}

} // namespace

#include "Dialogs.h"

#include <QElapsedTimer>

// With nobody to click, the box must answer with its default button after the set second and log
// its text exactly once.
TEST(Dialogs, UnattendedBoxesAreLoggedAndCloseByThemselves)
{
    QStringList logged;
    Dialogs::setLogger([&](const QString &t) { logged << t; });
    Dialogs::setAutoCloseSeconds(1);
    Dialogs::Request r;
    r.text = "Do you want to close the application?";
    r.buttons = QMessageBox::Yes | QMessageBox::No;
    r.defaultButton = QMessageBox::No;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Dialogs::show(r), QMessageBox::No);
    // Slightly under the full second, because Qt's coarse timers may fire a little early.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(logged, QStringList {r.text});
    // Both settings outlive this test, and the logger holds a reference to the local list, so it
    // must be removed before the list is destroyed. The checks above are EXPECT rather than
    // ASSERT, so a failed one does not skip this.
    Dialogs::setAutoCloseSeconds(0);
    Dialogs::setLogger(nullptr);
}
