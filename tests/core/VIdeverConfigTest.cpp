/*
 * Exercises a VIdeverConfig against a real runtime configuration: its starting values, the
 * attachment folder it makes and the limits its numeric setters apply. The fixture starts a
 * TCEFConfig in a fresh temporary folder before each test body; the test then builds a
 * VIdeverConfig, calls setters and compares the getters, the disk and the ini file. Language and
 * GlobalCEFApp are shared by the whole process, so the fixture sets both up front and puts them
 * back afterwards. The parameterised suites derive from the same fixture, so each row starts from
 * the defaults again.
 */
#include "VIdeverConfig.h"

#include "IniFile.h"
#include "LocalizedTexts.h"
#include "TCEFConfig.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real runtime configuration in a temporary program folder, so the recorded keys land in its
// "ConfVIdever.ini".
class ConfigFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before a VIdeverConfig is built: the expected folder name and error texts are
        // the Portuguese ones.
        TTranslatorInject::SetTranslator(TLanguageInject::TL_Portugues_BR);
        GlobalCEFApp = std::make_unique<TCEFConfig>(m_dir.path());
        GlobalCEFApp->SetStartWaitForTesting(0);
        // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs and
        // cleans up the shared state.
        ASSERT_TRUE(GlobalCEFApp->StartMainProcess());
    }
    void TearDown() override
    {
        // Released while m_dir still exists, since fixture members are destroyed only after
        // TearDown.
        GlobalCEFApp.reset();
        TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    }
    std::string recorded(const char *key) const
    {
        platform::IniFile ini(m_dir.file("ConfVIdever.ini").toStdString());
        return ini.readString("Path Defines", key, "<none>");
    }
    // The result ends with a delimiter; the tests append "VIdeverAnexos/" to it directly.
    QString programDir() const { return GlobalCEFApp->ProgramDir(); }

    TempDir m_dir;
};

TEST_F(ConfigFixture, ConstructorMakesPortugueseFolderAndRecordsBothKeys)
{
    VIdeverConfig config;
    EXPECT_EQ(config.ReceiveAttachmentPath(), programDir() + "VIdeverAnexos/");
    EXPECT_TRUE(QFileInfo(programDir() + "VIdeverAnexos").isDir());
    EXPECT_TRUE(config.ReceiveAttachmentAuto());
    // A true switch is stored as the text "-1" and a false one as "0".
    EXPECT_EQ(recorded("Auto Receiver attached"), "-1");
    // The ini holds the base folder only, while the getter returns it with the folder name and a
    // closing slash added.
    EXPECT_EQ(recorded("Auto Receiver attached Path"), programDir().toStdString());
    EXPECT_EQ(config.AutoDelay(), 2500);
    EXPECT_EQ(config.Zoom(), -1);
    EXPECT_EQ(config.LowBatteryIs(), 30);
    EXPECT_EQ(config.SecondsMonitor(), 3);
    EXPECT_EQ(config.ControlSendTimeSec(), 8);
    EXPECT_TRUE(config.ControlSend());
    EXPECT_FALSE(config.AutoStart());
    EXPECT_FALSE(config.AutoDelete());
    EXPECT_TRUE(config.SyncContacts());
    EXPECT_TRUE(config.ShowRandom());
}

TEST_F(ConfigFixture, AutoSwitchRecordsNumberText)
{
    VIdeverConfig config;
    config.SetReceiveAttachmentAuto(false);
    EXPECT_EQ(recorded("Auto Receiver attached"), "0");
    config.SetReceiveAttachmentAuto(true);
    EXPECT_EQ(recorded("Auto Receiver attached"), "-1");
    // Switching the flag off and on leaves the folder untouched.
    EXPECT_EQ(config.ReceiveAttachmentPath(), programDir() + "VIdeverAnexos/");
}

TEST_F(ConfigFixture, PathGetsFolderNameOnceAndRecordsWrittenValue)
{
    VIdeverConfig config;
    // Two levels the test does not create itself, so the setter has to make the whole chain.
    const QString base = m_dir.file("in/deep");
    config.SetReceiveAttachmentPath(base);
    EXPECT_EQ(config.ReceiveAttachmentPath(), base + "/VIdeverAnexos/");
    EXPECT_TRUE(QFileInfo(base + "/VIdeverAnexos").isDir());
    // Given base, the setter records base itself, without "/VIdeverAnexos"; the next calls show
    // that a path already ending in that name gets no second one.
    EXPECT_EQ(recorded("Auto Receiver attached Path"), base.toStdString());
    // Writing the stored path back (with or without its delimiter) does not nest the folder.
    config.SetReceiveAttachmentPath(config.ReceiveAttachmentPath());
    EXPECT_EQ(config.ReceiveAttachmentPath(), base + "/VIdeverAnexos/");
    config.SetReceiveAttachmentPath(base + "/VIdeverAnexos");
    EXPECT_EQ(config.ReceiveAttachmentPath(), base + "/VIdeverAnexos/");
    EXPECT_FALSE(QFileInfo::exists(base + "/VIdeverAnexos/VIdeverAnexos"));
}

TEST_F(ConfigFixture, FolderThatCannotBeMadeRaisesAndKeepsPath)
{
    // Root ignores the permission bits this test relies on, so the folder would be made and no
    // exception raised.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root creates folders anywhere";
    VIdeverConfig config;
    const QString before = config.ReceiveAttachmentPath();
    const QString locked = m_dir.file("locked");
    // Created while still writable; mode 0500 then lets the owner list and enter it but not add
    // entries, so making the subfolder fails.
    ASSERT_TRUE(QDir().mkpath(locked));
    ::chmod(locked.toLocal8Bit().constData(), 0500);
    try {
        config.SetReceiveAttachmentPath(locked);
        // Records the failure without leaving the test, so the permissions are restored on this
        // path too.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        // The message names the full folder that could not be made, not the base passed in.
        EXPECT_EQ(QString::fromStdString(e.what()),
                  "Erro ao criar diretório em " + locked + "/VIdeverAnexos");
    }
    ::chmod(locked.toLocal8Bit().constData(), 0700);
    EXPECT_EQ(config.ReceiveAttachmentPath(), before);
}

TEST_F(ConfigFixture, FileInPlaceOfFolderRaises)
{
    VIdeverConfig config;
    const QString before = config.ReceiveAttachmentPath();
    // A regular file stands where the base folder should be, so no subfolder can be made beneath
    // it, whichever user runs the test.
    m_dir.write("plain", "x");
    EXPECT_THROW(config.SetReceiveAttachmentPath(m_dir.file("plain")), std::runtime_error);
    EXPECT_EQ(config.ReceiveAttachmentPath(), before);
}

struct ZoomCase
{
    // Becomes the last part of the test name, so it must be unique in its suite and use only
    // characters GoogleTest accepts there.
    const char *label;
    qint16 value;
    qint16 stored;
    // Expected calls of OnNotificationCenter: none when the value equals the current zoom,
    // otherwise one.
    int notifications;
};

class Zoom : public ConfigFixture, public testing::WithParamInterface<ZoomCase>
{
};

TEST_P(Zoom, ClampsAndNotifies)
{
    VIdeverConfig config;
    int calls = 0;
    // Attached after construction, so only what SetZoom reports is counted.
    config.OnNotificationCenter = [&](TTypeHeader h, const QString &v, const TClassPadrao *o) {
        EXPECT_EQ(h, TTypeHeader::Th_AlterConfig);
        EXPECT_TRUE(v.isEmpty());
        EXPECT_EQ(o, nullptr);
        ++calls;
    };
    config.SetZoom(GetParam().value);
    EXPECT_EQ(config.Zoom(), GetParam().stored);
    EXPECT_EQ(calls, GetParam().notifications);
}

// Zoom is kept between -5 and 0, with positive input negated first: 3 gives -3, and 32767 gives
// -32767, then -5. The lowest qint16, -32768, has no positive counterpart and also ends at -5. -1
// is already the default, hence no notification.
INSTANTIATE_TEST_SUITE_P(
    Cases, Zoom,
    testing::Values(ZoomCase{"positiveNegated", 3, -3, 1}, ZoomCase{"belowFiveClamped", -9, -5, 1},
                    ZoomCase{"currentValueSilent", -1, -1, 0}, ZoomCase{"zero", 0, 0, 1},
                    ZoomCase{"bigPositive", 32767, -5, 1}, ZoomCase{"minimum", -32768, -5, 1}),
    [](const testing::TestParamInfo<ZoomCase> &info) { return std::string(info.param.label); });

struct LimitCase
{
    const char *label;
    int value;
    int stored; // -1: the setter raises and keeps 30
};

class Battery : public ConfigFixture, public testing::WithParamInterface<LimitCase>
{
};

TEST_P(Battery, Range)
{
    VIdeverConfig config;
    // A negative expectation selects the refusal branch; a refused value must leave the default of
    // 30 in place.
    if (GetParam().stored < 0) {
        try {
            config.SetLowBatteryIs(qint16(GetParam().value));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "O valor deve estar entre 5 e 90");
        }
        EXPECT_EQ(config.LowBatteryIs(), 30);
    } else {
        config.SetLowBatteryIs(qint16(GetParam().value));
        EXPECT_EQ(config.LowBatteryIs(), GetParam().stored);
    }
}

// Both bounds are inclusive: 5 and 90 are accepted, while their neighbours 4 and 91 raise.
INSTANTIATE_TEST_SUITE_P(Cases, Battery,
                         testing::Values(LimitCase{"four", 4, -1}, LimitCase{"five", 5, 5},
                                         LimitCase{"ninety", 90, 90}, LimitCase{"ninetyOne", 91, -1},
                                         LimitCase{"negative", -5, -1}),
                         [](const testing::TestParamInfo<LimitCase> &info) {
                             return std::string(info.param.label);
                         });

TEST_F(ConfigFixture, BatteryTextFollowsLanguage)
{
    VIdeverConfig config;
    // Switched after the config was built, which shows that the text is chosen when the error is
    // raised.
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    try {
        config.SetLowBatteryIs(91);
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Value must be between 5 and 90");
    }
}

class Clamps : public ConfigFixture, public testing::WithParamInterface<LimitCase>
{
};

TEST_P(Clamps, MonitorAndControlSend)
{
    VIdeverConfig config;
    config.SetSecondsMonitor(GetParam().value);
    config.SetControlSendTimeSec(qint16(GetParam().value));
    // The two setters differ below 3: the monitor replaces only zero and negatives with 3, while
    // the send time has 3 as its minimum. So 2 stays 2 here but becomes 3 below, and -7 becomes 3
    // in both.
    EXPECT_EQ(config.SecondsMonitor(), GetParam().value <= 0 ? 3 : GetParam().value);
    EXPECT_EQ(config.ControlSendTimeSec(), GetParam().value < 3 ? 3 : GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, Clamps,
                         testing::Values(LimitCase{"zero", 0, 0}, LimitCase{"negative", -7, 0},
                                         LimitCase{"one", 1, 0}, LimitCase{"two", 2, 0},
                                         LimitCase{"three", 3, 0}, LimitCase{"ten", 10, 0}),
                         [](const testing::TestParamInfo<LimitCase> &info) {
                             return std::string(info.param.label);
                         });

} // namespace
