#include "ConsoleListener.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <limits>
#include <optional>

namespace {

QByteArray errorAnswer(int status, const char *reason, const QByteArray &text)
{
    const QByteArray body = text + '\n';
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
}

/// Writes the answer and closes after it; a peer that does not take the answer is not waited for long.
void answerAndClose(QTcpSocket *socket, const QByteArray &answer, int waitMs)
{
    socket->write(answer);
    socket->disconnectFromHost();
    QTimer::singleShot(waitMs, socket, [s = QPointer<QTcpSocket>(socket)] {
        if (s)
            s->abort();
    });
}

/// Watches one connection. Its first readyRead slot runs before the HTTP server's and sees the bytes
/// that arrived since the server last read (peek, nothing taken); its second runs after the server's
/// and notes what is left unread. The stream is cut into requests by the same rules the server uses
/// (header block up to the empty line, then Content-Length bytes).
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket *socket, const ConnectionLimits &limits)
        : QObject(socket), m_socket(socket), m_limits(limits)
    {
        m_requestTimer.setSingleShot(true);
        m_idleTimer.setSingleShot(true);
        connect(&m_requestTimer, &QTimer::timeout, this,
                [this] { refuse(408, "Request Timeout", "the request did not arrive in time"); });
        connect(&m_idleTimer, &QTimer::timeout, this, [this] { m_socket->abort(); });
        // A connection that never sends a request is not kept as long as one that did.
        m_idleTimer.start(qMin(m_limits.idleTimeoutMs, m_limits.requestTimeoutMs));
    }

    void beforeServer()
    {
        if (m_closing) {
            discardUnread();
            return;
        }
        const qint64 unread = m_socket->bytesAvailable();
        const qint64 fresh = unread - m_unreadAfterServer;
        if (fresh > 0) {
            const QByteArray bytes = m_socket->peek(unread).right(fresh);
            m_arrived += fresh;
            scan(bytes);
        }
        checkRefusal();
    }

    void afterServer()
    {
        m_unreadAfterServer = m_socket->bytesAvailable();
        checkRefusal();
        if (m_closeAfter && !m_closing && m_arrived - m_socket->bytesAvailable() >= *m_closeAfter) {
            m_closing = true;
            stopTimers();
            discardUnread();
            m_socket->disconnectFromHost(); // after what is written
        }
    }

private:
    void scan(const QByteArray &bytes)
    {
        qint64 offset = m_arrived - bytes.size();
        for (qsizetype i = 0; i < bytes.size() && !m_refusal;) {
            if (m_bodyLeft > 0) {
                const qint64 take = qMin<qint64>(m_bodyLeft, bytes.size() - i);
                m_bodyLeft -= take;
                i += take;
                if (m_bodyLeft == 0)
                    requestDone();
                continue;
            }
            if (m_head.isEmpty()) {
                m_requestStart = offset + i;
                m_idleTimer.stop();
                m_requestTimer.start(m_limits.requestTimeoutMs);
            }
            // Header bytes one chunk at a time up to the end of the block or of what came.
            const qsizetype room = m_limits.maxHeaderBytes + 4 - m_head.size();
            const QByteArray piece = bytes.mid(i, qMin<qsizetype>(room, bytes.size() - i));
            const qsizetype searchFrom = qMax<qsizetype>(0, m_head.size() - 3);
            m_head += piece;
            const qsizetype end = m_head.indexOf("\r\n\r\n", searchFrom);
            if (end < 0) {
                // Empty lines before a request line are allowed and skipped.
                if (m_head == "\r\n" || m_head == "\n") {
                    m_head.clear();
                    i += piece.size();
                    continue;
                }
                if (m_head.size() > m_limits.maxHeaderBytes)
                    setRefusal(431, "Request Header Fields Too Large", "the request's headers are too large");
                i += piece.size();
                continue;
            }
            if (end + 4 > m_limits.maxHeaderBytes) {
                setRefusal(431, "Request Header Fields Too Large", "the request's headers are too large");
                break;
            }
            const qsizetype used = end + 4 - (m_head.size() - piece.size());
            i += used;
            headerBlock(m_head.left(end), offset + i);
            m_head.clear();
        }
    }

    /// `end`: where in the stream the block ends.
    void headerBlock(const QByteArray &head, qint64 end)
    {
        std::optional<qint64> length;
        bool chunked = false;
        const QList<QByteArray> lines = head.split('\n');
        // HTTP/1.0 closes after each answer unless it asks to keep the connection.
        bool close = lines.value(0).trimmed().endsWith("HTTP/1.0");
        for (qsizetype n = 1; n < lines.size(); ++n) {
            const QByteArray &line = lines[n];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 v = value.toLongLong(&ok);
                // A length that does not read as a number is taken as more than any limit.
                length = ok && v >= 0 ? v : std::numeric_limits<qint64>::max();
            } else if (name == "transfer-encoding") {
                chunked = true;
            } else if (name == "connection") {
                const QByteArray v = value.toLower();
                close = v.contains("close") || (close && !v.contains("keep-alive"));
            }
        }
        if (chunked) {
            setRefusal(501, "Not Implemented", "the console takes no chunked bodies; send Content-Length");
            return;
        }
        if (length && *length > m_limits.maxBodyBytes) {
            setRefusal(413, "Payload Too Large", "the request's body is too large");
            return;
        }
        m_bodyLeft = length.value_or(0);
        // Qt HttpServer 6.4 keeps every connection open: one that asked to be closed is closed once
        // its answer is written (the server answers while it reads the request's last byte).
        if (close && !m_closeAfter)
            m_closeAfter = end + m_bodyLeft;
        if (m_bodyLeft == 0)
            requestDone();
    }

    // The connection is refused or closing: neither limit applies any more.
    void stopTimers()
    {
        m_requestTimer.stop();
        m_idleTimer.stop();
    }

    void requestDone()
    {
        m_requestTimer.stop();
        m_idleTimer.start(m_limits.idleTimeoutMs);
    }

    void setRefusal(int status, const char *reason, const char *text)
    {
        m_refusal = Refusal{m_requestStart, errorAnswer(status, reason, text)};
        stopTimers();
    }

    /// A refusal waits until the server has read every request before the refused one, so that the
    /// answers keep the order of the requests.
    void checkRefusal()
    {
        if (!m_refusal || m_closing)
            return;
        const qint64 consumed = m_arrived - m_socket->bytesAvailable();
        if (consumed >= m_refusal->at)
            refuse(m_refusal->answer);
    }

    void refuse(int status, const char *reason, const char *text) { refuse(errorAnswer(status, reason, text)); }

    void refuse(const QByteArray &answer)
    {
        m_closing = true;
        stopTimers();
        // What is left of the request is never read into memory by the server.
        discardUnread();
        answerAndClose(m_socket, answer, m_limits.requestTimeoutMs);
    }

    void discardUnread()
    {
        while (m_socket->bytesAvailable() > 0)
            m_socket->skip(m_socket->bytesAvailable());
        m_unreadAfterServer = 0;
    }

    struct Refusal
    {
        qint64 at;
        QByteArray answer;
    };

    QTcpSocket *m_socket;
    ConnectionLimits m_limits;
    QTimer m_requestTimer;
    QTimer m_idleTimer;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_arrived = 0;
    qint64 m_requestStart = 0;
    qint64 m_unreadAfterServer = 0;
    std::optional<Refusal> m_refusal;
    /// Stream position after which the client asked to close.
    std::optional<qint64> m_closeAfter;
    bool m_closing = false;
};

} // namespace

ConsoleListener::ConsoleListener(const ConnectionLimits &limits, QObject *parent)
    : QTcpServer(parent), m_limits(limits)
{
}

void ConsoleListener::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    if (m_open >= m_limits.maxConnections) {
        // Answered and closed at once: the descriptor is not held, and the client learns why.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        answerAndClose(socket, errorAnswer(503, "Service Unavailable", "too many open connections to the console"),
                       m_limits.requestTimeoutMs);
        return;
    }
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });
    // Room for two requests at the limits; beyond that the client waits (TCP holds it back) instead
    // of filling this process's memory with pipelined requests.
    socket->setReadBufferSize(2 * (m_limits.maxHeaderBytes + 4 + m_limits.maxBodyBytes));
    auto *guard = new ConnectionGuard(socket, m_limits);
    connect(socket, &QTcpSocket::readyRead, guard, [guard] { guard->beforeServer(); });
    // The HTTP server connects its own readyRead slot while the connection is handed over.
    addPendingConnection(socket);
    connect(socket, &QTcpSocket::readyRead, guard, [guard] { guard->afterServer(); });
}
