#pragma once

#include <QString>

#include <optional>

/// The page's asynchronous reports about sends: the result of a ticketed send
/// ({"name":"sendMessageToID","result":{"status":..,"ticket":..,...}}) and the later
/// acknowledgements of a sent message ({"name":"onAck","result":{"id":..,"to":..,"ack":n}}).
namespace PageSendReport {

struct Result
{
    QString ticket;
    QString status; // "sent" or "failed"
    QString to;
    QString messageId;
    QString error;
    QString code;
    bool sent() const { return status == QLatin1String("sent"); }
};

struct Ack
{
    QString messageId;
    QString to;
    int ack = 0;
};

/// A console line that is the result of a ticketed send; nullopt for any other line (also a send
/// result without a ticket, as the other send functions write).
std::optional<Result> SendResultFrom(const QString &line);
/// A console line that is an acknowledgement with a message id and an integer ack.
std::optional<Ack> AckFrom(const QString &line);

} // namespace PageSendReport
