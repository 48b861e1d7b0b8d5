// The mapping rules, one row each, on a record holding every kind of field.
#include "ChatRecords.h"
#include "LogCapture.h"
#include "TClassPadrao.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Has one field for each kind of target the mapping knows in these tests: text, integer, number,
// Boolean, text list, record and record list. A new kind of field needs a member, a line in
// Fields() and rows below.
class Probe : public TClassPadrao
{
public:
    // Used when the mapping itself creates the object. It leaves `rec` null, unlike the
    // constructor from text.
    Probe() = default;
    // Built directly, `rec` is made beforehand, as some records do.
    explicit Probe(const QString &text) : rec(std::make_unique<TParticipantsClass>())
    {
        // Runs after `rec` has been made, so the mapping meets an existing record. The last
        // argument is the name under which the log entries appear: "Probe" and "ERROR Probe".
        BuildFrom(text, Fields(), QStringLiteral("Probe"));
    }
    QString text;
    // The initial values matter: a skipped member leaves its field as it was, and the rows check
    // for exactly these values.
    int integer = 0;
    double number = 0;
    bool flag = false;
    QStringList list;
    std::unique_ptr<TParticipantsClass> rec;
    std::vector<std::unique_ptr<TParticipantsClass>> recs;
    // Rows place this member behind the one under test. If it is filled, the mapping went on; if
    // it is empty, the mapping stopped.
    QString after;

    static const FieldTable &Fields()
    {
        // The parent table brings in the inherited "name" field, which the row NameFillsTheKind
        // relies on.
        static const FieldTable t("Probe",
                                  {field<&Probe::text>("text"), field<&Probe::integer>("integer"),
                                   field<&Probe::number>("number"), field<&Probe::flag>("flag"),
                                   field<&Probe::list>("list"), field<&Probe::rec>("rec"),
                                   field<&Probe::recs>("recs"), field<&Probe::after>("after")},
                                  &TClassPadrao::Fields());
        return t;
    }
    // Gives code that holds only a base reference the table of the actual record.
    const FieldTable &Table() const override { return Fields(); }
};

// Dereferences without a null test, so it relies on the mapping leaving no empty slot for an
// element it skipped.
QStringList ids(const Probe &p)
{
    QStringList out;
    for (const auto &r : p.recs)
        out << r->id;
    return out;
}

// One JSON text and its outcome. `problems` and `mapped` are independent: a skipped field gives a
// problem but the record still counts as mapped, and invalid JSON is not mapped yet reports no
// problem.
struct RuleCase
{
    const char *name;
    const char *json;
    int problems; // lines of the "ERROR Probe" entry
    bool mapped;  // JsonString set
    // The checks return void, as the ASSERT macros require. A failed ASSERT leaves only this
    // function, so the common expectations in Row still run.
    std::function<void(const Probe &)> check;
};

// Makes GoogleTest print the row's name in failures, not the bytes of the struct.
void PrintTo(const RuleCase &c, std::ostream *os)
{
    *os << c.name;
}

class MappingRules : public ::testing::TestWithParam<RuleCase>
{
};

// Runs the row's own check first, then the rules common to all rows: the text is kept only if the
// mapping reached its end, and problems are gathered in a single entry.
TEST_P(MappingRules, Row)
{
    LogCapture log;
    const RuleCase &c = GetParam();
    const QString text = QString::fromUtf8(c.json);
    const Probe p(text);
    c.check(p);
    EXPECT_EQ(p.JsonString(), c.mapped ? text : QString());
    const auto errors = log.entriesOfKind("ERROR Probe");
    EXPECT_LE(errors.size(), 1u) << "one entry per record";
    // Counts lines because one entry holds one line per problem; with no entry at all the count is
    // 0.
    EXPECT_EQ(log.linesOfKind("ERROR Probe"), c.problems);
    EXPECT_EQ(log.entriesOfKind("Probe").size(), c.mapped ? 1u : 0u) << "formatted copy";
}

// At namespace scope so that the lambdas of the rows can use it without a capture.
const QString kFffd = QString(QChar(0xFFFD));

// Empty strings and empty arrays are removed before the mapping, and then the first member whose
// name matches, ignoring case, takes the field, even if its value has to be skipped. So
// {"text":"","text":"b"} gives "b", but {"text":{"x":1},"text":"b"} gives an empty text. Numbers
// going into a text field keep their spelling, such as 85.50 or -1E3.
INSTANTIATE_TEST_SUITE_P(
    Rows, MappingRules,
    ::testing::Values(
        RuleCase {"CaseIgnored", R"({"TEXT":"a","Flag":true})", 0, true,
                  [](const Probe &p) {
                      EXPECT_EQ(p.text, "a");
                      EXPECT_TRUE(p.flag);
                  }},
        RuleCase {"FirstMemberWins", R"({"text":"a","Text":"b"})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, "a"); }},
        RuleCase {"FirstSkippedMemberStillWins", R"({"text":{"x":1},"text":"b"})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, ""); }},
        RuleCase {"EmptyStringRemovedFirst", R"({"text":"","text":"b"})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, "b"); }},
        RuleCase {"EmptyArrayRemovedEvenForScalar", R"({"text":[],"after":"z"})", 0, true,
                  [](const Probe &p) {
                      // An array in a scalar field would normally stop the mapping. This one is
                      // empty and already removed, so the next member is still read.
                      EXPECT_EQ(p.text, "");
                      EXPECT_EQ(p.after, "z");
                  }},
        RuleCase {"IntegerIntoTextAsWritten", R"({"text":85})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, "85"); }},
        RuleCase {"FractionIntoTextAsWritten", R"({"text":85.50})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, "85.50"); }},
        RuleCase {"ExponentIntoTextAsWritten", R"({"text":-1E3})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, "-1E3"); }},
        RuleCase {"NumberBeyond64BitsIntoText", R"({"text":123456789012345678901234567890})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, "123456789012345678901234567890"); }},
        RuleCase {"BooleanIntoText", R"({"text":false})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, "false"); }},
        RuleCase {"NumbersIntoNumberFields", R"({"integer":85.0,"number":1.5e2})", 0, true,
                  [](const Probe &p) {
                      // 85.0 is accepted as an integer because its fraction is zero, and 1.5e2 is
                      // read as 150.
                      EXPECT_EQ(p.integer, 85);
                      EXPECT_DOUBLE_EQ(p.number, 150.0);
                  }},
        RuleCase {"IntegerOutOfRangeSkipped", R"({"integer":99999999999,"number":123456789012345678901234567890})",
                  1, true,
                  [](const Probe &p) {
                      // 99999999999 is above the 32-bit limit of 2147483647, so the field is
                      // skipped and not wrapped or clamped: that is the one problem. The 30-digit
                      // number fits a double, rounded to its precision.
                      EXPECT_EQ(p.integer, 0);
                      EXPECT_DOUBLE_EQ(p.number, 1.2345678901234568e29);
                  }},
        RuleCase {"MismatchSkippedMappingGoesOn", R"({"flag":"yes","integer":"5","after":"z"})", 2, true,
                  [](const Probe &p) {
                      // Texts are not converted to other types, not even "5" to an integer. Each
                      // mismatch is one problem and only its own field is lost.
                      EXPECT_FALSE(p.flag);
                      EXPECT_EQ(p.integer, 0);
                      EXPECT_EQ(p.after, "z");
                  }},
        RuleCase {"ObjectIntoScalarSkippedSilently", R"({"integer":{"a":1},"after":"z"})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.after, "z"); }},
        RuleCase {"ArrayIntoScalarStopsTheMapping", R"({"text":"a","flag":[1],"after":"z"})", 1, false,
                  [](const Probe &p) {
                      // What was read before the array stays in the record. Everything behind it
                      // is missing, and so are the steps that follow a complete mapping, such as
                      // keeping the text.
                      EXPECT_EQ(p.text, "a");
                      EXPECT_EQ(p.after, "");
                      EXPECT_EQ(p.TypeHeader(), TTypeHeader::Th_None);
                  }},
        RuleCase {"NullResetsScalars", R"({"text":null,"flag":null,"after":"z"})", 0, true,
                  [](const Probe &p) {
                      EXPECT_EQ(p.text, "");
                      EXPECT_EQ(p.after, "z");
                  }},
        RuleCase {"NullOnMadeRecordLeavesAnEmptyOne", R"({"rec":null})", 0, true,
                  [](const Probe &p) {
                      // `rec` existed before the mapping; null must not leave a null pointer,
                      // because readers of a directly built record follow it without a test.
                      ASSERT_NE(p.rec, nullptr);
                      EXPECT_EQ(p.rec->id, "");
                  }},
        RuleCase {"NestedRecordReplacesMadeOne", R"({"rec":{"id":"x","ISADMIN":true}})", 0, true,
                  [](const Probe &p) {
                      // Values come from the nested object, whose names are matched without regard
                      // to case as well.
                      ASSERT_NE(p.rec, nullptr);
                      EXPECT_EQ(p.rec->id, "x");
                      EXPECT_TRUE(p.rec->isAdmin);
                      EXPECT_TRUE(p.rec->JsonString().isEmpty()) << "no construction steps for nested records";
                  }},
        RuleCase {"FailedNestedRecordFreedAndSkipped", R"({"rec":{"id":["x"]},"after":"z"})", 1, true,
                  [](const Probe &p) {
                      // The array stops the nested record only. The outer record reports the one
                      // problem, goes on to "after" and still counts as mapped.
                      ASSERT_NE(p.rec, nullptr);
                      EXPECT_EQ(p.rec->id, "");
                      EXPECT_EQ(p.after, "z");
                  }},
        RuleCase {"RecordListKeepsOrderSkipsBadElements",
                  R"({"recs":[{"id":"a"},{"id":["b"]},"c",null,{"id":"d","isAdmin":"no"}],"after":"z"})", 3, true,
                  [](const Probe &p) {
                      // The elements "b", "c" and null are dropped without a gap. "d" stays
                      // although its isAdmin is a text: a mismatch skips the field, not the
                      // element.
                      EXPECT_EQ(ids(p), QStringList({"a", "d"}));
                      EXPECT_EQ(p.after, "z");
                  }},
        RuleCase {"TextListConvertsScalars", R"({"list":["a",1.0,true,null,{"x":1}]})", 1, true,
                  [](const Probe &p) { EXPECT_EQ(p.list, QStringList({"a", "1.0", "true"})); }},
        RuleCase {"UnknownMembersIgnored", R"({"tcToken":"q","text":"a","jsonString":"x","typeHeader":3})", 0, true,
                  [](const Probe &p) {
                      // "jsonString" and "typeHeader" are no fields of the table, so a text cannot
                      // set the record's own state: the 3 has no effect.
                      EXPECT_EQ(p.text, "a");
                      EXPECT_EQ(p.TypeHeader(), TTypeHeader::Th_None);
                  }},
        RuleCase {"NameFillsTheKind", R"({"name":"getMe","text":"a"})", 0, true,
                  [](const Probe &p) {
                      // The kind follows from the name once the mapping is complete; it is never
                      // read from the text directly.
                      EXPECT_EQ(p.Name(), "getMe");
                      EXPECT_EQ(p.TypeHeader(), TTypeHeader::Th_GetMe);
                  }},
        RuleCase {"LoneSurrogatesBecomeReplacement", R"({"text":"a\ud83db\udc00","after":"\ud83d\ude00"})", 0, true,
                  [](const Probe &p) {
                      EXPECT_EQ(p.text, "a" + kFffd + "b" + kFffd);
                      EXPECT_EQ(p.after, QString::fromUtf8("\xF0\x9F\x98\x80"));
                  }},
        RuleCase {"EscapedBackslashIsNoEscape", R"({"text":"\\ud83d"})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, "\\ud83d"); }},
        RuleCase {"EmbeddedNulKept", R"({"text":"a\u0000b"})", 0, true,
                  [](const Probe &p) { EXPECT_EQ(p.text, QString::fromUtf8("a\0b", 3)); }},
        RuleCase {"ArrayTextIsAnError", R"([{"text":"a"}])", 1, false,
                  [](const Probe &p) { EXPECT_EQ(p.text, ""); }},
        RuleCase {"InvalidJsonSilent", R"({"text":"a",})", 0, false,
                  [](const Probe &p) { EXPECT_EQ(p.text, ""); }}),
    [](const auto &info) { return std::string(info.param.name); });

// The text is well-formed JSON, so the refusal is due to depth alone. Unlike invalid JSON, which
// is silent, it is logged.
TEST(MappingDepth, TenThousandLevelsAreRefusedWithOneEntry)
{
    LogCapture log;
    QString deep = QStringLiteral("{\"recs\":");
    for (int i = 0; i < 10000; ++i)
        deep += "[";
    for (int i = 0; i < 10000; ++i)
        deep += "]";
    deep += "}";
    const Probe p(deep);
    EXPECT_TRUE(p.JsonString().isEmpty());
    const auto errors = log.entriesOfKind("ERROR Probe");
    ASSERT_EQ(errors.size(), 1u);
    // The entry has to name the limit, so that a reader of the log can tell why the text was
    // refused.
    EXPECT_TRUE(errors[0].text.contains("512"));
}

// Each pair adds two levels, an object and an array. With pairs = 1 and inner "{}" the text is
// {"recs":[{}]}, three levels deep.
QString nestedRecs(int pairs, const char *inner)
{
    QString text;
    for (int i = 0; i < pairs; ++i)
        text += "{\"recs\":[";
    text += inner;
    for (int i = 0; i < pairs; ++i)
        text += "]}";
    return text;
}

// Pins the limit from both sides: 256 pairs make exactly 512 levels and map, and the extra "{}"
// inside makes 513 and is refused. The single error entry belongs to the second text.
TEST(MappingDepth, FiveHundredTwelveLevelsMapAndOneMoreIsRefused)
{
    LogCapture log;
    const Probe atLimit(nestedRecs(256, "")); // 256 objects + 256 arrays
    EXPECT_FALSE(atLimit.JsonString().isEmpty());
    const Probe beyond(nestedRecs(256, "{}"));
    EXPECT_TRUE(beyond.JsonString().isEmpty());
    EXPECT_EQ(log.entriesOfKind("ERROR Probe").size(), 1u);
}

TEST(MappingDepth, DeepRecordChainsMapWithoutRecursionLimits)
{
    // message -> chat -> messages -> message ...: 3 levels per step, 170 steps below the list.
    QString text = "{\"result\":[{\"messages\":[";
    // Keeps the text just under the limit: 4 levels open the list and its first chat, 168 steps
    // add 3 each, and the last message adds 1, which makes 509 of 512. One more step would reach
    // 512, two more would be refused.
    const int steps = 168;
    for (int i = 0; i < steps; ++i)
        text += "{\"id\":\"m\",\"chat\":{\"messages\":[";
    text += "{\"id\":\"last\"}";
    for (int i = 0; i < steps; ++i)
        text += "]}}";
    text += "]}]}";
    TClassPadrao::SetConstructionPumpMs(0);
    const TChatList list(text);
    // Restored before the assertion, since a failed ASSERT leaves the test at once and later tests
    // would run with the wait switched off.
    TClassPadrao::SetConstructionPumpMs(10);
    ASSERT_FALSE(list.JsonString().isEmpty());
    // Borrowed from the list, which owns the whole chain and must outlive the walk.
    const TMessagesClass *m = list.Result().at(0)->messages.at(0).get();
    int depth = 0;
    // The innermost message has no "chat" member, so its pointer is null and ends the loop. The
    // count then equals the steps written, which proves that no level was lost.
    while (m->chat) {
        m = m->chat->messages.at(0).get();
        ++depth;
    }
    EXPECT_EQ(depth, steps);
    EXPECT_EQ(m->id, "last");
}

// Only the first letter is lowered, so the field ID is written as "iD". Reading ignores case, so
// "id" still fills it. Fields absent from the input are written as empty texts, not left out.
TEST(RecordToJson, NamesFollowTheFieldsWithALowerCaseFirstLetter)
{
    TButtonsClass b(QStringLiteral(R"({"id":"1","displayText":"Yes"})"));
    const QString json = b.ToJsonString();
    EXPECT_EQ(json, R"({"name":"","iD":"1","displayText":"Yes","subtype":"","selectionId":""})");
}

} // namespace
