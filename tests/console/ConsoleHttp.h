#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QTcpSocket;

/// A plain HTTP/1.1 exchange over a real loopback socket: what was sent is exactly what the test
/// wrote (no cookie jar, no redirects followed).
struct HttpAnswer
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 elapsedMs = 0;

    QByteArray header(const QByteArray &name) const;
    bool hasHeaderStartingWith(const QByteArray &prefix) const;
};

class ConsoleHttp
{
public:
    explicit ConsoleHttp(quint16 port) : m_port(port) {}

    HttpAnswer get(const QByteArray &path, const QList<QPair<QByteArray, QByteArray>> &headers = {}) const
    {
        return send("GET", path, headers);
    }
    HttpAnswer send(const QByteArray &method, const QByteArray &path,
                    const QList<QPair<QByteArray, QByteArray>> &headers = {},
                    const QByteArray &body = {}) const;

    /// Starts a request and answers at once with its socket (which deletes itself once closed);
    /// `done` is filled when the answer is complete.
    QTcpSocket *sendAsync(const QByteArray &method, const QByteArray &path,
                          const QList<QPair<QByteArray, QByteArray>> &headers, HttpAnswer *done,
                          bool *finished) const;

    static QList<QPair<QByteArray, QByteArray>> bearer(const QByteArray &token);

private:
    quint16 m_port;
};

/// A loopback port that nothing listens on right now.
quint16 freeLoopbackPort();
