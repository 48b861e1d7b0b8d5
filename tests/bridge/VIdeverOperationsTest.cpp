// Every outbound operation on the real page: the bridge function called, the arguments exactly as
// the page decoded them, and the answer routed to the right event. Hostile texts stay text.
#include "BridgeScripts.h"
#include "BridgeWorld.h"
#include "ChatRecords.h"
#include "ResponseRecords.h"
#include "TFrmConsole.h"
#include "TextRules.h"
#include "VIdeverConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A complete id with its @c.us ending; Send reports the bare digits as an invalid number, as a row
// of ArgumentErrors shows.
const QString kNum = QStringLiteral("5511987650010@c.us");
// A group of the simulated store, learnt at the start of the suite; rows write "GROUP" for it.
QString kGroup = QStringLiteral("GROUP");

// Puts the real group id into a row's expected arguments. Those are built when the tests are
// registered, before SetUpTestSuite has learnt the id, so kGroup gives "GROUP" there. The row's
// lambda reads kGroup later, when it is called, and gets the real id.
QJsonValue withGroup(const QJsonValue &v, const QString &group)
{
    // Only a string that is exactly "GROUP" is replaced; a longer text containing it stays.
    if (v.isString())
        return v.toString() == "GROUP" ? QJsonValue(group) : v;
    // Goes down into nested arrays: ["GROUP", "Lunch?"] becomes [id, "Lunch?"]. Objects fall
    // through to the last return unchanged, so a "GROUP" inside one would not be replaced.
    if (v.isArray()) {
        QJsonArray out;
        for (const auto &e : v.toArray())
            out.append(withGroup(e, group));
        return out;
    }
    return v;
}

// One logged-in component for the whole table; every event it raises is noted by name.
class Operations : public testing::Test
{
protected:
    // GoogleTest runs this once for each suite built on the fixture, so OperationTable,
    // ArgumentErrors and HostileTexts log in for themselves and reuse the same static pointers one
    // after another. The handlers come before the login, so answers that arrive during it are
    // noted as well; SetUp clears them.
    static void SetUpTestSuite()
    {
        BridgeWorld::get();
        // release() hands ownership to the static pointer; TearDownTestSuite deletes it.
        s_bridge = makeBridge().release();
        s_rec = new BridgeRecorder(*s_bridge);
        VIdever *b = s_bridge;
        // Makes a handler that notes a bare event name. It takes no arguments, which Qt accepts
        // for a signal that has some, and it holds its own copy of the name because it outlives
        // this call.
        auto note = [](const QString &name) { return [name] { s_events << name; }; };
        QObject::connect(b, &VIdever::OnGetCheckIsValidNumber, b, [](QObject *, const QString &n, bool v) {
            s_events << QStringLiteral("OnGetCheckIsValidNumber:%1:%2").arg(n, v ? "true" : "false");
        });
        QObject::connect(b, &VIdever::OnNewGetNumber, b, [](const TReturnCheckNumber *r) {
            // A null record leaves nothing after the colon, so it cannot match a row that expects
            // the number.
            s_events << QStringLiteral("OnNewGetNumber:") + (r ? r->id : QString());
        });
        QObject::connect(b, &VIdever::OnGetMe, b,
                         [](const TGetMeClass *r) { s_events << (r ? "OnGetMe" : "OnGetMe:null"); });
        QObject::connect(b, &VIdever::OnGetStatusMessage, b, [](const TResponseStatusMessage *r) {
            s_events << QStringLiteral("OnGetStatusMessage:") + (r ? r->id : QString());
        });
        QObject::connect(b, &VIdever::OnIsConnected, b, [](QObject *, bool c) {
            s_events << QStringLiteral("OnIsConnected:") + (c ? "true" : "false");
        });
        QObject::connect(b, &VIdever::OnLowBattery, b, note("OnLowBattery"));
        QObject::connect(b, &VIdever::OnGetBatteryLevel, b, note("OnGetBatteryLevel"));
        QObject::connect(b, &VIdever::OnGetIsDelivered, b, note("OnGetIsDelivered"));
        QObject::connect(b, &VIdever::OnGetAllGroupList, b, [](const TRetornoAllGroups *r) {
            // -1 marks a null record and keeps it apart from an empty list, which gives 0.
            s_events << QStringLiteral("OnGetAllGroupList:%1").arg(r ? r->Numbers().size() : -1);
        });
        QObject::connect(b, &VIdever::OnGetAllGroupAdmins, b, note("OnGetAllGroupAdmins"));
        QObject::connect(b, &VIdever::OnGetAllGroupContacts, b, note("OnGetAllGroupContacts"));
        QObject::connect(b, &VIdever::OnGetAllContactList, b, [](const TRetornoAllContacts *r) {
            s_events << QStringLiteral("OnGetAllContactList:%1").arg(r ? int(r->Result().size()) : -1);
        });
        QObject::connect(b, &VIdever::OnGetChatList, b, note("OnGetChatList"));
        QObject::connect(b, &VIdever::OnGetUnReadMessages, b, note("OnGetUnReadMessages"));
        QObject::connect(b, &VIdever::OnGetInviteGroup, b, [](const QString &i) {
            // A real link is noted as "link", so the row need not know its code; other text is
            // kept as it is and shows up in the failure message.
            s_events << QStringLiteral("OnGetInviteGroup:") + (i.contains("/invite/") ? "link" : i);
        });
        QObject::connect(b, &VIdever::OnGetProfilePicThumb, b, [](QObject *, const QString &b64) {
            // The picture has to arrive as plain base64: not empty and without a "data:" prefix.
            s_events << QStringLiteral("OnGetProfilePicThumb:") +
                            (!b64.isEmpty() && !b64.startsWith("data:") ? "true" : "false");
        });
        // A failed assertion leaves this function, but the tests still start; the check at the top
        // of SetUp then stops them.
        ASSERT_TRUE(loginAndWait(*s_bridge));
        QString group;
        // Borrows the group list event for a moment to learn an id that exists in the page's
        // store.
        auto c = QObject::connect(b, &VIdever::OnGetAllGroupList, b, [&](const TRetornoAllGroups *r) {
            if (r && !r->Numbers().isEmpty())
                group = r->Numbers().first();
        });
        s_bridge->GetAllGroups();
        ASSERT_TRUE(waitUntil([&] { return !group.isEmpty(); }, 10000));
        // The handler writes to the local variable group, so it must be gone before this function
        // returns; the GetAllGroups row raises the same signal later.
        QObject::disconnect(c);
        kGroup = group;
    }
    static void TearDownTestSuite()
    {
        // The console closes first, then the recorder goes, then the bridge it was built on.
        s_bridge->Disconnect();
        delete s_rec;
        delete s_bridge;
        // The next suite sets these again; until then null makes the check in SetUp fail instead
        // of using a deleted object.
        s_rec = nullptr;
        s_bridge = nullptr;
    }
    void SetUp() override
    {
        // Since the component is shared, a test that broke the session would otherwise make the
        // following ones fail in confusing ways.
        ASSERT_TRUE(s_bridge && s_bridge->Status() == TStatusType::Inject_Initialized);
        // Setting length to 0 empties the page's call list in place. x() is the function the
        // hostile texts try to run: if one of them escapes its quotes, __pwned turns true.
        pageEval(*s_bridge, "__sim.calls.length = 0; window.__pwned = false; "
                            "window.x = function () { window.__pwned = true; }; true");
        s_events.clear();
        s_rec->errors.clear();
    }
    // Returns the arguments of the first call to fn since SetUp, waiting up to ms because calls
    // reach the page after the operation has returned. If the time runs out the array is empty, so
    // callers that index into it check its size first.
    static QJsonArray argsOf(const QString &fn, int ms = 10000)
    {
        QJsonArray found;
        waitUntil(
            [&] {
                const QJsonArray calls = pageCallsOf(*s_bridge, fn);
                if (calls.isEmpty())
                    return false;
                found = calls.first().toObject().value("args").toArray();
                return true;
            },
            ms);
        return found;
    }
    static inline VIdever *s_bridge = nullptr;
    static inline BridgeRecorder *s_rec = nullptr;
    static inline QStringList s_events;
};

struct OpRow
{
    // GoogleTest finds this overload and prints the row's name in messages instead of its raw
    // bytes.
    friend void PrintTo(const OpRow &r, std::ostream *os) { *os << r.name; }
    const char *name;
    // Run inside the test, on the shared component, long after the row was built.
    std::function<void(VIdever &)> call;
    QString fn;
    QJsonArray args;
    QString event; // prefix of the event the answer raises; empty: none
};

class OperationTable : public Operations, public testing::WithParamInterface<OpRow>
{
};

TEST_P(OperationTable, CallsTheBridgeFunctionWithTheDecodedArguments)
{
    const OpRow &row = GetParam();
    row.call(*s_bridge);
    // Argument errors are reported while the operation runs, so they can be checked before waiting
    // for the page.
    EXPECT_TRUE(s_rec->errors.isEmpty()) << s_rec->errors.join("; ").toStdString();
    const QJsonArray args = argsOf(row.fn);
    // The whole array is compared, so a wrong order, an extra argument or a changed type fails as
    // well.
    EXPECT_EQ(args, withGroup(row.args, kGroup).toArray())
        << QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString();
    if (!row.event.isEmpty()) {
        EXPECT_TRUE(waitUntil(
            [&] {
                // A prefix is enough: "OnGetAllContactList:" matches whatever the count after the
                // colon is.
                for (const QString &e : s_events)
                    if (e.startsWith(row.event))
                        return true;
                return false;
            },
            10000))
            << "events: " << s_events.join(", ").toStdString();
    }
}

// The parameter type makes the braces read as a list of values: A({kNum}) is an array of one,
// A({}) an empty one.
QJsonArray A(std::initializer_list<QJsonValue> v)
{
    return QJsonArray(v);
}

// Several rows pin down a change made on the way. In SendBase64 the line break inside the data
// goes and the path shrinks to "doc.pdf"; the link and the id of deleteConversation lose their
// outer blanks; "\r\n" in the address arrives as "\n". SendContact does not pass the name on,
// GetUnReadMessages sends the text "True" three times, and GroupDelete shares its page function
// with deleteConversation.
INSTANTIATE_TEST_SUITE_P(
    Outbound, OperationTable,
    testing::Values(
        OpRow{"SendBase64",
              [](VIdever &b) { b.SendBase64("QUJD\r\nREVG", kNum, "/tmp/x/doc.pdf", "see \"this\""); },
              "WAPI.sendImage", A({"QUJDREVG", kNum, "doc.pdf", "see \"this\""}), ""},
        OpRow{"SendLinkPreview", [](VIdever &b) { b.SendLinkPreview(kNum, " http://x.test/v ", "look"); },
              "WAPI.sendLinkWithAutoPreview", A({kNum, "http://x.test/v", "look"}), ""},
        OpRow{"SendLocation",
              [](VIdever &b) { b.SendLocation(kNum, "-23.5", "-46.6", "Home \"1\"", "Street\r\n2"); },
              "WAPI.sendLocation",
              A({kNum,
                 QJsonObject{
                     {"lat", "-23.5"}, {"lng", "-46.6"}, {"name", "Home \"1\""}, {"address", "Street\n2"}}}),
              ""},
        OpRow{"SendButtons",
              [](VIdever &b) {
                  // The buttons go in as JSON text and must arrive as a real array, not as a
                  // string. The empty last argument is not passed on, so the page sees four.
                  b.SendButtons(kNum, "Pick", R"([{"id":"1","text":"Yes"}])", "foot", QString());
              },
              "WAPI.sendButtons",
              A({kNum, "Pick", QJsonArray{QJsonObject{{"id", "1"}, {"text", "Yes"}}}, "foot"}), ""},
        OpRow{"SendButtonList",
              [](VIdever &b) {
                  // The page receives six arguments: an empty string stands between T1 and T2 that
                  // the caller does not give.
                  b.SendButtonList(kNum, "T1", "T2", "Open", R"([{"title":"s","rows":[]}])", QString());
              },
              "WAPI.sendOptions",
              A({kNum, "T1", "", "T2", "Open",
                 QJsonArray{QJsonObject{{"title", "s"}, {"rows", QJsonArray()}}}}),
              ""},
        OpRow{"SendContact", [](VIdever &b) { b.SendContact(kNum, "5511911112222@c.us", "Ana"); },
              "WAPI.sendContact", A({kNum, "5511911112222@c.us"}), ""},
        OpRow{"sendPool", [](VIdever &b) { b.sendPool(kGroup, "Lunch?", R"({"options":["a","b"]})"); },
              "WAPI.sendPool", A({kGroup, "Lunch?", QJsonObject{{"options", QJsonArray{"a", "b"}}}}), ""},
        OpRow{"createGroup", [](VIdever &b) { b.createGroup("Team \"A\"", kNum); }, "WAPI.createGroup",
              A({"Team \"A\"", kNum}), ""},
        OpRow{"CheckIsValidNumber", [](VIdever &b) { b.CheckIsValidNumber(kNum); }, "WAPI.isValidNumber",
              A({kNum}), "OnGetCheckIsValidNumber:" + kNum + ":true"},
        OpRow{"NewCheckIsValidNumber", [](VIdever &b) { b.NewCheckIsValidNumber(kNum); },
              "WAPI.checkNumberStatus", A({kNum}), "OnNewGetNumber:" + kNum},
        OpRow{"GroupRemoveParticipant", [](VIdever &b) { b.GroupRemoveParticipant(kGroup, kNum); },
              "WAPI.removeParticipant", A({kGroup, kNum}), ""},
        OpRow{"GroupDemoteParticipant", [](VIdever &b) { b.GroupDemoteParticipant(kGroup, kNum); },
              "WAPI.demoteParticipant", A({kGroup, kNum}), ""},
        OpRow{"GroupJoinViaLink", [](VIdever &b) { b.GroupJoinViaLink("http://127.0.0.1/invite/abc"); },
              "WAPI.joinGroupViaLink", A({"http://127.0.0.1/invite/abc"}), ""},
        OpRow{"GroupRemoveInviteLink", [](VIdever &b) { b.GroupRemoveInviteLink(kGroup); },
              "WAPI.revokeGroupInviteLink", A({kGroup}), ""},
        OpRow{"listGroupContacts", [](VIdever &b) { b.listGroupContacts(kGroup); },
              "WAPI.getGroupParticipantIDs", A({kGroup}), "OnGetAllGroupContacts"},
        OpRow{"CheckDelivered", [](VIdever &b) { b.CheckDelivered(); }, "WAPI.getDelivered", A({}),
              "OnGetIsDelivered"},
        OpRow{"GetUnReadMessages", [](VIdever &b) { b.GetUnReadMessages(); }, "WAPI.getUnreadMessages",
              A({"True", "True", "True"}), ""},
        OpRow{"ReadMessages", [](VIdever &b) { b.ReadMessages(kNum); }, "WAPI.sendSeen", A({kNum}), ""},
        OpRow{"deleteConversation", [](VIdever &b) { b.deleteConversation(" " + kNum + " "); },
              "WAPI.deleteConversation", A({kNum}), ""},
        OpRow{"GetStatusContact", [](VIdever &b) { b.GetStatusContact(kNum); }, "WAPI.getStatus", A({kNum}),
              "OnGetStatusMessage:" + kNum},
        OpRow{"CleanALLChat", [](VIdever &b) { b.CleanALLChat(kNum); }, "WAPI.clearChat", A({kNum}), ""},
        OpRow{"GetGroupInviteLink", [](VIdever &b) { b.GetGroupInviteLink(kGroup); },
              "WAPI.getGroupInviteLink", A({kGroup}), "OnGetInviteGroup:link"},
        OpRow{"SetProfileName", [](VIdever &b) { b.SetProfileName("Me \\ you"); }, "WAPI.setMyName",
              A({"Me \\ you"}), ""},
        OpRow{"SetStatus", [](VIdever &b) { b.SetStatus("Busy"); }, "WAPI.setMyStatus", A({"Busy"}), ""},
        OpRow{"GetMe", [](VIdever &b) { b.GetMe(); }, "WAPI.getMe", A({}), "OnGetMe"},
        OpRow{"GetAllContacts", [](VIdever &b) { b.GetAllContacts(); }, "WAPI.getAllContacts", A({}),
              "OnGetAllContactList:"},
        OpRow{"GetAllGroups", [](VIdever &b) { b.GetAllGroups(); }, "WAPI.getAllGroups", A({}),
              "OnGetAllGroupList:"},
        OpRow{"GetAllChats", [](VIdever &b) { b.GetAllChats(); }, "WAPI.getAllChats", A({}), "OnGetChatList"},
        OpRow{"getProfilePicThumb", [](VIdever &b) { b.getProfilePicThumb("http://127.0.0.1/p.png"); },
              "WAPI.teste", A({"http://127.0.0.1/p.png"}), "OnGetProfilePicThumb:true"},
        OpRow{"GetBatteryStatus", [](VIdever &b) { b.GetBatteryStatus(); }, "WAPI.getBatteryLevel", A({}),
              "OnGetBatteryLevel"},
        OpRow{"CheckIsConnected", [](VIdever &b) { b.CheckIsConnected(); }, "WAPI.isConnected", A({}),
              "OnIsConnected:true"},
        OpRow{"GroupDelete", [](VIdever &b) { b.GroupDelete(kGroup); }, "WAPI.deleteConversation",
              A({kGroup}), ""},
        OpRow{"GroupLeave", [](VIdever &b) { b.GroupLeave(kGroup); }, "WAPI.leaveGroup", A({kGroup}), ""}),
    [](const testing::TestParamInfo<OpRow> &i) { return std::string(i.param.name); });

TEST_F(Operations, SendFileSendsTheTrimmedFileAsADataUri)
{
    TempDir dir;
    // Seven bytes, so the base64 has twelve characters of which the last two are padding:
    // UE5HREFUQQ==. The image/png in front of it and the name photo.png come from the file.
    const QString path = dir.write("photo.png", "PNGDATA");
    s_bridge->SendFile(kNum, "  " + path + "  ", "caption");
    EXPECT_TRUE(s_rec->errors.isEmpty()) << s_rec->errors.join("; ").toStdString();
    EXPECT_EQ(argsOf("WAPI.sendImage"),
              A({"data:image/png;base64,UE5HREFUQQ==", kNum, "photo.png", "caption"}));
    // Sending a file also marks the chat as seen.
    EXPECT_EQ(argsOf("WAPI.sendSeen"), A({kNum}));
}

TEST_F(Operations, GroupMemberOperationsAskForTheListThreeSecondsLater)
{
    s_bridge->GroupAddParticipant(kGroup, kNum);
    EXPECT_EQ(argsOf("WAPI.addParticipant"), A({kGroup, kNum}));
    // 15 seconds covers the three-second delay and leaves room for a slow page.
    EXPECT_EQ(argsOf("WAPI.getGroupParticipantIDs", 15000), A({kGroup}));
    EXPECT_TRUE(waitUntil([] { return s_events.contains("OnGetAllGroupContacts"); }, 10000));
    // Promoting asks for the admins and adding asks for the members. The two use different page
    // functions, so the first-call rule of argsOf cannot confuse them.
    s_bridge->GroupPromoteParticipant(kGroup, kNum);
    EXPECT_EQ(argsOf("WAPI.promoteParticipant"), A({kGroup, kNum}));
    EXPECT_EQ(argsOf("WAPI.getGroupAdmins", 15000), A({kGroup}));
    EXPECT_TRUE(waitUntil([] { return s_events.contains("OnGetAllGroupAdmins"); }, 10000));
}

struct ErrorRow
{
    friend void PrintTo(const ErrorRow &r, std::ostream *os) { *os << r.name; }
    const char *name;
    std::function<void(VIdever &)> call;
    // The complete text, including what stands after the " | " separator.
    QString error;
};

class ArgumentErrors : public Operations, public testing::WithParamInterface<ErrorRow>
{
};

// Exactly one error with the exact text, and no call of any kind on the page.
TEST_P(ArgumentErrors, ReportedAndNothingRuns)
{
    GetParam().call(*s_bridge);
    ASSERT_EQ(s_rec->errors.size(), 1);
    EXPECT_EQ(s_rec->errors.first(), GetParam().error);
    // That nothing happens can only be seen by letting time pass; 200 ms gives a wrongly queued
    // call the chance to show up.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(pageCalls(*s_bridge).size(), 0);
}

// The part after the separator differs by operation. Most rows end with the number, the empty
// location ends with nothing, and the empty group id is shown untrimmed: one blank of the
// separator plus its own two. "[1];x()" starts as valid JSON but has script behind it, so the text
// must be JSON to its very end.
INSTANTIATE_TEST_SUITE_P(
    Checks, ArgumentErrors,
    testing::Values(ErrorRow{"blank_message",
                             [](VIdever &b) {
                                 // Send reports through a bool reference, so a variable is needed
                                 // even though its value is not looked at.
                                 bool s = false;
                                 b.Send(kNum, " \r\n ", s, {});
                             },
                             "There is no content to send in this message | " + kNum},
                    ErrorRow{"number_without_at",
                             [](VIdever &b) {
                                 bool s = false;
                                 b.Send("5511987650010", "Hi", s, {});
                             },
                             "Invalid Number | 5511987650010"},
                    ErrorRow{"missing_file", [](VIdever &b) { b.SendFile(kNum, "/nonexistent/f.png", "x"); },
                             "SendFile: The path /nonexistent/f.png is invalid | " + kNum},
                    ErrorRow{"empty_location", [](VIdever &b) { b.SendLocation(kNum, " ", "", "n", "a"); },
                             "There is no content to send in this message | "},
                    ErrorRow{"buttons_not_json",
                             [](VIdever &b) { b.SendButtons(kNum, "T", "[1];x()", "f", {}); },
                             "SendButtons: Object type is not compatible | " + kNum},
                    ErrorRow{"empty_group_id", [](VIdever &b) { b.GroupLeave("  "); },
                             "There is no content to send in this message |   "}),
    [](const testing::TestParamInfo<ErrorRow> &i) { return std::string(i.param.name); });

TEST_F(Operations, EmptyFileIsReported)
{
    TempDir dir;
    // The file exists, so the path check passes and the error is the one about its content, not
    // the one of the missing_file row.
    const QString path = dir.write("empty.txt", "");
    s_bridge->SendFile(kNum, path, "x");
    ASSERT_EQ(s_rec->errors.size(), 1);
    EXPECT_EQ(s_rec->errors.first(), "SendFile: Error on selected file (" + path + ") | " + kNum);
}

struct HostileRow
{
    friend void PrintTo(const HostileRow &r, std::ostream *os) { *os << r.name; }
    const char *name;
    QString text;
};

class HostileTexts : public Operations, public testing::WithParamInterface<HostileRow>
{
};

// Sends one text through several slots, each of which ends up quoted in a script. What arrives
// must be the same text, and x() must not have run by the end.
TEST_P(HostileTexts, ArriveAsTextAndRunNothing)
{
    const QString text = GetParam().text;
    bool wasSent = false;
    s_bridge->Send(kNum, text, wasSent, QString());
    EXPECT_TRUE(wasSent);
    const QJsonArray sendArgs = argsOf("WAPI.sendMessageToID");
    // Stops here if the call did not arrive, since the lines below index into the array.
    ASSERT_EQ(sendArgs.size(), 3);
    EXPECT_EQ(sendArgs.at(0).toString(), kNum);
    // The expected text goes through VisibleText because that is the form in which messages and
    // location names reach the page.
    EXPECT_EQ(sendArgs.at(1).toString(), BridgeScripts::VisibleText(text));
    EXPECT_TRUE(sendArgs.at(2).toString().startsWith("dv-")) << "the ticket";
    // The same texts in the other quoted slots: name, link, file name, ids.
    s_bridge->SendLocation(kNum, text, text, text, text);
    const QJsonArray loc = argsOf("WAPI.sendLocation");
    ASSERT_EQ(loc.size(), 2);
    EXPECT_EQ(loc.at(1).toObject().value("name").toString(), BridgeScripts::VisibleText(text));
    s_bridge->SetProfileName(text);
    // A profile name follows a different rule from a message: only TrimBlanks is applied.
    EXPECT_EQ(argsOf("WAPI.setMyName"), A({TrimBlanks(text)}));
    s_bridge->SendBase64("QUJD", kNum, "/tmp/" + text + ".png", "x");
    // Checks only that the call came through, not the file name: a text such as "</script>"
    // contains slashes, which the path handling takes as folders.
    EXPECT_FALSE(argsOf("WAPI.sendImage").isEmpty());
    // Read last, after the waits above have seen the calls on the page, so a text that broke out
    // would have run by now.
    EXPECT_FALSE(pageEval(*s_bridge, "window.__pwned").toBool());
}

// 65536 letters followed by a quote and "end", 65540 characters in all. The quote at the far end
// shows that escaping still works after a long run and that nothing is cut off.
QString big()
{
    return QString(64 * 1024, QChar(u'x')) + "\"end";
}

// The breakout text closes a quoted argument and a call, then runs x(), the function SetUp plants
// in the page. U+2028 and U+2029 count as line ends in JavaScript, and the zero character is added
// as a QChar because it would end a C string literal.
INSTANTIATE_TEST_SUITE_P(
    Texts, HostileTexts,
    testing::Values(HostileRow{"backslash", "a\\b\\"}, HostileRow{"escaped_quote", "say \\\"hi\\\""},
                    HostileRow{"breakout", "\");x();//"},
                    HostileRow{"tag_inside", "<#MSG_BASE64#> <#MSG_PHONE#>"},
                    HostileRow{"line_separator", QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c"},
                    HostileRow{"script_end", "</script><script>x()</script>"},
                    HostileRow{"nul_inside", QString("a") + QChar(0) + "b"}, HostileRow{"big", big()},
                    HostileRow{"quote_in_file_name", "it's \"mine\""}),
    [](const testing::TestParamInfo<HostileRow> &i) { return std::string(i.param.name); });

TEST_F(Operations, NumbersWithLettersAndUnaskedAnswersDoNoHarm)
{
    bool wasSent = false;
    // Blanks, a dash and a letter in the number must not throw, and a number that reaches the page
    // has to be digits followed by @c.us.
    EXPECT_NO_THROW(s_bridge->Send("55 11 9876-5001x@c.us", "Hi", wasSent, QString()));
    for (const auto &c : pageCallsOf(*s_bridge, "WAPI.sendMessageToID"))
        EXPECT_TRUE(QRegularExpression("^[0-9]+@c\\.us$")
                        .match(c.toObject().value("args").toArray().at(0).toString())
                        .hasMatch());
    // Answers nobody asked for, written by the page itself.
    pageEval(*s_bridge,
             R"(console.log(JSON.stringify({name:"getStatusMessage",result:"{\"result\":{\"id\":\"x\"}}"}));)"
             R"(console.log(JSON.stringify({name:"getBatteryLevel",result:"{\"result\":\"abc\"}"})); true)");
    // The page's console lines are the way answers come in, with the result as JSON text inside
    // JSON. The status answer still raises its event, and the battery value "abc" must not disturb
    // the session.
    EXPECT_TRUE(waitUntil([] { return s_events.contains("OnGetStatusMessage:x"); }, 10000));
    EXPECT_EQ(s_bridge->Status(), TStatusType::Inject_Initialized);
}

} // namespace
