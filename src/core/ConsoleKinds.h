#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class TClassPadrao;

/// Kinds of console message (answers of the page) and of notification header (raised by the
/// program itself). The ordinals are part of the protocol with the bridge: do not reorder.
enum class TTypeHeader : std::uint8_t
{
    Th_None,
    Th_GetAllContacts,
    Th_GetAllChats,
    Th_GetUnreadMessages,
    Th_getUnreadMessagesFromMe,
    Th_GetAllGroupContacts,
    Th_GetBatteryLevel,
    Th_GetQrCodeForm,
    Th_GetQrCodeWEB,
    Th_GetMyNumber,
    Th_OnChangeConnect,
    Th_getIsDelivered,
    Th_GetReserv2,
    Th_GetReserv3,
    Th_GetReserv4,
    Th_GetReserv5,
    Th_GetReserv6,
    Th_GetReserv7,
    Th_GetCheckIsValidNumber,
    Th_GetCheckIsConnected,
    Th_GetProfilePicThumb,
    Th_getAllGroups,
    Th_getAllGroupAdmins,
    Th_Disconnected,
    Th_Disconnecting,
    Th_Connected,
    Th_ConnectedDown,
    Th_Connecting,
    Th_ConnectingFt_Desktop,
    Th_ConnectingFt_HTTP,
    Th_ConnectingNoPhone,
    Th_Destroy,
    Th_Destroying,
    Th_NewSyncContact,
    Th_Initializing,
    Th_Initialized,
    Th_Abort,
    Th_ForceDisconnect,
    Th_AlterConfig,
    Th_GetStatusMessage,
    Th_GetGroupInviteLink,
    Th_GetMe,
    Th_NewCheckIsValidNumber,
    Th_GetIncomingCall,
};

inline constexpr int kTypeHeaderCount = static_cast<int>(TTypeHeader::Th_GetIncomingCall) + 1;

/// The value's full name as written in code, e.g. "Th_GetMe".
QString TypeHeaderName(TTypeHeader header);

/// The name the page uses on the wire: the full name without "Th_", in lower case, e.g. "getme".
QString TypeHeaderWireName(TTypeHeader header);

/// Maps a message name to its kind. An exact wire name wins; otherwise the first value whose full
/// name contains the name (ASCII case-insensitive) is taken, which is how "getQrCode" reaches
/// Th_GetQrCodeForm. Empty or unknown names give Th_None.
TTypeHeader HeaderFromName(const QString &name);

/// The one channel from the browser host to the bridge: a header, a value text and the parsed
/// record (may be null; only read by the callee, owned by whoever built it).
using TNotificationCenter =
    std::function<void(TTypeHeader PTypeHeader, const QString &PValue, const TClassPadrao *PReturnClass)>;
