#pragma once

#include "ConsoleDataSource.h"
#include "ConsoleToken.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

struct WebConsoleOptions
{
    /// ConsoleAddress: an IP address, or "localhost".
    QString address = QStringLiteral("127.0.0.1");
    /// ConsolePort; 0 keeps the console off.
    quint16 port = 0;
    /// How long a wrong token waits for its 401.
    int wrongTokenDelayMs = 1000;
};

/// The web console: status, login QR code, message list, journal, actions, /metrics and /healthz over
/// HTTP, every request but the login form authorised by the access token (Bearer) or by the session
/// cookie the login form sets. Runs in the event loop of the main thread; reads the sender only
/// through its data source.
class WebConsole : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kSessionCookie = "dovrelay_session";

    WebConsole(ConsoleDataSource &source, ConsoleToken token, QObject *parent = nullptr);
    ~WebConsole() override;

    /// Listens on the options' address and port. False with error() when the port is 0, the address
    /// is no IP address, the token is unusable or the port cannot be had. The first start after the
    /// token was made prints the token once on stdout; every start logs the address and the token's
    /// file and fingerprint (never the token) to the console log.
    bool start(const WebConsoleOptions &options);
    bool isListening() const;
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    /// "http://address:port/"
    QString url() const;

private:
    struct Pending;
    using Handler = std::function<void(const QHttpServerRequest &, QHttpServerResponder &)>;
    struct Route
    {
        QByteArray method;
        Handler handler;
    };

    void dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void handleLogin(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    /// Answers 401 after the wrong-token delay, without holding up the event loop.
    void refuseLater(QHttpServerResponder &&responder, const QByteArray &contentType, const QByteArray &body);
    void addRoutes();
    void serveStatus(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveQrCode(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveRows(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveEvents(const QHttpServerRequest &request, QHttpServerResponder &r);
    void serveJournal(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveMetrics(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveHealth(const QHttpServerRequest &request, QHttpServerResponder &responder);
    bool hasSession(const QByteArray &cookieHeader) const;
    QByteArray loginPage(const QString &message) const;

    ConsoleDataSource &m_source;
    ConsoleToken m_token;
    WebConsoleOptions m_options;
    std::unique_ptr<QHttpServer> m_server;
    QHash<QString, Route> m_routes;
    QList<QByteArray> m_sessions;
    std::map<quint64, std::unique_ptr<Pending>> m_pending;
    quint64 m_nextPending = 0;
    QString m_error;
    QString m_host;
    quint16 m_port = 0;
    bool m_announced = false;
};
