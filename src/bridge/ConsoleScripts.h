#pragma once

#include <QString>
#include <QVariant>
#include <functional>

class TFrmConsole;

/// The script operations of the console window: each fills its template of BridgeScripts and runs
/// it through the console's ExecuteJS, directly or queued as documented. They run on the main
/// thread and throw std::runtime_error ("You are not connected to the service server") when the
/// console is not connected, and std::invalid_argument for a button, option or poll list that is
/// not JSON.
namespace ConsoleScripts {

/// `done` gets whether the page took the message; WhatsApp's result for `ticket` comes later as a
/// console line.
void Send(TFrmConsole &c, const QString &vNum, const QString &vText, const QString &ticket,
          std::function<void(const QVariant &)> done);
/// `done` gets true only when the page confirmed that the send of `ticket` will not go out.
void CancelSend(TFrmConsole &c, const QString &ticket, std::function<void(const QVariant &)> done);
void SendBase64(TFrmConsole &c, const QString &vBase64, const QString &vNum, const QString &vFileName,
                const QString &vText);
void SendButtons(TFrmConsole &c, const QString &phoneNumber, const QString &titleText, const QString &buttons,
                 const QString &footerText);
void SendButtonList(TFrmConsole &c, const QString &phoneNumber, const QString &titleText1,
                    const QString &titleText2, const QString &titleButton, const QString &options);
void SendContact(TFrmConsole &c, const QString &vNumDest, const QString &vNum);
void SendLinkPreview(TFrmConsole &c, const QString &vNum, const QString &vLinkPreview, const QString &vText);
void SendLocation(TFrmConsole &c, const QString &vNum, const QString &vLat, const QString &vLng,
                  const QString &vName, const QString &vAddress);
void SendPool(TFrmConsole &c, const QString &vGroupID, const QString &vTitle, const QString &vSurvey);
void CreateGroup(TFrmConsole &c, const QString &vGroupName, const QString &PParticipantNumber);
void GroupAddParticipant(TFrmConsole &c, const QString &vIDGroup, const QString &vNumber);
void GroupRemoveParticipant(TFrmConsole &c, const QString &vIDGroup, const QString &vNumber);
void GroupPromoteParticipant(TFrmConsole &c, const QString &vIDGroup, const QString &vNumber);
void GroupDemoteParticipant(TFrmConsole &c, const QString &vIDGroup, const QString &vNumber);
void GroupDelete(TFrmConsole &c, const QString &vIDGroup);
void GroupJoinViaLink(TFrmConsole &c, const QString &vLinkGroup);
void GroupLeave(TFrmConsole &c, const QString &vIDGroup);
void listGroupContacts(TFrmConsole &c, const QString &vIDGroup);
void listGroupAdmins(TFrmConsole &c, const QString &vIDGroup);
void getGroupInviteLink(TFrmConsole &c, const QString &vIDGroup);
void revokeGroupInviteLink(TFrmConsole &c, const QString &vIDGroup);
void setNewName(TFrmConsole &c, const QString &newName);
void setNewStatus(TFrmConsole &c, const QString &newStatus);
void getStatus(TFrmConsole &c, const QString &vTelefone);
void CleanChat(TFrmConsole &c, const QString &vTelefone);
void fGetMe(TFrmConsole &c);
void consoleClear(TFrmConsole &c);
void Logout(TFrmConsole &c, std::function<void(const QVariant &)> done);
void GetAllContacts(TFrmConsole &c, bool PIgnorarLeitura1);
void GetAllGroups(TFrmConsole &c, bool PIgnorarLeitura1);
void GetAllChats(TFrmConsole &c);
void GetBatteryLevel(TFrmConsole &c);
void GetMyNumber(TFrmConsole &c);
void GetProfilePicThumbURL(TFrmConsole &c, const QString &AProfilePicThumbURL);
void GetUnreadMessages(TFrmConsole &c);
void ReadMessages(TFrmConsole &c, const QString &vID);
void DeleteMessages(TFrmConsole &c, const QString &vID);
void ReadMessagesAndDelete(TFrmConsole &c, const QString &vID);
void CheckIsValidNumber(TFrmConsole &c, const QString &vNumber);
void NewCheckIsValidNumber(TFrmConsole &c, const QString &vNumber);
void CheckDelivered(TFrmConsole &c);
void CheckIsConnected(TFrmConsole &c);

} // namespace ConsoleScripts
