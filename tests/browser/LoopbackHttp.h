#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

/// A one-purpose HTTP server on 127.0.0.1 for download tests: every GET gets the same answer,
/// chosen by the mode, and the requests are counted.
class LoopbackHttp : public QObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        Serve,
        NotFound,
        Hang,
        RedirectForever
    };

    explicit LoopbackHttp(QObject *parent = nullptr);
    QString url(const QString &path = QStringLiteral("/js.abr")) const;

    Mode mode = Mode::Serve;
    QByteArray body;
    QByteArray contentType = "application/octet-stream";
    int requests = 0;
    QByteArray lastRequest;

private:
    void answer(QTcpSocket *socket, const QByteArray &request);
    QTcpServer m_server;
};
