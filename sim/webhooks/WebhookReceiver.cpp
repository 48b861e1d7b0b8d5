/*
 * Plays an HTTP endpoint for signed events on a loopback port and misbehaves on demand. Bytes
 * gather per socket until a whole request is there; it is then parsed, its signature is checked,
 * and the current behaviour decides whether it is answered, delayed, dropped or left hanging. That
 * behaviour is shared by all connections and, when a control file is set, read again for each new
 * connection and each parsed request.
 */
#include "WebhookReceiver.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

WebhookReceiver::WebhookReceiver(QByteArray secret, QObject *parent)
    : QObject(parent), m_secret(std::move(secret)), m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free one. A failed listen leaves serverPort() at 0, which is
    // how a caller sees the failure.
    m_server->listen(QHostAddress::LocalHost, 0);
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            readControl();
            // Accepted and dropped at once, so the port stays bound. The disconnected handler is
            // not connected yet, hence the explicit deleteLater().
            if (m_behaviour == Behaviour::Gone) {
                s->abort();
                s->deleteLater();
                continue;
            }
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

WebhookReceiver::~WebhookReceiver() = default;

QString WebhookReceiver::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/events").arg(m_port);
}

void WebhookReceiver::setBehaviour(Behaviour b, int slowMs)
{
    m_behaviour = b;
    m_slowMs = slowMs;
}

// Retries repeat an event id, so the first request answered 200 stands for the event: answers 500,
// 200, 200 for one id yield the second request only.
QList<WebhookReceiver::Request> WebhookReceiver::accepted() const
{
    QList<Request> out;
    QSet<QString> seen;
    for (const Request &r : m_requests)
        if (r.answered == 200 && !seen.contains(r.eventId)) {
            seen.insert(r.eventId);
            out << r;
        }
    return out;
}

void WebhookReceiver::onReadable(QTcpSocket *socket)
{
    // A request may arrive in pieces; what came so far is kept as a property of the socket and
    // goes away with it.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    qsizetype length = 0;
    Request r;
    for (QByteArray line : lines) {
        line = line.trimmed();
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            length = value.toLongLong();
        else if (name == "x-dovrelay-timestamp")
            r.timestamp = value;
        else if (name == "x-dovrelay-signature")
            r.signature = value;
    }
    // With the blank line found at 100 and a length of 20, the body spans bytes 104 to 123, so
    // parsing waits until 124 are there.
    if (buffer.size() < end + 4 + length)
        return;
    r.body = buffer.mid(end + 4, length);
    socket->setProperty("buffer", buffer.mid(end + 4 + length));
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, m_secret);
    mac.addData(r.timestamp + "." + r.body);
    r.signatureValid = r.signature == "sha256=" + mac.result().toHex();
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    r.eventId = o.value("eventId").toString();
    r.kind = o.value("kind").toString();
    r.outgoingId = o.value("outgoingId").toString();
    readControl();
    m_requests << r;
    // An index, because the list can grow while a slow answer waits, which could invalidate a
    // pointer.
    const int index = int(m_requests.size()) - 1;
    // These get no answer, so they are written now with answered 0; the others are written by
    // answer(), once the status is known.
    if (m_behaviour == Behaviour::Silent || m_behaviour == Behaviour::Reset || m_behaviour == Behaviour::Gone)
        record(r);
    switch (m_behaviour) {
    case Behaviour::Slow:
        // The socket is the timer's context: if it is destroyed during the wait, answer() does not
        // run on a dead pointer.
        QTimer::singleShot(m_slowMs, socket, [this, socket, index] { answer(socket, index); });
        break;
    case Behaviour::Silent:
        break;
    case Behaviour::Reset:
    case Behaviour::Gone:
        socket->abort();
        break;
    default:
        answer(socket, index);
    }
}

// The behaviour is looked at again here, so a slow request gets 500 if it changed to Fail500
// during the wait.
void WebhookReceiver::answer(QTcpSocket *socket, int index)
{
    // A receiver rejects what it cannot verify.
    const int status = m_behaviour == Behaviour::Fail500 ? 500 : m_requests[index].signatureValid ? 200 : 401;
    m_requests[index].answered = status;
    record(m_requests[index]);
    const QByteArray reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : "Internal Server Error";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                  "\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
}

std::optional<WebhookReceiver::Behaviour> WebhookReceiver::BehaviourNamed(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == "up")
        return Behaviour::Up;
    if (n == "slow")
        return Behaviour::Slow;
    if (n == "500")
        return Behaviour::Fail500;
    if (n == "reset")
        return Behaviour::Reset;
    if (n == "silent")
        return Behaviour::Silent;
    if (n == "gone")
        return Behaviour::Gone;
    return std::nullopt;
}

// A missing or empty file, or an unknown first word, leaves the behaviour as it was. "slow" alone
// keeps the current delay; "slow 3000" sets it to 3000 ms.
void WebhookReceiver::readControl()
{
    if (m_controlFile.isEmpty())
        return;
    QFile f(m_controlFile);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QStringList words = QString::fromUtf8(f.readAll()).simplified().split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    if (const auto b = BehaviourNamed(words[0]))
        setBehaviour(*b, words.size() > 1 ? words[1].toInt() : m_slowMs);
}

void WebhookReceiver::record(const Request &r) const
{
    if (m_recordFile.isEmpty())
        return;
    QFile f(m_recordFile);
    if (!f.open(QIODevice::Append))
        return;
    const QJsonObject line {{"eventId", r.eventId}, {"kind", r.kind}, {"outgoingId", r.outgoingId},
                            {"signatureValid", r.signatureValid}, {"answered", r.answered},
                            {"body", QString::fromUtf8(r.body)}};
    f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
}
