#include "SendStep.h"

#include "LocalizedTexts.h"
#include "SenderBridge.h"

#include <stdexcept>

namespace {

const QString kNotConnected = QStringLiteral("Not connected to WhatsApp service server");

SendStep::Outcome failed(QString text)
{
    SendStep::Outcome o;
    o.kind = SendStep::Outcome::Kind::Failed;
    // The bridge's own not-connected failures, in whatever language its texts are, are the one text
    // a later SEND takes again.
    if (SendStep::isNotConnected(text))
        text = kNotConnected;
    o.state = text == kNotConnected ? RelayRow::State::NotConnected : RelayRow::State::Failed;
    o.status = text;
    o.reportStatus = text == kNotConnected ? 0 : 1;
    o.reportText = text;
    return o;
}

} // namespace

bool SendStep::isNotConnected(const QString &text)
{
    return text == kNotConnected || (!Txt(TTextKey::TxtNotConnected).isEmpty() && text == Txt(TTextKey::TxtNotConnected)) ||
           (!Txt(TTextKey::TxtStatusDisconnected).isEmpty() && text == Txt(TTextKey::TxtStatusDisconnected));
}

SendStep::Outcome SendStep::run(SenderBridge *bridge, const QString &destination, const QString &text,
                                const std::function<QString()> &beforeSend) const
{
    if (!bridge)
        return failed(kNotConnected);
    bool wasSent = false;
    QString bridgeError;
    struct Listening
    {
        QMetaObject::Connection warning;
        ~Listening() { QObject::disconnect(warning); }
    } listening {QObject::connect(bridge, &SenderBridge::OnErroAndWarning, bridge,
                                  [&](QObject *, const QString &error, const QString &info) {
                                      bridgeError = info.isEmpty() ? error : error + ": " + info;
                                  })};
    Outcome o;
    try {
        bridge->Auth(true);
        // On disk before the page is asked: a crash from here on is never followed by a resend.
        if (const QString refused = beforeSend ? beforeSend() : QString(); !refused.isEmpty())
            throw std::runtime_error(refused.toStdString());
        bridge->Send(destination + "@c.us", text, wasSent, QString());
        if (wasSent) {
            o.kind = Outcome::Kind::Sent;
            o.state = RelayRow::State::Sent;
            o.status = QStringLiteral("Send");
            o.reportStatus = -1;
            o.reportText = QStringLiteral("Sent");
            o.messageId = bridge->LastMessageId();
            o.messageAt = bridge->LastMessageAt();
        } else if (!bridgeError.isEmpty()) {
            // An argument the bridge refused is a failure of this message, not a retry for ever.
            o = failed(bridgeError);
        } else {
            o.kind = Outcome::Kind::NotSent;
            o.state = RelayRow::State::Waiting;
            o.status = QStringLiteral("Not Send");
            o.reportStatus = 0;
            o.reportText = kNotConnected;
        }
    } catch (const SendOutcomeUnknown &e) {
        // Never sent again, also not after a restart; reported as failed with what is known.
        o.kind = Outcome::Kind::Unknown;
        o.state = RelayRow::State::Unknown;
        o.status = QString::fromUtf8(e.what());
        o.reportStatus = 1;
        o.reportText = o.status;
        o.ticket = bridge->LastSendTicket();
    } catch (const std::exception &e) {
        o = failed(QString::fromUtf8(e.what()));
    }
    return o;
}
