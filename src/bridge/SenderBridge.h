#pragma once

#include "BridgeConstants.h"

#include <QObject>
#include <QString>

/// What the sender's main window uses of the bridge component: session control, status, sending and
/// the status events. `VIdever` implements it; tests of the main window put a recording double in
/// its place.
class SenderBridge : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SenderBridge() override;

    /// True exactly when the status is Inject_Initialized; raises the localized not-connected text
    /// when not and `PRaise` is set.
    virtual bool Auth(bool PRaise) = 0;
    virtual TStatusType Status() const = 0;
    virtual QString StatusToStr() const = 0;

    virtual void FormQrCodeStart(bool PViewForm) = 0;
    virtual void SetFormQrCodeType(TFormQrCodeType value) = 0;
    virtual bool FormQrCodeShowing() const = 0;
    virtual void SetFormQrCodeShowing(bool value) = 0;

    virtual void Logtout() = 0;
    /// Ends the browser session; waits (pumping events) until the console window is gone.
    virtual void Disconnect() = 0;
    /// Ends the session and the program. False (and nothing done) when the operator refuses the
    /// close, or while a shut-down is already running; the caller then cancels its close.
    [[nodiscard]] virtual bool ShutDown(bool PWarning) = 0;

    /// Sends a text; returns after the page was asked or the bridge gave up, with `wasSentMain` set
    /// when the message was handed to the page. Argument errors arrive through OnErroAndWarning.
    virtual void Send(const QString &PNumberPhone, const QString &PMessage, bool &wasSentMain,
                      const QString &PEtapa) = 0;

    /// The number adjuster's switch (destinations into full international numbers).
    virtual void SetAutoAdjust(bool value) = 0;

signals:
    void OnGetStatus(QObject *Sender);
    void OnConnected(QObject *Sender);
    void OnDisconnected(QObject *Sender);
    void OnDisconnectedBrute(QObject *Sender);
    void OnErroAndWarning(QObject *Sender, const QString &PError, const QString &PInfoAdc);
    /// The injected bridge script lacks functions the program calls; the session stays offline.
    void OnBridgeIncomplete(QObject *Sender, const QString &Text);
};
