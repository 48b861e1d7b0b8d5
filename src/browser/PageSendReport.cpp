#include "PageSendReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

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

// The message id proper of a serialized id's parts: the middle one, after "true"/"false" and the chat.
QString keyOfParts(const QStringList &parts)
{
    if (parts.size() < 3 || (parts[0] != QLatin1String("true") && parts[0] != QLatin1String("false")) ||
        parts[2].isEmpty())
        return {};
    return parts[2];
}

// WhatsApp's time in whole seconds since 1970; anything else is no time rather than a wrong one.
QDateTime secondsFrom(const QJsonValue &t)
{
    const double s = t.toDouble(-1);
    if (!t.isDouble() || s <= 0 || s >= 1e11 || s != std::floor(s))
        return {};
    return QDateTime::fromSecsSinceEpoch(qint64(s), Qt::UTC);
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
    out.at = secondsFrom(r.value(QLatin1String("serverT")));
    return out;
}

bool Result::notSent() const
{
    return status == QLatin1String("failed") &&
           (code == QLatin1String("lookup_failed") || code == QLatin1String("not_ready") ||
            code == QLatin1String("not_sent"));
}

QString MessageKeyOf(const QString &serializedId)
{
    return keyOfParts(serializedId.split(u'_'));
}

std::optional<Ack> AckFrom(const QString &line)
{
    const QJsonObject r = resultOf(line, QLatin1StringView("onAck"), QLatin1StringView("\"ack\""));
    const QJsonValue id = r.value(QLatin1String("id"));
    const QJsonValue ack = r.value(QLatin1String("ack"));
    if (!id.isString() || id.toString().isEmpty() || !ack.isDouble())
        return std::nullopt;
    const double value = ack.toDouble();
    if (value != std::floor(value) || value < -1 || value > 100)
        return std::nullopt;
    // Pages that name only the serialized id (fromMe_chat_key[_reader]): its parts say the rest.
    const QString serialized = id.toString();
    if (r.value(QLatin1String("fromMe")) == QJsonValue(false) || serialized.startsWith(QLatin1String("false_")))
        return std::nullopt;
    const QStringList parts = serialized.split(u'_');
    QString key = r.value(QLatin1String("key")).toString();
    if (key.isEmpty())
        key = keyOfParts(parts);
    QString reader = r.value(QLatin1String("reader")).toString();
    if (reader.isEmpty() && !r.contains(QLatin1String("key")) && parts.size() >= 4)
        reader = parts.mid(3).join(u'_');
    return Ack {serialized, key, r.value(QLatin1String("to")).toString(), reader, int(value)};
}

std::optional<Incoming> IncomingFrom(const QString &line)
{
    const QJsonObject r = resultOf(line, QLatin1StringView("onIncoming"), QLatin1StringView("\"from\""));
    const auto text = [&](const char *name) {
        const QJsonValue v = r.value(QLatin1String(name));
        return v.isString() ? v.toString() : QString();
    };
    Incoming in {text("id"), text("key"), text("from"), text("type"), text("text"), {}, text("quotedKey"), text("quotedId")};
    if (in.key.isEmpty())
        in.key = MessageKeyOf(in.messageId);
    if (in.messageId.isEmpty() || in.key.isEmpty() || in.from.isEmpty() || in.type.isEmpty())
        return std::nullopt;
    in.at = secondsFrom(r.value(QLatin1String("t")));
    return in;
}

std::optional<QString> HandOverFrom(const QString &line)
{
    const QJsonValue ticket =
        resultOf(line, QLatin1StringView("handedOver"), QLatin1StringView("\"ticket\"")).value(QLatin1String("ticket"));
    if (!ticket.isString() || ticket.toString().isEmpty())
        return std::nullopt;
    return ticket.toString();
}

} // namespace PageSendReport
