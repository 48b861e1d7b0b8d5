#pragma once

#include "ConsoleKinds.h"

#include <QString>
#include <cstdint>

/// Session status of the bridge; the main window is "ONLINE" exactly at Inject_Initialized.
enum class TStatusType : std::uint8_t
{
    Inject_Initialized,
    Inject_Initializing,
    Inject_Destroying,
    Inject_Destroy,
    Server_Disconnected,
    Server_Disconnecting,
    Server_Connected,
    Server_ConnectedDown,
    Server_Connecting,
    Server_ConnectingNoPhone,
    Server_ConnectingReaderCode,
    Server_TimeOut,
};

/// Where the QR code is shown: the QR window, the console's own page, or by the application.
enum class TFormQrCodeType : std::uint8_t
{
    Ft_Desktop,
    Ft_Http,
    Ft_None
};

/// File types whose names make up the image and audio lists of DataUriPrefix.
enum class TSendFile_Image : std::uint8_t
{
    Tsf_Jpg,
    Tsf_Jpeg,
    Tsf_Tif,
    Tsf_Ico,
    Tsf_Bmp,
    Tsf_Png,
    Tsf_Raw
};
enum class TSendFile_Audio : std::uint8_t
{
    Tsf_Mp3
};

/// The localized text of a status, in the language in force at the moment of the call.
QString StatusTypeText(TStatusType status);

/// True when `Actual` is the same version as `Required` or a later one. Parts are separated by "."
/// (or ","), compared one by one as whole numbers; a missing or unreadable part counts as 0.
bool IsVersionAtLeast(const QString &Required, const QString &Actual);

/// Replaces every occurrence of the tag in `PScript` by `PValue` (ASCII case ignored), in one
/// pass: the value put in is never searched again. A tag without "<" or ">" gets them added. An
/// empty tag changes nothing. `PResult`, when given, receives the updated script too.
void ReplaceTag(QString &PScript, const QString &PTag, const QString &PValue, QString *PResult = nullptr);

/// Waits at least `Milliseconds` on the calling (main) thread while processing its pending events,
/// so timers, notifications and queued work run during the wait. Sleeps at least once, even for 0.
void DelayPump(quint32 Milliseconds);

/// The "data:<class>/<ext>;base64," prefix for a file sent as Base64, from its extension.
QString DataUriPrefix(const QString &FileName);
