// Script templates and the values that fill them: one pass, literals only, the documented visible
// changes of message texts.
#include "BridgeScripts.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(BridgeScripts, EveryOperationHasATemplateAndEverySlotIsALiteralPosition)
{
    const QStringList names = {"Send",
                               "CancelSend",
                               "SendBase64",
                               "SendButtons",
                               "SendButtonList",
                               "SendContact",
                               "SendLinkPreview",
                               "SendLocation",
                               "SendPool",
                               "CreateGroup",
                               "GroupAddParticipant",
                               "GroupRemoveParticipant",
                               "GroupPromoteParticipant",
                               "GroupDemoteParticipant",
                               "GroupDelete",
                               "GroupJoinViaLink",
                               "GroupLeave",
                               "listGroupContacts",
                               "listGroupAdmins",
                               "getGroupInviteLink",
                               "revokeGroupInviteLink",
                               "setNewName",
                               "setNewStatus",
                               "getStatus",
                               "CleanChat",
                               "fGetMe",
                               "consoleClear",
                               "Logout",
                               "GetAllContacts",
                               "GetAllGroups",
                               "GetAllChats",
                               "GetBatteryLevel",
                               "GetMyNumber",
                               "GetProfilePicThumbURL",
                               "GetUnreadMessages",
                               "ReadMessages",
                               "DeleteMessages",
                               "CheckIsValidNumber",
                               "NewCheckIsValidNumber",
                               "CheckDelivered",
                               "CheckIsConnected",
                               "StartMonitor",
                               "StopMonitor",
                               "IsLoggedIn",
                               "RequestQrCodeWEB",
                               "RequestQrCodeForm",
                               "BridgeSelfTest",
                               "BridgeReady",
                               "TitleWatcher",
                               "OriginGuard"};
    for (const QString &n : names) {
        const QString &t = BridgeScripts::Template(n);
        EXPECT_FALSE(t.isEmpty()) << n.toStdString();
        // A slot never stands inside quotes: the value brings its own.
        EXPECT_FALSE(t.contains(QRegularExpression(R"(["']<#)"))) << n.toStdString();
    }
    EXPECT_EQ(BridgeScripts::All().size(), names.size());
    EXPECT_THROW(BridgeScripts::Template("NoSuchOperation"), std::logic_error);
}

// Keys are passed without the <# and #> frame, and values go in verbatim: L and BODY arrive
// without quotes, so a caller has to supply finished script literals.
TEST(BridgeScripts, FillIsOnePassAndLeavesInsertedTagsAlone)
{
    // The value of the first slot contains the second slot's tag: it must stay text.
    const QString s = BridgeScripts::Fill(
        "SendLinkPreview", {{"MSG_PHONE", "<#MSG_CORPO#>"}, {"msg_link", "L"}, {"MSG_CORPO", "BODY"}});
    // A fill that replaced tag after tag over the whole text would find <#MSG_CORPO#> again inside
    // the first value and produce (BODY, L, BODY).
    EXPECT_EQ(s, "window.WAPI.sendLinkWithAutoPreview(<#MSG_CORPO#>, L, BODY);");
    // Both places of a repeated tag are filled.
    const QString g =
        BridgeScripts::Fill("GroupAddParticipant", {{"GROUP_ID", "G"}, {"PARTICIPANT_NUMBER", "N"}});
    // Counts the value standing as the first argument of a call; a fill that stopped after the
    // first hit would give 1.
    EXPECT_EQ(g.count("(G"), 2) << g.toStdString();
}

// One row of the table below: the text handed in and the text expected back. The name becomes the
// suffix of the test's name, so it must be unique and use only letters, digits and underscores.
struct VisibleCase
{
    const char *name;
    QString text;
    QString visible;
};

class VisibleText : public testing::TestWithParam<VisibleCase>
{
};

TEST_P(VisibleText, AsTheWebClientShowsIt)
{
    EXPECT_EQ(BridgeScripts::VisibleText(GetParam().text), GetParam().visible);
}

// CRLF and a bare LF have to be told apart before carriage returns are dropped: "\r\n" ends as
// "\n", while "a\nb" gains a blank and ends as "a \nb". The lower-case br spellings give the same
// blank and break, but <BR> stays text. Trimming works on the ends of the whole text only, so the
// blanks in "Hi  \r\n" survive in front of the break.
INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleText,
    testing::Values(VisibleCase{"quote_and_crlf", "a\"b\r\nc", "a\"b\nc"},
                    VisibleCase{"bare_lf_gets_a_blank", "a\nb", "a \nb"},
                    VisibleCase{"lone_cr_goes", "a\rb", "ab"},
                    VisibleCase{"br_tags", "a<br>b<br />c<br/>d<BR>e", "a \nb \nc \nd<BR>e"},
                    VisibleCase{"trailing_blanks_before_crlf_stay", "Hi  \r\n", "Hi  \n"},
                    VisibleCase{"outer_blanks_trimmed", "  Hi \t", "Hi"},
                    VisibleCase{"leading_lf_keeps_its_break", "\nHi", "\nHi"},
                    VisibleCase{"backslashes_are_text", "C:\\new\\r\\x", "C:\\new\\r\\x"}),
    [](const testing::TestParamInfo<VisibleCase> &i) { return std::string(i.param.name); });

TEST(BridgeScripts, JsonSlotsTakeOnlyJsonListsAndObjects)
{
    QString out;
    EXPECT_TRUE(BridgeScripts::Json(R"([{"id":"1","text":"</script>"}])", out));
    EXPECT_EQ(out, R"([{"id":"1","text":"\u003C/script>"}])");
    EXPECT_TRUE(BridgeScripts::Json(R"({"a":1})", out));
    // The refused inputs are a bare expression, a valid list with code behind it, a JSON string
    // that is neither list nor object, empty text, and an object whose unquoted key is JavaScript
    // but not JSON.
    for (const char *bad : {"alert(1)", "[1];alert(1)", "\"text\"", "", "{a:1}"})
        EXPECT_FALSE(BridgeScripts::Json(QString::fromUtf8(bad), out)) << bad;
}

} // namespace
