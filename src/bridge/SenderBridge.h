#pragma once

#include "BridgeConstants.h"
#include "PageSendReport.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <stdexcept>

class PageHandle;

/// Thrown by Send when the message was handed to WhatsApp (or the page cannot say it was not) but
/// WhatsApp's result did not come within the wait: it may or may not have gone out, so it must not
/// be sent again automatically. The text begins with "Outcome unknown: ".
class SendOutcomeUnknown : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// What the relay core uses of the bridge component: session control, status, sending, the status
/// events and the page. `VIdever` implements it; tests of the core put a recording double in its
/// place.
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
    /// Ends the session for the program's close (the close itself ends the program). False (and
    /// nothing done) when the operator refuses the close, or while a shut-down is already running;
    /// the caller then cancels its close.
    [[nodiscard]] virtual bool ShutDown(bool PWarning) = 0;

    /// Sends a text and waits for WhatsApp's result; `wasSentMain` is set only when WhatsApp accepted
    /// it (its message id is then LastMessageId()). A refusal by WhatsApp throws its text
    /// (std::runtime_error), a result that did not come in time for a message handed to WhatsApp
    /// throws SendOutcomeUnknown. False without a throw: nothing went out (the page did not take the
    /// message, its lookup of the number could not be made, or the wait ended before it was handed
    /// over and the page confirmed it was called off). Argument errors arrive through OnErroAndWarning.
    virtual void Send(const QString &PNumberPhone, const QString &PMessage, bool &wasSentMain,
                      const QString &PEtapa) = 0;
    /// WhatsApp's id of the message the last Send had accepted, empty when none.
    virtual QString LastMessageId() const { return {}; }
    /// WhatsApp's time of that message, invalid when the page gave none.
    virtual QDateTime LastMessageAt() const { return {}; }
    /// The page's ticket of the last Send, by which a result that comes after its wait is named.
    virtual QString LastSendTicket() const { return {}; }

    /// The number adjuster's switch (destinations into full international numbers).
    virtual void SetAutoAdjust(bool value) = 0;
    /// The page the bridge drives; null when there is none (a test double).
    virtual PageHandle *Page() { return nullptr; }

signals:
    void OnGetStatus(QObject *Sender);
    void OnConnected(QObject *Sender);
    void OnDisconnected(QObject *Sender);
    void OnDisconnectedBrute(QObject *Sender);
    void OnErroAndWarning(QObject *Sender, const QString &PError, const QString &PInfoAdc);
    /// The injected bridge script lacks functions the program calls; the session stays offline.
    void OnBridgeIncomplete(QObject *Sender, const QString &Text);
    /// WhatsApp reported a new acknowledgement of a sent message (-1 error, 0 clock, 1 sent,
    /// 2 received, 3 read, 4 played). MessageKey: the message id proper (the middle part of its
    /// serialized id, the same in every ack of it); Reader: in groups who received or read it.
    void OnMessageAck(QObject *Sender, const QString &MessageKey, const QString &Reader, int Ack);
    /// A customer's message to this account (text or media kind, and the message it quotes).
    void OnIncomingMessage(QObject *Sender, const PageSendReport::Incoming &Message);
    /// WhatsApp's result of a send whose wait had ended (its outcome was unknown): Sent, and then
    /// MessageId, or the failure's Text. Not reported to the service again; the journal takes it.
    void OnLateSendResult(QObject *Sender, const QString &Ticket, bool Sent, const QString &MessageId,
                          const QString &Text);
};
