#pragma once

#include "ConsoleKinds.h"

#include <QString>

class QObject;

/// Tunable settings of the bridge component. Setters clamp, notify the component (zoom), create
/// the attachment folder and record the attachment values in "ConfVIdever.ini".
class VIdeverConfig
{
public:
    /// `programDir`: folder of the running executable with a trailing "/"; empty takes the one of
    /// GlobalCEFApp, else the executable's own.
    explicit VIdeverConfig(QObject *AOwner = nullptr, const QString &programDir = QString());

    bool ControlSend() const { return FControlSend; }
    void SetControlSend(bool value) { FControlSend = value; }
    qint16 ControlSendTimeSec() const { return FControlSendTimeSec; }
    void SetControlSendTimeSec(qint16 value);
    bool AutoStart() const { return FAutoStart; }
    void SetAutoStart(bool value) { FAutoStart = value; }
    int AutoDelay() const { return FAutoDelay; }
    void SetAutoDelay(int value) { FAutoDelay = value; }
    bool AutoDelete() const { return FAutoDelete; }
    void SetAutoDelete(bool value) { FAutoDelete = value; }
    bool ReceiveAttachmentAuto() const { return FReceiveAttachmentAuto; }
    void SetReceiveAttachmentAuto(bool value);
    QString ReceiveAttachmentPath() const { return FReceiveAttachmentPath; }
    /// Throws std::runtime_error ("Error creating directory in " + folder) when the folder cannot
    /// be made; the stored path is then unchanged.
    void SetReceiveAttachmentPath(const QString &value);
    qint16 Zoom() const { return FZoom; }
    void SetZoom(qint16 value);
    qint16 LowBatteryIs() const { return FLowBattery; }
    /// Throws std::runtime_error ("Value must be between 5 and 90") outside 5..90.
    void SetLowBatteryIs(qint16 value);
    int SecondsMonitor() const { return FSecondsMonitor; }
    void SetSecondsMonitor(int value);
    bool SyncContacts() const { return FSyncContacts; }
    void SetSyncContacts(bool value) { FSyncContacts = value; }
    bool ShowRandom() const { return FShowRandom; }
    void SetShowRandom(bool value) { FShowRandom = value; }

    QObject *Owner() const { return m_owner; }
    TNotificationCenter OnNotificationCenter;

private:
    bool FControlSend = true;
    bool FAutoStart = false;
    int FSecondsMonitor = 3;
    bool FAutoDelete = false;
    int FAutoDelay = 2500;
    bool FSyncContacts = true;
    bool FShowRandom = true;
    qint16 FLowBattery = 30;
    qint16 FControlSendTimeSec = 8;
    QString FReceiveAttachmentPath;
    QObject *m_owner = nullptr;
    bool FReceiveAttachmentAuto = false;
    qint16 FZoom = -1;
    QString m_programDir;
};
