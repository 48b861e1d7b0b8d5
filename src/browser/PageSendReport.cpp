/*
 * Turns one line of the page's console into a typed send report, or into nothing. Both readers go
 * through a shared helper that checks the envelope's name and hands back its inner object. A line
 * that fails at any stage gives an empty object, which the readers' own checks for required fields
 * then reject.
 */
#include "PageSendReport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace PageSendReport {

namespace {

// The result object of an envelope named `name`, or an empty object.
QJsonObject resultOf(const QString &line, QLatin1StringView name, QLatin1StringView mustContain)
{
    // Most lines are other answers: a cheap look first, the parse only for candidates.
    if (!line.contains(name) || !line.contains(mustContain))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
    if (!doc.isObject())
        return {};
    const QJsonObject envelope = doc.object();
    if (envelope.value(QLatin1String("name")).toString() != name)
        return {};
    return envelope.value(QLatin1String("result")).toObject();
}

} // namespace

std::optional<Result> SendResultFrom(const QString &line)
{
    const QJsonObject r = resultOf(line, QLatin1StringView("sendMessageToID"), QLatin1StringView("\"ticket\""));
    const QJsonValue ticket = r.value(QLatin1String("ticket"));
    if (!ticket.isString() || ticket.toString().isEmpty())
        return std::nullopt;
    Result out;
    out.ticket = ticket.toString();
    out.status = r.value(QLatin1String("status")).toString();
    out.to = r.value(QLatin1String("to")).toString();
    out.messageId = r.value(QLatin1String("id")).toString();
    out.error = r.value(QLatin1String("error")).toString();
    out.code = r.value(QLatin1String("code")).toString();
    return out;
}

std::optional<Ack> AckFrom(const QString &line)
{
    const QJsonObject r = resultOf(line, QLatin1StringView("onAck"), QLatin1StringView("\"ack\""));
    const QJsonValue id = r.value(QLatin1String("id"));
    const QJsonValue ack = r.value(QLatin1String("ack"));
    if (!id.isString() || id.toString().isEmpty() || !ack.isDouble())
        return std::nullopt;
    const double value = ack.toDouble();
    // Only whole numbers from -1 to 100 pass: 3 becomes an Ack with ack 3, while 2.5 or 101 gives
    // nullopt. The range is tested before the cast to int, which is undefined for a double that
    // does not fit.
    if (value != std::floor(value) || value < -1 || value > 100)
        return std::nullopt;
    return Ack {id.toString(), r.value(QLatin1String("to")).toString(), int(value)};
}

} // namespace PageSendReport
