#pragma once

#include "ConsoleDataSource.h"
#include "ConsoleListener.h"
#include "ConsoleSessions.h"
#include "ConsoleToken.h"
#include "FailedAttempts.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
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
    /// ConsoleHostNames: names the console answers to besides its own addresses (a reverse proxy's
    /// name, a DNS name of the machine).
    QStringList hostNames;
    /// ConsoleSessionIdleMinutes, ConsoleSessionHours.
    std::chrono::milliseconds sessionIdle = std::chrono::minutes(30);
    std::chrono::milliseconds sessionMaxAge = std::chrono::hours(12);
    ConnectionLimits connections;
    FailedAttempts::Limits attempts;
};

/// The web console: status, login QR code, message list, journal, actions, /metrics and /healthz over
/// HTTP. The pages themselves hold no data; every data route and action needs the access token
/// (Authorization: Bearer) or a session of the login page (X-Dovrelay-Session), and every request
/// must name one of the console's own hosts. Runs in the event loop of the main thread; reads the
/// sender only through its data source.
class WebConsole : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kSessionHeader = "X-Dovrelay-Session";

    WebConsole(ConsoleDataSource &source, ConsoleToken token, QObject *parent = nullptr);
    ~WebConsole() override;

    /// Listens on the options' address and port. False with error() when the port is 0, the address
    /// is no IP address, the token is unusable or the port cannot be had. Every start prints the
    /// console's address on stdout, and the first start after the token was made prints the token
    /// once when stdout is a terminal; every start logs the address and the token's file and
    /// fingerprint (never the token) to the console log.
    bool start(const WebConsoleOptions &options);
    bool isListening() const;
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    /// "http://address:port/"
    QString url() const;
    int openConnections() const;

private:
    using Handler = std::function<void(const QHttpServerRequest &, QHttpServerResponder &)>;
    struct Route
    {
        QByteArray method;
        Handler handler;
        /// A page or its script or style: no data, served to any visitor of the console's hosts.
        bool open = false;
    };

    void dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    /// True when the request may go on; otherwise it has been answered.
    bool authorise(const QHttpServerRequest &request, QHttpServerResponder &responder);
    bool hostAllowed(const QByteArray &host) const;
    void allowHosts();
    void handleLogin(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void addRoutes();
    void serveStatus(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveQrCode(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveRows(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveEvents(const QHttpServerRequest &request, QHttpServerResponder &r);
    void serveJournal(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveMetrics(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void serveHealth(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void endSession(const QHttpServerRequest &request, QHttpServerResponder &responder);
    QByteArray loginPage() const;

    ConsoleDataSource &m_source;
    ConsoleToken m_token;
    WebConsoleOptions m_options;
    std::unique_ptr<QHttpServer> m_server;
    ConsoleListener *m_listener = nullptr;
    std::unique_ptr<ConsoleSessions> m_sessions;
    std::unique_ptr<FailedAttempts> m_attempts;
    QHash<QString, Route> m_routes;
    QStringList m_hosts;
    QString m_error;
    QString m_host;
    quint16 m_port = 0;
    bool m_announced = false;
};
