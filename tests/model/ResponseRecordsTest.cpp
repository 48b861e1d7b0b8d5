// The single-answer records and the group lists, each from a small fixture of the page's answers.
#include "ResponseRecords.h"

#include "LogCapture.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// One row of the table: an answer text, the check of the record built from it, and what the
// building must leave in the log.
struct RecordCase
{
    const char *name;
    const char *text;
    const char *logKind; // formatted copy expected under this kind; "" for none
    // Builds the record itself, since each row has its own type. It should build it once only,
    // because Row accepts exactly one log entry for a row that logs.
    std::function<void(const QString &text)> buildAndCheck;
};

// GoogleTest finds this overload by argument type and prints the row's name in messages; otherwise
// it would dump the raw bytes of the struct.
void PrintTo(const RecordCase &c, std::ostream *os)
{
    *os << c.name;
}

class Records : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(Records, Row)
{
    // Must stand before buildAndCheck, because the log entry is written while the record is being
    // built.
    LogCapture log;
    const RecordCase &c = GetParam();
    c.buildAndCheck(QString::fromUtf8(c.text));
    const auto all = log.entries();
    // An empty logKind is a check too: the row then demands that nothing at all was logged, as for
    // a text that does not parse or a profile picture.
    if (*c.logKind) {
        // Stops here when the count is wrong, since the lines below index the first entry.
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].kind, c.logKind);
        // Error entries are exempt from the line-break check, which is meant for the formatted
        // copy of a good answer.
        if (!QString(c.logKind).startsWith("ERROR")) {
            EXPECT_TRUE(all[0].text.contains('\n')) << "formatted with line breaks";
        }
    } else {
        EXPECT_TRUE(all.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Records,
    ::testing::Values(
        RecordCase{"Battery", R"({"result":85})", "TResponseBattery",
                   [](const QString &t) { EXPECT_EQ(TResponseBattery(t).Result, "85"); }},
        RecordCase{"MyNumberCutAtAt", R"({"result":"5511999998888@c.us"})", "TResponseMyNumber",
                   [](const QString &t) { EXPECT_EQ(TResponseMyNumber(t).Result, "5511999998888"); }},
        RecordCase{"MyNumberWithoutAtIsEmpty", R"({"result":"5511999998888"})", "TResponseMyNumber",
                   [](const QString &t) { EXPECT_EQ(TResponseMyNumber(t).Result, ""); }},
        RecordCase{"IsDelivered", R"({"result":"delivered"})", "TResponseIsDelivered",
                   [](const QString &t) { EXPECT_EQ(TResponseIsDelivered(t).Result, "delivered"); }},
        RecordCase{"CheckIsValidNumber", R"({"result":true,"number":"5511999998888"})",
                   "TResponseCheckIsValidNumber",
                   [](const QString &t) {
                       // Kept in a variable so that both fields come from one record; building a
                       // second one would add a second log entry and fail Row.
                       const TResponseCheckIsValidNumber r(t);
                       EXPECT_TRUE(r.Result);
                       EXPECT_EQ(r.Number, "5511999998888");
                   }},
        RecordCase{"CheckIsConnected", R"({"result":true})", "TResponseCheckIsConnected",
                   [](const QString &t) { EXPECT_TRUE(TResponseCheckIsConnected(t).Result); }},
        RecordCase{"OnChangeConnectLost", R"({"result":false})", "TOnChangeConnect",
                   [](const QString &t) { EXPECT_FALSE(TOnChangeConnect(t).Result); }},
        RecordCase{"ProfilePicPng", R"({"result":"data:image/png;base64,iVBORw0KGgo="})", "",
                   [](const QString &t) {
                       const TResponseGetProfilePicThumb r(t);
                       // The payload starts after the comma. The JPEG row below has a prefix of 23
                       // characters against 22 here, so a cut of fixed length would leave
                       // ",/9j/4AAQ" there.
                       EXPECT_EQ(r.Base64, "iVBORw0KGgo=");
                       // The JSON text is not kept for this record, which fits the empty logKind
                       // of its rows.
                       EXPECT_TRUE(r.JsonString().isEmpty());
                   }},
        RecordCase{"ProfilePicJpegKeepsWholePayload", R"({"result":"data:image/jpeg;base64,/9j/4AAQ"})", "",
                   [](const QString &t) { EXPECT_EQ(TResponseGetProfilePicThumb(t).Base64, "/9j/4AAQ"); }},
        RecordCase{"ProfilePicWithoutUri", R"({"result":"x"})", "",
                   [](const QString &t) { EXPECT_EQ(TResponseGetProfilePicThumb(t).Base64, ""); }},
        RecordCase{"StatusMessage", R"({"id":"5511@c.us","status":"Available"})", "TResponseStatusMessage",
                   [](const QString &t) {
                       const TResponseStatusMessage r(t);
                       EXPECT_EQ(r.id, "5511@c.us");
                       EXPECT_EQ(r.status, "Available");
                   }},
        RecordCase{"ReturnCheckNumber", R"({"id":"5511@c.us","valid":true})", "TReturnCheckNumber",
                   [](const QString &t) {
                       const TReturnCheckNumber r(t);
                       EXPECT_EQ(r.id, "5511@c.us");
                       EXPECT_TRUE(r.valid);
                   }},
        RecordCase{"IncomingCall", R"({"result":"5511999998888@c.us"})", "",
                   [](const QString &t) { EXPECT_EQ(TReturnIncomingCall(t).contact, "5511999998888@c.us"); }},
        RecordCase{"IncomingCallWithoutResult", R"({"caller":"x"})", "",
                   [](const QString &t) { EXPECT_EQ(TReturnIncomingCall(t).contact, ""); }},
        RecordCase{"IncomingCallNotJson", R"(result: "x")", "",
                   [](const QString &t) { EXPECT_EQ(TReturnIncomingCall(t).contact, ""); }},
        RecordCase{"GetMe",
                   R"({"battery":87,"locate":"pt-BR","lc":"BR","serverToken":"1@abc","plugged":true,)"
                   R"("pushname":"Loja","lg":"pt","me":"5511@c.us","phone":{"device_manufacturer":"Acme",)"
                   R"("device_model":"X1","os_build_number":"b1","os_version":"13","mnc":"05","mcc":"724",)"
                   R"("wa_version":"2.23.1"},"status":{"id":"5511@c.us","status":"Busy"}})",
                   "TGetMeClass",
                   [](const QString &t) {
                       const TGetMeClass r(t);
                       EXPECT_EQ(r.battery, 87);
                       EXPECT_TRUE(r.plugged);
                       EXPECT_EQ(r.pushname, "Loja");
                       EXPECT_EQ(r.me, "5511@c.us");
                       // Inside a lambda, ASSERT_NE leaves only the lambda. It guards the pointer
                       // reads below, and Row still goes on to check the log.
                       ASSERT_NE(r.phone, nullptr);
                       EXPECT_EQ(r.phone->mcc, "724");
                       EXPECT_EQ(r.phone->wa_version, "2.23.1");
                       ASSERT_NE(r.status, nullptr);
                       EXPECT_EQ(r.status->status, "Busy");
                   }},
        RecordCase{"GetMeWithoutPhoneStillHasOne", R"({"pushname":"Loja","phone":null})", "TGetMeClass",
                   [](const QString &t) {
                       const TGetMeClass r(t);
                       // A null phone and an absent status both still give objects with empty
                       // fields, so code that reads r.phone->mcc needs no null check after such an
                       // answer.
                       ASSERT_NE(r.phone, nullptr);
                       EXPECT_EQ(r.phone->mcc, "");
                       ASSERT_NE(r.status, nullptr);
                   }},
        RecordCase{"GetMeNotJsonStillHasPhone", "{", "",
                   [](const QString &t) {
                       const TGetMeClass r(t);
                       // Even when parsing fails at once, on a lone brace, the nested objects
                       // exist. They therefore cannot depend on the text having been read.
                       EXPECT_NE(r.phone, nullptr);
                       EXPECT_NE(r.status, nullptr);
                   }},
        RecordCase{"AllGroupContacts", R"({"result":"a@c.us,b@c.us"})", "TClassAllGroupContacts",
                   [](const QString &t) { EXPECT_EQ(TClassAllGroupContacts(t).result, "a@c.us,b@c.us"); }},
        RecordCase{"AllGroupContactsArrayFails", R"({"result":["a"]})", "ERROR TClassAllGroupContacts",
                   [](const QString &t) { EXPECT_EQ(TClassAllGroupContacts(t).result, ""); }},
        RecordCase{"AllGroups", R"({"result":["1@g.us","2@g.us"]})", "TRetornoAllGroups",
                   [](const QString &t) {
                       // The numbers come out in the order of the answer, one list entry for each
                       // array element.
                       EXPECT_EQ(TRetornoAllGroups(t).Numbers(), QStringList({"1@g.us", "2@g.us"}));
                   }},
        RecordCase{"AllGroupsSpacedText", R"({ "result" : [ "1@g.us" , "2@g.us" ] })", "TRetornoAllGroups",
                   [](const QString &t) {
                       // Same list as in the row above: blanks between the JSON tokens must not
                       // end up in the numbers or split them differently.
                       EXPECT_EQ(TRetornoAllGroups(t).Numbers(), QStringList({"1@g.us", "2@g.us"}));
                   }},
        RecordCase{"AllGroupsEmpty", R"({"result":[]})", "TRetornoAllGroups",
                   [](const QString &t) { EXPECT_TRUE(TRetornoAllGroups(t).Numbers().isEmpty()); }},
        RecordCase{"AllGroupsNotJson", R"({"result":["1@g.us")", "",
                   [](const QString &t) { EXPECT_TRUE(TRetornoAllGroups(t).Numbers().isEmpty()); }},
        RecordCase{
            "GroupAdminsInnerArraysFlatten", R"({"result":[["a@c.us"],["b@c.us","c@c.us"]]})",
            "TRetornoAllGroupAdmins",
            [](const QString &t) {
                // Inner arrays of one and two numbers become one list of three in reading order,
                // so the list no longer tells which group an admin belongs to.
                EXPECT_EQ(TRetornoAllGroupAdmins(t).Numbers(), QStringList({"a@c.us", "b@c.us", "c@c.us"}));
            }}),
    [](const auto &info) { return std::string(info.param.name); });

// Calls the mapping without the constructor. The constructor turns a wrong shape into an ERROR log
// entry and an empty result, as the row AllGroupContactsArrayFails shows, whereas the mapping
// itself throws and leaves the handling to its caller.
TEST(AllGroupContactsFromJson, MappingAloneWithItsErrors)
{
    // No text and a JSON null both mean no object, which is a null pointer and not an error.
    EXPECT_EQ(TClassAllGroupContacts::FromJsonString(""), nullptr);
    EXPECT_EQ(TClassAllGroupContacts::FromJsonString("null"), nullptr);
    // Valid JSON of the wrong kind and JSON that is cut short end in the same exception type, so a
    // caller needs one handler for both.
    EXPECT_THROW(TClassAllGroupContacts::FromJsonString("[1]"), std::runtime_error);
    EXPECT_THROW(TClassAllGroupContacts::FromJsonString("{"), std::runtime_error);
    const auto r = TClassAllGroupContacts::FromJsonString(R"({"result":"x"})");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->result, "x");
    // The output is compact, without the line breaks of the copy that goes to the log.
    EXPECT_EQ(r->ToJsonString(), R"({"result":"x"})");
}

} // namespace
