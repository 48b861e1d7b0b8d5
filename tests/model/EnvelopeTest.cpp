// The console envelope: one line with "name" and "result".
#include "LogCapture.h"
#include "TResponseConsoleMessage.h"

#include <gtest/gtest.h>

namespace {

// One console line and what the envelope must look like after reading it. errorEntries counts log
// entries, not the problems listed inside them.
struct EnvelopeCase
{
    const char *name;
    const char *line;
    bool keepsLine; // JsonString is the line
    const char *expectedName;
    TTypeHeader header;
    const char *result;
    int errorEntries;
};

// GoogleTest finds this by argument lookup and prints the row's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const EnvelopeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Envelope : public ::testing::TestWithParam<EnvelopeCase>
{
};

// The log is captured before the envelope is built, because problems are written during
// construction. A line that is not kept must leave JsonString empty.
TEST_P(Envelope, Row)
{
    LogCapture log;
    const EnvelopeCase &c = GetParam();
    const QString line = QString::fromUtf8(c.line);
    const TResponseConsoleMessage e(line);
    EXPECT_EQ(e.JsonString(), c.keepsLine ? line : QString());
    EXPECT_EQ(e.Name(), QString::fromUtf8(c.expectedName));
    EXPECT_EQ(e.TypeHeader(), c.header);
    EXPECT_EQ(e.Result, QString::fromUtf8(c.result));
    EXPECT_EQ(int(log.entriesOfKind("ERROR TResponseConsoleMessage").size()), c.errorEntries);
    EXPECT_TRUE(log.entriesOfKind("TResponseConsoleMessage").empty()) << "no formatted copy of an envelope";
}

// A result given as text arrives unescaped; an object is skipped silently, a number is converted
// but logged. An empty array is dropped before the mapping, so it causes no error, while ["a"]
// stops it: the name is already read, but the kind stays Th_None. Row names become part of the
// test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Rows, Envelope,
    ::testing::Values(
        EnvelopeCase{"EmptyListText", R"({"result":[]})", true, "", TTypeHeader::Th_None, "", 0},
        EnvelopeCase{"UnreadMessages", R"({"name":"getUnreadMessages","result":"{\"result\":[]}"})", true,
                     "getUnreadMessages", TTypeHeader::Th_GetUnreadMessages, R"({"result":[]})", 0},
        EnvelopeCase{"ResultObjectKeepsKind",
                     R"({"name":"getQrCode","result":{"AQrCode":"data:image/png;base64,"}})", true,
                     "getQrCode", TTypeHeader::Th_GetQrCodeForm, "", 0},
        EnvelopeCase{"NotJson", "getAllChats:{", false, "", TTypeHeader::Th_None, "", 0},
        EnvelopeCase{"TrailingGarbage", R"({"name":"getMe"} x)", false, "", TTypeHeader::Th_None, "", 0},
        EnvelopeCase{"NumberResultKeptAndLogged", R"({"name":"getBatteryLevel","result":85})", true,
                     "getBatteryLevel", TTypeHeader::Th_GetBatteryLevel, "85", 1},
        EnvelopeCase{"NullResultLogged", R"({"name":"getMe","result":null})", true, "getMe",
                     TTypeHeader::Th_GetMe, "", 1},
        EnvelopeCase{"ArrayResultStopsAndLogs", R"({"name":"getMe","result":["a"]})", false, "getMe",
                     TTypeHeader::Th_None, "", 1},
        EnvelopeCase{"NameNotTextSkipped", R"({"name":{"x":1},"result":"r"})", true, "", TTypeHeader::Th_None,
                     "r", 0},
        EnvelopeCase{"UnicodeKept", "{\"name\":\"getMe\",\"result\":\"ol\xC3\xA1 \\ud83d\"}", true, "getMe",
                     TTypeHeader::Th_GetMe, "ol\xC3\xA1 \xEF\xBF\xBD", 0},
        EnvelopeCase{"ArrayLine", R"([1,2])", false, "", TTypeHeader::Th_None, "", 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The line is valid JSON, only nested 10001 deep. It is refused before any field is mapped, so
// even the name that precedes the brackets stays empty.
TEST(EnvelopeBadInput, DeepNestingGivesAnEmptyEnvelopeAndOneEntry)
{
    LogCapture log;
    QString line = QStringLiteral("{\"name\":\"getMe\",\"result\":");
    line += QString(10000, u'[') + QString(10000, u']') + u'}';
    const TResponseConsoleMessage e(line);
    EXPECT_TRUE(e.JsonString().isEmpty());
    EXPECT_TRUE(e.Name().isEmpty());
    EXPECT_EQ(log.entriesOfKind("ERROR TResponseConsoleMessage").size(), 1u);
}

// Uses a line that does log an error when logging is on. LogCapture cannot serve here because it
// switches logging on; this sets the folder but leaves logging inactive.
TEST(EnvelopeBadInput, LoggingOffWritesNothing)
{
    TempDir dir;
    GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
    GlobalCEFApp->SetLogConsole(dir.path() + "/log/");
    const TResponseConsoleMessage e(QStringLiteral(R"({"name":"getMe","result":["a"]})"));
    EXPECT_TRUE(QDir(dir.path() + "/log/").entryList(QDir::Files).isEmpty());
    // Ends the configuration while its temporary folder still exists, and keeps it from leaking
    // into the next test.
    GlobalCEFApp.reset();
}

} // namespace
