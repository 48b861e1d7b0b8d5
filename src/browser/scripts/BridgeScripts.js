// Script templates the bridge runs in the web client page, one per operation.
// A line "//@ Name" starts the template of that operation; it ends at the next such line.
// Every <#TAG#> receives a complete JavaScript value made by the program (a string literal, or JSON
// for the button, option and poll lists), never raw text, so a value can neither end its literal nor
// start a statement. Templates are filled in one pass: an inserted value is never searched for tags.

//@ Send
// Answers whether the page took the message: the bridge function exists, did not throw and did not
// answer false (its refusal at once, e.g. while not ready). Taken is not sent: WhatsApp's result
// follows as a console line that names the ticket.
(function () {
  var api = window.WAPI;
  if (!api || typeof api.sendMessageToID !== "function") return false;
  try { return api.sendMessageToID(<#MSG_PHONE#>, <#MSG_CORPO#>, <#MSG_TICKET#>) !== false; } catch (e) { return false; }
})();

//@ CancelSend
// Calls off a send the page has not handed to WhatsApp yet. Answers true only when the page says it
// will not be sent; a bridge without this function, or that already handed it over, answers false.
(function () {
  var api = window.WAPI;
  if (!api || typeof api.cancelSend !== "function") return false;
  try { return api.cancelSend(<#MSG_TICKET#>) === true; } catch (e) { return false; }
})();

//@ SendBase64
window.WAPI.sendImage(<#MSG_BASE64#>, <#MSG_PHONE#>, <#MSG_NOMEARQUIVO#>, <#MSG_CORPO#>);

//@ SendButtons
window.WAPI.sendButtons(<#MSG_PHONE#>, <#MSG_TITLE#>, <#MSG_BUTTONS#>, <#MSG_FOOTER#>);

//@ SendButtonList
window.WAPI.sendOptions(<#MSG_PHONE#>, <#MSG_TITLE1#>, "", <#MSG_TITLE2#>, <#MSG_TITLEBUTTON#>, <#MSG_OPTIONS#>);

//@ SendContact
window.WAPI.sendContact(<#MSG_PHONE_DEST#>, <#MSG_PHONE#>);

//@ SendLinkPreview
window.WAPI.sendLinkWithAutoPreview(<#MSG_PHONE#>, <#MSG_LINK#>, <#MSG_CORPO#>);

//@ SendLocation
window.WAPI.sendLocation(<#MSG_PHONE#>, {lat: <#MSG_LAT#>, lng: <#MSG_LNG#>, name: <#MSG_NAME#>, address: <#MSG_ADDRESS#>});

//@ SendPool
window.WAPI.sendPool(<#MSG_GROUPID#>, <#MSG_TITLE#>, <#MSG_SURVEY#>);

//@ CreateGroup
window.WAPI.createGroup(<#GROUP_NAME#>, <#PARTICIPANT_NUMBER#>);
setTimeout(function () { window.WAPI.getAllGroups(); }, 3000);

//@ GroupAddParticipant
window.WAPI.addParticipant(<#GROUP_ID#>, <#PARTICIPANT_NUMBER#>);
setTimeout(function () { window.WAPI.getGroupParticipantIDs(<#GROUP_ID#>); }, 3000);

//@ GroupRemoveParticipant
window.WAPI.removeParticipant(<#GROUP_ID#>, <#PARTICIPANT_NUMBER#>);
setTimeout(function () { window.WAPI.getGroupParticipantIDs(<#GROUP_ID#>); }, 3000);

//@ GroupPromoteParticipant
window.WAPI.promoteParticipant(<#GROUP_ID#>, <#PARTICIPANT_NUMBER#>);
setTimeout(function () { window.WAPI.getGroupAdmins(<#GROUP_ID#>); }, 3000);

//@ GroupDemoteParticipant
window.WAPI.demoteParticipant(<#GROUP_ID#>, <#PARTICIPANT_NUMBER#>);
setTimeout(function () { window.WAPI.getGroupAdmins(<#GROUP_ID#>); }, 3000);

//@ GroupDelete
window.WAPI.deleteConversation(<#GROUP_ID#>);
setTimeout(function () { window.WAPI.getAllGroups(); }, 3000);

//@ GroupJoinViaLink
window.WAPI.joinGroupViaLink(<#GROUP_LINK#>);
setTimeout(function () { window.WAPI.getAllGroups(); }, 3000);

//@ GroupLeave
window.WAPI.leaveGroup(<#GROUP_ID#>);

//@ listGroupContacts
window.WAPI.getGroupParticipantIDs(<#GROUP_ID#>);

//@ listGroupAdmins
window.WAPI.getGroupAdmins(<#GROUP_ID#>);

//@ getGroupInviteLink
window.WAPI.getGroupInviteLink(<#GROUP_ID#>);

//@ revokeGroupInviteLink
window.WAPI.revokeGroupInviteLink(<#GROUP_ID#>);

//@ setNewName
window.WAPI.setMyName(<#NEW_NAME#>);

//@ setNewStatus
window.WAPI.setMyStatus(<#NEW_STATUS#>);

//@ getStatus
window.WAPI.getStatus(<#PHONE#>);

//@ CleanChat
window.WAPI.clearChat(<#PHONE#>);

//@ fGetMe
window.WAPI.getMe();

//@ consoleClear
console.clear();

//@ Logout
// Answers once the stored login is gone; the reload then shows a new login code.
localStorage.clear(); location.reload(); true;

//@ GetAllContacts
window.WAPI.getAllContacts();

//@ GetAllGroups
window.WAPI.getAllGroups();

//@ GetAllChats
window.WAPI.getAllChats();

//@ GetBatteryLevel
window.WAPI.getBatteryLevel();

//@ GetMyNumber
getMyNumber();

//@ GetProfilePicThumbURL
window.WAPI.teste(<#PROFILE_PICTHUMB_URL#>);

//@ GetUnreadMessages
window.WAPI.getUnreadMessages(includeMe="True", includeNotifications="True", use_unread_count="True");

//@ ReadMessages
window.WAPI.sendSeen(<#MSG_PHONE#>);

//@ DeleteMessages
window.WAPI.deleteConversation(<#MSG_PHONE#>);

//@ CheckIsValidNumber
window.WAPI.isValidNumber(<#MSG_PHONE#>).then(result => SetConsoleMessage("GetCheckIsValidNumber", JSON.stringify(result))).catch(error => SetConsoleMessage("GetCheckIsValidNumber", JSON.stringify(error)));

//@ NewCheckIsValidNumber
window.WAPI.checkNumberStatus(<#PHONE#>);

//@ CheckDelivered
window.WAPI.getDelivered();

//@ CheckIsConnected
window.WAPI.isConnected();

// ----- the console window's own page calls -----

//@ StartMonitor
startMonitor(intervalSeconds=<#TEMPO#>)

//@ StopMonitor
stopMonitor();

//@ IsLoggedIn
WAPI.isLoggedIn();

//@ RequestQrCodeWEB
try {let AQrCode = document.getElementsByTagName("canvas")[0].toDataURL("image/png");console.log(JSON.stringify({"name":"getQrCodeWEB","result":{AQrCode}}));}catch(e){console.log("carregando qrcode...")}

//@ RequestQrCodeForm
try {let AQrCode = document.getElementsByTagName("canvas")[0].toDataURL("image/png");console.log(JSON.stringify({"name":"getQrCode","result":{AQrCode}}));}catch(e){console.log("Carregando qrcode web")}

//@ BridgeSelfTest
// Answers the names of the listed page functions that the injected bridge lacks (empty when all are
// there). Names are paths from window, such as "WAPI.sendMessageToID"; a getter that throws counts
// as missing.
(function (names) {
  var missing = [];
  for (var i = 0; i < names.length; i++) {
    var at = window;
    var parts = String(names[i]).split(".");
    for (var j = 0; j < parts.length && at !== undefined && at !== null; j++) {
      try { at = at[parts[j]]; } catch (e) { at = undefined; }
    }
    if (typeof at !== "function") missing.push(names[i]);
  }
  return missing;
})(<#NAMES#>);

//@ BridgeReady
// Answers true once the injected bridge says it is ready (its page library loaded, the adapter
// usable); a missing or throwing isReady counts as not ready.
(function () {
  try {
    return !!(window.WAPI && typeof window.WAPI.isReady === "function" && window.WAPI.isReady() === true);
  } catch (e) {
    return false;
  }
})();

//@ TitleWatcher
// Reports document.title whenever it changed, once per batch of DOM changes (system Chromium only).
// The browser runs it in every frame: only the top document's title is the page's.
(() => { if (window.top !== window) return; let last = ''; const report = () => { const t = document.title; if (t !== last) { last = t; __dovrelayTitle(t); } }; new MutationObserver(report).observe(document, {subtree: true, childList: true, characterData: true}); report(); })();

//@ OriginGuard
// Runs the document-start script only in the web client's own top document: not in its frames, which
// share its origin when they are its own or blank (the system Chromium runs it in every frame).
if (window.top === window && window.location.origin === <#ORIGIN#>) {
<#SOURCE#>
}
