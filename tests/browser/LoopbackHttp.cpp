/*
 * Answers HTTP requests on loopback with a canned response picked by the current mode. Each
 * connection gathers bytes in its own buffer until the blank line that ends the header, then hands
 * the header block to answer, which records it before replying. All of this runs in signal
 * handlers, so the owning thread must process events while a client waits.
 */
#include "LoopbackHttp.h"

#include <QTcpSocket>

LoopbackHttp::LoopbackHttp(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system pick a free port; url() reads the chosen one back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto *buffer = new QByteArray;
            connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray request = buffer->left(end);
                buffer->remove(0, end + 4);
                answer(socket, request);
            });
        }
    });
}

QString LoopbackHttp::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void LoopbackHttp::answer(QTcpSocket *socket, const QByteArray &request)
{
    ++requests;
    lastRequest = request;
    switch (mode) {
    case Mode::Hang:
        return;
    case Mode::NotFound:
        socket->write(
            "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n\r\nnot found");
        return;
    case Mode::RedirectForever:
        // The request count makes every target new: the first answer points to /again1, the second
        // to /again2.
        socket->write("HTTP/1.1 302 Found\r\nLocation: /again" + QByteArray::number(requests) +
                      "\r\nContent-Length: 0\r\n\r\n");
        return;
    case Mode::Serve:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return;
    }
}
