#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

/// The page's asynchronous reports about sends: the moment a ticketed send is handed to WhatsApp
/// ({"name":"handedOver","result":{"ticket":..,"fn":..,"to":..}}), its result
/// ({"name":"sendMessageToID","result":{"status":..,"ticket":..,...}}) and the later
/// acknowledgements of a sent message
/// ({"name":"onAck","result":{"id":..,"key":..,"fromMe":true,"to":..,"ack":n,"reader":..}}) and the
/// customers' messages to this account
/// ({"name":"onIncoming","result":{"id":..,"key":..,"from":..,"type":..,"text":..,"t":..,"quotedKey":..}}).
namespace PageSendReport {

struct Result
{
    QString ticket;
    QString status; // "sent" or "failed"
    QString to;
    QString messageId;
    QString error;
    QString code;
    /// WhatsApp's time of the send (UTC), invalid when its result gave none.
    QDateTime at;
    bool sent() const { return status == QLatin1String("sent"); }
    /// The page says nothing reached WhatsApp (its lookup could not be made, it was not ready, the
    /// library call did not start): the message may be sent again.
    bool notSent() const;
};

struct Ack
{
    /// The id as the page gave it; for a group or a LID chat it is rebuilt from the receipt and
    /// differs from the sent message's serialized id.
    QString messageId;
    /// The message id proper (the key's id), the same in every ack of one sent message.
    QString key;
    QString to;
    /// Groups: who received or read it; empty for a contact.
    QString reader;
    int ack = 0;
};

struct Incoming
{
    /// WhatsApp's serialized id of the customer's message, and its id proper.
    QString messageId;
    QString key;
    /// The sender's chat ("...@c.us", or "...@lid" where WhatsApp hides the number).
    QString from;
    /// WhatsApp's message type: "chat" for text, else the media or other kind ("image", "ptt", ...).
    QString type;
    /// The text, or a media message's caption; empty when it has none.
    QString text;
    /// WhatsApp's time of the message (UTC); invalid when the page gave none.
    QDateTime at;
    /// The message it quotes: its id proper, and its serialized id when the page knew it.
    QString quotedKey;
    QString quotedId;
};

/// The message id proper of a serialized id "true_<chat>_<id>[_<participant>]", empty when it has
/// not that form.
QString MessageKeyOf(const QString &serializedId);

/// A console line that is the result of a ticketed send; nullopt for any other line (also a send
/// result without a ticket, as the other send functions write).
std::optional<Result> SendResultFrom(const QString &line);
/// A console line that is an acknowledgement of an own message with a message id and an integer ack.
std::optional<Ack> AckFrom(const QString &line);
/// A console line that reports a customer's message with an id, a sender and a type.
std::optional<Incoming> IncomingFrom(const QString &line);
/// The ticket of a console line that says a ticketed send was handed to WhatsApp.
std::optional<QString> HandOverFrom(const QString &line);

} // namespace PageSendReport
