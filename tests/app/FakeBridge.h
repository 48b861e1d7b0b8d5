#pragma once

// A recording bridge in place of the real page, queues for the business simulator, and the core's
// loader and send loop driven by hand.
#include "LocalizedTexts.h"
#include "RelayCore.h"
#include "RelayCoreTestAccess.h"
#include "SenderBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <stdexcept>

class FakeBridge : public SenderBridge
{
public:
    TStatusType status = TStatusType::Inject_Initialized;
    QStringList sentTo, sentTexts;
    int logouts = 0;
    int shutdowns = 0;
    int qrStarts = 0;
    bool refuseShutdown = false;
    std::function<void(const QString &, bool &)> onSend = [](const QString &, bool &sent) { sent = true; };

    bool Auth(bool PRaise) override
    {
        const bool ok = status == TStatusType::Inject_Initialized;
        if (!ok && PRaise)
            throw std::runtime_error(Txt(TTextKey::TxtStatusDisconnected).toStdString());
        return ok;
    }
    TStatusType Status() const override { return status; }
    QString StatusToStr() const override { return {}; }
    void FormQrCodeStart(bool) override { ++qrStarts; }
    void SetFormQrCodeType(TFormQrCodeType) override {}
    bool FormQrCodeShowing() const override { return true; }
    void SetFormQrCodeShowing(bool) override {}
    void Logtout() override { ++logouts; }
    void Disconnect() override {}
    bool ShutDown(bool) override
    {
        ++shutdowns;
        return !refuseShutdown;
    }
    void Send(const QString &number, const QString &text, bool &wasSent, const QString &) override
    {
        sentTo << number;
        sentTexts << text;
        onSend(number, wasSent);
    }
    void SetAutoAdjust(bool) override {}
    QString LastMessageId() const override { return messageId; }
    QString LastSendTicket() const override { return ticket; }
    void late(bool sent, const QString &id, const QString &text = QString()) { emit OnLateSendResult(this, ticket, sent, id, text); }
    void warn(const QString &text) { emit OnErroAndWarning(this, text, QString()); }
    void ack(const QString &key, int value, const QString &reader = QString()) { emit OnMessageAck(this, key, reader, value); }
    QString messageId;
    QString ticket = QStringLiteral("dv-1-test");
};

inline QByteArray queueOf(int n, const QString &body = QStringLiteral("Message %1"))
{
    QJsonArray queue;
    for (int i = 1; i <= n; ++i)
        queue.append(QJsonObject {{"OutgoingID", 100 + i}, {"MessageBody", body.arg(i)}, {"Destination", QString("55119876500%1").arg(i, 2, 10, QChar('0'))}});
    return QJsonDocument(queue).toJson();
}

/// Runs the loader until its load is complete, without waiting for its timer.
inline void loadWholeQueue(RelayCore &core)
{
    inside(core).FLimitFrom() = 0;
    inside(core).firstPagePending() = true;
    do
        inside(core).tmrGetMessagesTimer();
    while (inside(core).tmrGetMessages()->isActive());
}

/// The send loop as its timers drive it, the timers fired by hand until none is due.
inline void runSendTimers(RelayCore &core)
{
    for (int guard = 0; guard < 1000; ++guard) {
        if (inside(core).tmrWaitCountdown()->isActive() || !!core.PauseSecondsLeft())
            inside(core).tmrWaitCountdownTimer();
        else if (inside(core).tmrSendOneMessage()->isActive())
            inside(core).tmrSendOneMessageTimer();
        else
            break;
    }
}
