/*
 * Sends HTTP/1.1 requests over loopback sockets and parses the answers. Both ways of sending build
 * their bytes with requestBytes and pass all that has arrived so far to parseAnswer, which returns
 * false until the answer is whole. send() processes events while it waits, as the server shares
 * its thread; sendAsync() returns at once and fills the caller's objects from socket signals.
 */
#include "ConsoleHttp.h"

#include "ProcessRunner.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

/// Parses one whole answer once the body of its Content-Length has arrived.
bool parseAnswer(const QByteArray &raw, HttpAnswer &out)
{
    // Starts over on the whole buffer at each call and changes out only on success, so it can be
    // repeated after every read.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    HttpAnswer a;
    // "HTTP/1.1 200 OK" gives 200; a line without a second word gives 0.
    a.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Splits at the first colon, so a value may contain more of them.
        if (colon > 0)
            a.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // Without this header the length is 0 and the answer counts as complete at the blank line,
    // with an empty body.
    const qsizetype length = a.header("Content-Length").toLongLong();
    if (raw.size() - (end + 4) < length)
        return false;
    a.body = raw.mid(end + 4, length);
    // Carried over because a replaces out as a whole.
    a.elapsedMs = out.elapsedMs;
    out = a;
    return true;
}

QByteArray requestBytes(const QByteArray &method, const QByteArray &path,
                        const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body,
                        quint16 port)
{
    QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const auto &h : headers)
        r += h.first + ": " + h.second + "\r\n";
    // A POST with no body still states a length of 0.
    if (!body.isEmpty() || method == "POST")
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

} // namespace

QByteArray HttpAnswer::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool HttpAnswer::hasHeaderStartingWith(const QByteArray &prefix) const
{
    for (const auto &h : headers)
        if (h.first.toLower().startsWith(prefix.toLower()))
            return true;
    return false;
}

QTcpSocket *ConsoleHttp::sendAsync(const QByteArray &method, const QByteArray &path,
                                   const QList<QPair<QByteArray, QByteArray>> &headers, HttpAnswer *done,
                                   bool *finished) const
{
    *finished = false;
    // done and finished are captured as pointers and must outlive the exchange; raw and clock live
    // as long as the lambda that shares them.
    auto *socket = new QTcpSocket;
    auto raw = std::make_shared<QByteArray>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] {
        *raw += socket->readAll();
        done->elapsedMs = clock->elapsed();
        if (parseAnswer(*raw, *done)) {
            *finished = true;
            socket->disconnectFromHost();
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A local copy keeps the lambda from capturing this, so the ConsoleHttp may go before the
    // connection is made.
    const quint16 port = m_port;
    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [=] { socket->write(requestBytes(method, path, headers, {}, port)); });
    socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
    return socket;
}

HttpAnswer ConsoleHttp::send(const QByteArray &method, const QByteArray &path,
                             const QList<QPair<QByteArray, QByteArray>> &headers,
                             const QByteArray &body) const
{
    QTcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    HttpAnswer answer;
    // A failed connection shows as status 0.
    if (!socket.waitForConnected(5000))
        return answer;
    socket.write(requestBytes(method, path, headers, body, m_port));
    QByteArray raw;
    // The server runs in this thread's event loop: wait by processing events.
    ProcessRunner::waitUntil(
        [&] {
            raw += socket.readAll();
            // Parsing comes first, so bytes that arrive together with the close still count.
            return parseAnswer(raw, answer) || socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    answer.elapsedMs = clock.elapsed();
    return answer;
}

QList<QPair<QByteArray, QByteArray>> ConsoleHttp::bearer(const QByteArray &token)
{
    return {{"Authorization", "Bearer " + token}};
}

quint16 freeLoopbackPort()
{
    // Port 0 lets the system choose; the probe releases the port when it goes out of scope.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
