#pragma once

#include <QTcpServer>

/// What one connection to the console may cost before any of its requests is looked at.
struct ConnectionLimits
{
    /// Request line and headers of one request; more is answered 431.
    qsizetype maxHeaderBytes = 32 * 1024;
    /// Body of one request (the largest real one is the login form); more is answered 413 before
    /// any of it is read.
    qsizetype maxBodyBytes = 64 * 1024;
    /// A request, from its first byte to its last, must arrive within this time (408).
    int requestTimeoutMs = 10000;
    /// A connection with no request under way is closed after this time.
    int idleTimeoutMs = 30000;
    /// Open connections at most; a further one is answered 503 and closed.
    int maxConnections = 64;
};

/// The console's listening socket. Qt HttpServer 6.4 reads whatever a client sends (bodies whole,
/// headers without bound, no time limit, any number of connections), so every connection passes
/// through a guard first: it scans the bytes as they arrive, before the HTTP server reads them, and
/// refuses a request over the limits without reading the rest, closes slow and idle connections, and
/// caps the connections.
class ConsoleListener : public QTcpServer
{
    Q_OBJECT

public:
    explicit ConsoleListener(const ConnectionLimits &limits, QObject *parent = nullptr);

    int openConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    ConnectionLimits m_limits;
    int m_open = 0;
};
