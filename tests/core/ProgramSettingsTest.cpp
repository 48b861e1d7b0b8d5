// The tests-only time scale of the send loop's waits: only a percentage from 1 to 100 shortens them;
// anything else keeps the documented lengths.
#include "ProgramSettings.h"
#include "IniFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(ProgramSettings, TimeScaleIsAPercentageOrTheRealLength)
{
    EXPECT_EQ(ProgramSettings::load(TempDir().path()).timeScalePercent, 100) << "no file";
    for (const auto &[stored, expected] : std::initializer_list<std::pair<const char *, int>> {
             {"25", 25}, {"1", 1}, {"100", 100}, {"0", 100}, {"101", 100}, {"-5", 100}, {"quarter", 100}}) {
        TempDir dir;
        platform::IniFile(dir.file("Settings.ini").toStdString()).writeString("Dovrelay", "TestTimeScalePercent", stored);
        EXPECT_EQ(ProgramSettings::load(dir.path()).timeScalePercent, expected) << stored;
    }
}
