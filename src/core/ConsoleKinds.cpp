/*
 * Translates between message kinds and their names, in both directions. All three functions rest
 * on one name table indexed by the enum's ordinal, and the wire name and the reverse lookup use a
 * lower-case copy of it.
 */
#include "ConsoleKinds.h"

#include "TextRules.h"

#include <array>

namespace {

// Entries must stand in the order of TTypeHeader, because the ordinal is the index. A surplus
// entry does not compile, but a swapped or missing one does and gives kinds the wrong name.
constexpr std::array<const char *, kTypeHeaderCount> kNames = {
    "Th_None",
    "Th_GetAllContacts",
    "Th_GetAllChats",
    "Th_GetUnreadMessages",
    "Th_getUnreadMessagesFromMe",
    "Th_GetAllGroupContacts",
    "Th_GetBatteryLevel",
    "Th_GetQrCodeForm",
    "Th_GetQrCodeWEB",
    "Th_GetMyNumber",
    "Th_OnChangeConnect",
    "Th_getIsDelivered",
    "Th_GetReserv2",
    "Th_GetReserv3",
    "Th_GetReserv4",
    "Th_GetReserv5",
    "Th_GetReserv6",
    "Th_GetReserv7",
    "Th_GetCheckIsValidNumber",
    "Th_GetCheckIsConnected",
    "Th_GetProfilePicThumb",
    "Th_getAllGroups",
    "Th_getAllGroupAdmins",
    "Th_Disconnected",
    "Th_Disconnecting",
    "Th_Connected",
    "Th_ConnectedDown",
    "Th_Connecting",
    "Th_ConnectingFt_Desktop",
    "Th_ConnectingFt_HTTP",
    "Th_ConnectingNoPhone",
    "Th_Destroy",
    "Th_Destroying",
    "Th_NewSyncContact",
    "Th_Initializing",
    "Th_Initialized",
    "Th_Abort",
    "Th_ForceDisconnect",
    "Th_AlterConfig",
    "Th_GetStatusMessage",
    "Th_GetGroupInviteLink",
    "Th_GetMe",
    "Th_NewCheckIsValidNumber",
    "Th_GetIncomingCall",
};

// Built once, at the first call; C++ guarantees that concurrent first calls wait for that one
// initialisation.
const std::array<QString, kTypeHeaderCount> &lowerNames()
{
    static const std::array<QString, kTypeHeaderCount> names = [] {
        std::array<QString, kTypeHeaderCount> n;
        for (int i = 0; i < kTypeHeaderCount; ++i)
            n[i] = AsciiLower(QString::fromLatin1(kNames[i]));
        return n;
    }();
    return names;
}

} // namespace

QString TypeHeaderName(TTypeHeader header)
{
    const int i = static_cast<int>(header);
    if (i < 0 || i >= kTypeHeaderCount)
        return {};
    return QString::fromLatin1(kNames[i]);
}

QString TypeHeaderWireName(TTypeHeader header)
{
    const int i = static_cast<int>(header);
    if (i < 0 || i >= kTypeHeaderCount)
        return {};
    // Cuts the three characters "th_".
    return lowerNames()[i].mid(3);
}

TTypeHeader HeaderFromName(const QString &name)
{
    const QString s = AsciiLower(TrimBlanks(name));
    if (s.isEmpty())
        return TTypeHeader::Th_None;
    const auto &names = lowerNames();
    for (int i = 0; i < kTypeHeaderCount; ++i) {
        // The exact pass has to come first: "connected" would otherwise stop at
        // Th_GetCheckIsConnected, which contains it and stands before Th_Connected.
        if (QStringView(names[i]).mid(3) == s) {
            if (i != 0)
                return static_cast<TTypeHeader>(i);
            break;
        }
    }
    for (int i = 0; i < kTypeHeaderCount; ++i) {
        // The table still has its "th_" here, so a full name such as "Th_GetMe" is also found.
        // Where several names contain the text, the lowest ordinal wins.
        if (names[i].contains(s))
            return static_cast<TTypeHeader>(i);
    }
    return TTypeHeader::Th_None;
}
