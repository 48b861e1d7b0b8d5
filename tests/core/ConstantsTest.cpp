/*
 * Checks four helpers that do not depend on each other: the version comparison, the replacement of
 * tags in script text, the data URI prefix chosen by file extension, and the wait that keeps
 * events running. The first three are plain functions tested by tables. The wait needs a Qt
 * application object in the process, because it is checked through a timer and a queued call.
 */
#include "BridgeConstants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct VersionCase
{
    const char *label;
    // The lowest acceptable version. It is the first argument, so swapping it with the actual one
    // turns the meaning of the check around.
    QString required;
    QString actual;
    bool expected;
};

class Versions : public testing::TestWithParam<VersionCase>
{
};

TEST_P(Versions, Compare)
{
    EXPECT_EQ(IsVersionAtLeast(GetParam().required, GetParam().actual), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Versions,
    testing::Values(VersionCase{"same", "4.0.2.0", "4.0.2.0", true},
                    // Parts are whole numbers: 10 is above 2.
                    VersionCase{"tenAboveTwo", "4.0.2.0", "4.0.10.0", true},
                    VersionCase{"twoBelowTen", "4.0.10.0", "4.0.2.0", false},
                    VersionCase{"shortAboveLong", "4.0.2.0", "4.1", true},
                    VersionCase{"missingPartsAreZero", "4.0.2", "4.0.2.0", true},
                    VersionCase{"missingPartsAreZeroBack", "4.0.2.0", "4.0.2", true},
                    VersionCase{"extraPartAbove", "4.0.2", "4.0.2.1", true},
                    VersionCase{"extraPartNeeded", "4.0.2.1", "4.0.2", false},
                    VersionCase{"commas", "4,0,2,0", "4.0.2.0", true},
                    VersionCase{"commasActual", "4.0.3", "4,0,2,9", false},
                    VersionCase{"leadingZeros", "4.0.02", "4.0.2", true},
                    VersionCase{"bothEmpty", "", "", true}, VersionCase{"emptyActual", "1.0", "", false},
                    VersionCase{"emptyRequired", "", "0.0.1", true},
                    VersionCase{"unreadablePartIsZero", "4.x.2", "4.0.2", true},
                    VersionCase{"unreadableActual", "1", "abc", false},
                    VersionCase{"blanksAroundParts", " 4 . 1 ", "4.1", true},
                    VersionCase{"hugePartsNoOverflow", "99999999999999999999999999.1",
                                "99999999999999999999999999.2", true},
                    VersionCase{"hugeBelowHuger", "999999999999999999999", "1000000000000000000000", true},
                    VersionCase{"manyParts", QString(QStringLiteral("1.").repeated(5000)) + "2",
                                QString(QStringLiteral("1.").repeated(5000)) + "1", false}),
    [](const testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.label); });

struct TagCase
{
    const char *label;
    QString script;
    QString tag;
    QString value;
    QString expected;
};

class Tags : public testing::TestWithParam<TagCase>
{
};

TEST_P(Tags, Replace)
{
    QString script = GetParam().script;
    // Filled beforehand to tell "not written" from "written with the same text".
    QString second = QStringLiteral("untouched");
    ReplaceTag(script, GetParam().tag, GetParam().value, &second);
    EXPECT_EQ(script, GetParam().expected);
    // An empty tag leaves the second string alone. With any other tag it receives the full result,
    // even when the tag did not occur and the script stayed as it was.
    if (GetParam().tag.isEmpty())
        EXPECT_EQ(second, QStringLiteral("untouched"));
    else
        EXPECT_EQ(second, GetParam().expected);
}

// A tag given without angle brackets is searched with them, so a bare #MSG_PHONE# in the script
// stays. In "valueFormsTagWithText" the value "<" and the remaining "#A#>" form a new tag, which
// must be left in place because the search goes on behind the inserted value. The Kelvin sign
// folds to "k" under Unicode rules but not under the ASCII ones used here. "$1" and "\0" go in as
// plain text, not as references to a match.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tags,
    testing::Values(TagCase{"bracketsAddedCaseIgnored", "f(<#MSG_PHONE#>, <#msg_phone#>, #MSG_PHONE#)",
                            "#MSG_PHONE#", "\"5511\"", "f(\"5511\", \"5511\", #MSG_PHONE#)"},
                    TagCase{"withBrackets", "a<#X#>b<#x#>", "<#X#>", "1", "a1b1"},
                    TagCase{"emptyTagDoesNothing", "a<>b", "", "1", "a<>b"},
                    // One pass: a value carrying the tag is not replaced again, nor one carrying another tag.
                    TagCase{"valueNotRescanned", "<#A#>+<#A#>", "#A#", "<#A#><#a#>", "<#A#><#a#>+<#A#><#a#>"},
                    TagCase{"valueFormsTagWithText", "<#A#>#A#>", "#A#", "<", "<#A#>"},
                    TagCase{"noOccurrence", "abc", "#A#", "x", "abc"},
                    TagCase{"asciiFoldingOnly", QString::fromUtf8("<#\xE2\x84\xAA#>"), "#k#", "x",
                            QString::fromUtf8("<#\xE2\x84\xAA#>")},
                    TagCase{"valueWithDollarAndBackslash", "<#V#>", "#V#", "$1\\0", "$1\\0"}),
    [](const testing::TestParamInfo<TagCase> &info) { return std::string(info.param.label); });

struct UriCase
{
    const char *label;
    QString fileName;
    QString expected;
};

class DataUri : public testing::TestWithParam<UriCase>
{
};

TEST_P(DataUri, Prefix)
{
    EXPECT_EQ(DataUriPrefix(GetParam().fileName), GetParam().expected);
}

// The extension is taken from the file name alone, so a dot in a folder name does not count. It is
// put in lower case and cut to 50 characters, as the row with 60 shows. An extension with no known
// group, and an empty one, fall to "application", and so does mp4.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataUri,
    testing::Values(UriCase{"jpgUpper", "C:\\pics\\photo.JPG", "data:image/jpg;base64,"},
                    UriCase{"mp4", "clip.MP4", "data:application/mp4;base64,"},
                    UriCase{"mp3", "a.mp3", "data:audio/mp3;base64,"},
                    UriCase{"ogg", "a.ogg", "data:audio/ogg;base64,"},
                    UriCase{"avi", "a.avi", "data:video/avi;base64,"},
                    UriCase{"mpeg", "a.mpeg", "data:video/mpeg;base64,"},
                    UriCase{"pdf", "doc.pdf", "data:application/pdf;base64,"},
                    UriCase{"noExtension", "README", "data:application/;base64,"},
                    UriCase{"dotInFolderOnly", "/tmp/a.b/README", "data:application/;base64,"},
                    // The documented substring match: "jpe" lies within "jpeg", "p3" within "mp3".
                    UriCase{"jpeSubstring", "x.jpe", "data:image/jpe;base64,"},
                    UriCase{"audioSubstring", "x.p3", "data:audio/p3;base64,"},
                    UriCase{"png", "x.png", "data:image/png;base64,"},
                    UriCase{"trailingDot", "x.", "data:application/;base64,"},
                    UriCase{"longExtensionCut", QStringLiteral("x.") + QString(60, u'Q'),
                            QStringLiteral("data:application/") + QString(50, u'q') +
                                QStringLiteral(";base64,")}),
    [](const testing::TestParamInfo<UriCase> &info) { return std::string(info.param.label); });

TEST(DelayPump, TimerFiresDuringTheWaitAndWaitLastsLongEnough)
{
    bool fired = false;
    // The timer is due well within the 150 ms and can only fire if the wait processes events. A
    // plain sleep would pass the time check but leave the flag false.
    QTimer::singleShot(20, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    DelayPump(150);
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_TRUE(fired);
}

TEST(DelayPump, ZeroStillProcessesEvents)
{
    bool ran = false;
    // The queued connection puts the call into the event queue. A direct one would run at once and
    // prove nothing about DelayPump.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    DelayPump(0);
    EXPECT_TRUE(ran);
}

} // namespace
