#include "ConsoleScripts.h"

#include "BridgeScripts.h"
#include "TFrmConsole.h"
#include "TextRules.h"

#include <QStringList>
#include <stdexcept>

using BridgeScripts::Fill;
using BridgeScripts::Literal;
using BridgeScripts::Text;

namespace ConsoleScripts {

namespace {

// Prepares a slot that holds a JSON list or object rather than quoted text. Json does the checking
// and fills `out`; its refusal becomes an exception. Callers build the script as an argument of
// ExecuteJS, so a bad list throws before that call is made and nothing reaches the page.
QString jsonSlot(const QString &value)
{
    QString out;
    if (!BridgeScripts::Json(value, out))
        throw std::invalid_argument("not a JSON list or object");
    return out;
}

// The file name part of a path written with either separator.
QString fileNamePart(const QString &path)
{
    // The later of the two separators wins: in "C:\docs/a.pdf" they stand at 2 and 7, so the name
    // starts at 8 and is "a.pdf". Without a separator both searches give -1 and mid(0) keeps the
    // whole text; a path that ends in a separator gives an empty name.
    const qsizetype cut = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

// Shared by the add, remove, promote and demote operations, whose templates use the same two
// slots. `operation` is the template's name, so it must match that name exactly.
QString groupMemberScript(const char *operation, const QString &group, const QString &number)
{
    return Fill(QLatin1StringView(operation),
                {{"GROUP_ID", Literal(group)}, {"PARTICIPANT_NUMBER", Literal(number)}});
}

} // namespace

// The script only starts the sending; `done` is handed on to the console and gets the page's
// answer later, not before this returns. The ticket travels inside the script so that the later
// result can be matched to this call.
void Send(TFrmConsole &c, const QString &vNum, const QString &vText, const QString &ticket,
          std::function<void(const QVariant &)> done)
{
    c.ExecuteJSForResult(Fill("Send", {{"MSG_PHONE", Literal(vNum)},
                                       {"MSG_CORPO", Text(vText)},
                                       {"MSG_TICKET", Literal(ticket)}}),
                         std::move(done));
}

void CancelSend(TFrmConsole &c, const QString &ticket, std::function<void(const QVariant &)> done)
{
    c.ExecuteJSForResult(Fill("CancelSend", {{"MSG_TICKET", Literal(ticket)}}), std::move(done));
}

void SendBase64(TFrmConsole &c, const QString &vBase64, const QString &vNum, const QString &vFileName,
                const QString &vText)
{
    // Base64 text is often wrapped into lines; without the breaks it is one run, so "QUJD", CR,
    // LF, "REVG" becomes "QUJDREVG". The work is done on a copy because the argument is const, and
    // the first removal that changes it duplicates the whole text in memory, which counts for
    // large attachments.
    QString base64 = vBase64;
    base64.remove(u'\r');
    base64.remove(u'\n');
    // Only the name part of the path goes into the script, so the folders of this computer do not
    // reach the page.
    c.ExecuteJS(Fill("SendBase64", {{"MSG_PHONE", Literal(vNum)},
                                    {"MSG_NOMEARQUIVO", Literal(fileNamePart(vFileName))},
                                    {"MSG_CORPO", Text(vText)},
                                    {"MSG_BASE64", Literal(base64)}}),
                true);
}

// `buttons` must already be JSON text, as it goes in through jsonSlot; anything else throws
// std::invalid_argument.
void SendButtons(TFrmConsole &c, const QString &phoneNumber, const QString &titleText, const QString &buttons,
                 const QString &footerText)
{
    c.ExecuteJS(Fill("SendButtons", {{"MSG_PHONE", Literal(phoneNumber)},
                                     {"MSG_TITLE", Text(titleText)},
                                     {"MSG_BUTTONS", jsonSlot(buttons)},
                                     {"MSG_FOOTER", Literal(footerText)}}),
                true);
}

// Both titles and the button's caption are plain text, while `options` must be a JSON list or
// object, as for SendButtons.
void SendButtonList(TFrmConsole &c, const QString &phoneNumber, const QString &titleText1,
                    const QString &titleText2, const QString &titleButton, const QString &options)
{
    c.ExecuteJS(Fill("SendButtonList", {{"MSG_PHONE", Literal(phoneNumber)},
                                        {"MSG_TITLE1", Text(titleText1)},
                                        {"MSG_TITLE2", Text(titleText2)},
                                        {"MSG_TITLEBUTTON", Text(titleButton)},
                                        {"MSG_OPTIONS", jsonSlot(options)}}),
                true);
}

// The two numbers have the same type, so the compiler does not notice a swap: first the chat that
// receives the contact, then the number that is shared.
void SendContact(TFrmConsole &c, const QString &vNumDest, const QString &vNum)
{
    c.ExecuteJS(Fill("SendContact", {{"MSG_PHONE_DEST", Literal(vNumDest)}, {"MSG_PHONE", Literal(vNum)}}),
                true);
}

void SendLinkPreview(TFrmConsole &c, const QString &vNum, const QString &vLinkPreview, const QString &vText)
{
    c.ExecuteJS(
        Fill("SendLinkPreview",
             {{"MSG_PHONE", Literal(vNum)}, {"MSG_LINK", Literal(vLinkPreview)}, {"MSG_CORPO", Text(vText)}}),
        true);
}

// Latitude and longitude are passed on as text without a range or format check here; the caller
// decides the decimal separator.
void SendLocation(TFrmConsole &c, const QString &vNum, const QString &vLat, const QString &vLng,
                  const QString &vName, const QString &vAddress)
{
    c.ExecuteJS(Fill("SendLocation", {{"MSG_PHONE", Literal(vNum)},
                                      {"MSG_LAT", Literal(vLat)},
                                      {"MSG_LNG", Literal(vLng)},
                                      {"MSG_NAME", Text(vName)},
                                      {"MSG_ADDRESS", Text(vAddress)}}),
                true);
}

// The target is a group id in its own slot, MSG_GROUPID, not the MSG_PHONE of the other messages.
// `vSurvey` must be JSON, or jsonSlot throws.
void SendPool(TFrmConsole &c, const QString &vGroupID, const QString &vTitle, const QString &vSurvey)
{
    c.ExecuteJS(Fill("SendPool", {{"MSG_GROUPID", Literal(vGroupID)},
                                  {"MSG_TITLE", Text(vTitle)},
                                  {"MSG_SURVEY", jsonSlot(vSurvey)}}),
                true);
}

// Takes one participant number; further members are added with GroupAddParticipant, which needs
// the id of the group.
void CreateGroup(TFrmConsole &c, const QString &vGroupName, const QString &PParticipantNumber)
{
    c.ExecuteJS(Fill("CreateGroup", {{"GROUP_NAME", Literal(vGroupName)},
                                     {"PARTICIPANT_NUMBER", Literal(PParticipantNumber)}}),
                true);
}

void GroupAddParticipant(TFrmConsole &c, const QString &vIDGroup, const QString &vNumber)
{
    c.ExecuteJS(groupMemberScript("GroupAddParticipant", vIDGroup, vNumber), true);
}

void GroupRemoveParticipant(TFrmConsole &c, const QString &vIDGroup, const QString &vNumber)
{
    c.ExecuteJS(groupMemberScript("GroupRemoveParticipant", vIDGroup, vNumber), true);
}

void GroupPromoteParticipant(TFrmConsole &c, const QString &vIDGroup, const QString &vNumber)
{
    c.ExecuteJS(groupMemberScript("GroupPromoteParticipant", vIDGroup, vNumber), true);
}

void GroupDemoteParticipant(TFrmConsole &c, const QString &vIDGroup, const QString &vNumber)
{
    c.ExecuteJS(groupMemberScript("GroupDemoteParticipant", vIDGroup, vNumber), true);
}

void GroupDelete(TFrmConsole &c, const QString &vIDGroup)
{
    c.ExecuteJS(Fill("GroupDelete", {{"GROUP_ID", Literal(vIDGroup)}}), true);
}

// Takes the invitation link, not a group id, so its slot is GROUP_LINK.
void GroupJoinViaLink(TFrmConsole &c, const QString &vLinkGroup)
{
    c.ExecuteJS(Fill("GroupJoinViaLink", {{"GROUP_LINK", Literal(vLinkGroup)}}), true);
}

void GroupLeave(TFrmConsole &c, const QString &vIDGroup)
{
    c.ExecuteJS(Fill("GroupLeave", {{"GROUP_ID", Literal(vIDGroup)}}), true);
}

void listGroupContacts(TFrmConsole &c, const QString &vIDGroup)
{
    c.ExecuteJS(Fill("listGroupContacts", {{"GROUP_ID", Literal(vIDGroup)}}), true);
}

void listGroupAdmins(TFrmConsole &c, const QString &vIDGroup)
{
    c.ExecuteJS(Fill("listGroupAdmins", {{"GROUP_ID", Literal(vIDGroup)}}), true);
}

// Returns nothing: the link is not available when this call ends, and the same holds for the other
// get and list operations here.
void getGroupInviteLink(TFrmConsole &c, const QString &vIDGroup)
{
    c.ExecuteJS(Fill("getGroupInviteLink", {{"GROUP_ID", Literal(vIDGroup)}}), true);
}

void revokeGroupInviteLink(TFrmConsole &c, const QString &vIDGroup)
{
    c.ExecuteJS(Fill("revokeGroupInviteLink", {{"GROUP_ID", Literal(vIDGroup)}}), true);
}

void setNewName(TFrmConsole &c, const QString &newName)
{
    c.ExecuteJS(Fill("setNewName", {{"NEW_NAME", Literal(newName)}}), true);
}

void setNewStatus(TFrmConsole &c, const QString &newStatus)
{
    c.ExecuteJS(Fill("setNewStatus", {{"NEW_STATUS", Literal(newStatus)}}), true);
}

void getStatus(TFrmConsole &c, const QString &vTelefone)
{
    c.ExecuteJS(Fill("getStatus", {{"PHONE", Literal(vTelefone)}}), true);
}

void CleanChat(TFrmConsole &c, const QString &vTelefone)
{
    c.ExecuteJS(Fill("CleanChat", {{"PHONE", Literal(vTelefone)}}), true);
}

// Has no slots to fill, so the template is run unchanged instead of going through Fill.
void fGetMe(TFrmConsole &c)
{
    c.ExecuteJS(BridgeScripts::Template("fGetMe"), true);
}

void consoleClear(TFrmConsole &c)
{
    c.ExecuteJS(BridgeScripts::Template("consoleClear"), true);
}

// Takes a callback, unlike fGetMe and consoleClear, so that the caller can go on once the page has
// answered.
void Logout(TFrmConsole &c, std::function<void(const QVariant &)> done)
{
    c.ExecuteJSForResult(BridgeScripts::Template("Logout"), std::move(done));
}

void GetAllContacts(TFrmConsole &c, bool PIgnorarLeitura1)
{
    // With true nothing is read: the call asks the console to stop getting contacts and leaves.
    if (PIgnorarLeitura1) {
        c.StopGettingContacts();
        return;
    }
    // A read already under way is not started twice. The flag is not cleared in this function, so
    // later calls do nothing until the console's side resets it.
    if (c.FgettingContact)
        return;
    // Set before the script goes out, so that a call arriving while the answer is still pending
    // stops at the test above.
    c.FgettingContact = true;
    c.ExecuteJS(BridgeScripts::Template("GetAllContacts"), false);
}

void GetAllGroups(TFrmConsole &c, bool PIgnorarLeitura1)
{
    if (PIgnorarLeitura1) {
        c.StopGettingContacts();
        return;
    }
    c.FgettingGroups = true;
    c.ExecuteJS(BridgeScripts::Template("GetAllGroups"), false);
}

void GetAllChats(TFrmConsole &c)
{
    // Guarded like GetAllContacts, with a flag of its own, so reading chats and reading contacts
    // do not block each other.
    if (c.FgettingChats)
        return;
    c.FgettingChats = true;
    c.ExecuteJS(BridgeScripts::Template("GetAllChats"), false);
}

void GetBatteryLevel(TFrmConsole &c)
{
    c.ExecuteJS(BridgeScripts::Template("GetBatteryLevel"), false);
}

void GetMyNumber(TFrmConsole &c)
{
    c.ExecuteJS(BridgeScripts::Template("GetMyNumber"), false);
}

// The argument fills the slot PROFILE_PICTHUMB_URL; the picture address itself is not returned
// here.
void GetProfilePicThumbURL(TFrmConsole &c, const QString &AProfilePicThumbURL)
{
    c.ExecuteJS(Fill("GetProfilePicThumbURL", {{"PROFILE_PICTHUMB_URL", Literal(AProfilePicThumbURL)}}),
                false);
}

void GetUnreadMessages(TFrmConsole &c)
{
    c.ExecuteJS(BridgeScripts::Template("GetUnreadMessages"), false);
}

// The chat id goes into the slot named MSG_PHONE, which DeleteMessages uses as well.
void ReadMessages(TFrmConsole &c, const QString &vID)
{
    c.ExecuteJS(Fill("ReadMessages", {{"MSG_PHONE", Literal(vID)}}), false);
}

void DeleteMessages(TFrmConsole &c, const QString &vID)
{
    c.ExecuteJS(Fill("DeleteMessages", {{"MSG_PHONE", Literal(vID)}}), false);
}

void ReadMessagesAndDelete(TFrmConsole &c, const QString &vID)
{
    // Marking as read is issued before deleting, since afterwards there would be nothing left to
    // mark. Both get the id without surrounding blanks; ReadMessages and DeleteMessages called
    // directly take it as given.
    ReadMessages(c, TrimBlanks(vID));
    DeleteMessages(c, TrimBlanks(vID));
}

void CheckIsValidNumber(TFrmConsole &c, const QString &vNumber)
{
    c.ExecuteJS(Fill("CheckIsValidNumber", {{"MSG_PHONE", Literal(vNumber)}}), false);
}

// Its template names the slot PHONE, whereas CheckIsValidNumber uses MSG_PHONE; the two slot names
// cannot be exchanged.
void NewCheckIsValidNumber(TFrmConsole &c, const QString &vNumber)
{
    c.ExecuteJS(Fill("NewCheckIsValidNumber", {{"PHONE", Literal(vNumber)}}), false);
}

void CheckDelivered(TFrmConsole &c)
{
    c.ExecuteJS(BridgeScripts::Template("CheckDelivered"), false);
}

void CheckIsConnected(TFrmConsole &c)
{
    c.ExecuteJS(BridgeScripts::Template("CheckIsConnected"), false);
}

} // namespace ConsoleScripts
