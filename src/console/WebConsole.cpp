#include "WebConsole.h"

#include "ConsoleLog.h"
#include "ConsoleMetrics.h"
#include "MetricsWriter.h"
#include "Terminal.h"

#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <cstdio>
#include <utility>

// The pages live in a static library; Q_INIT_RESOURCE must stand outside any namespace.
static void initConsoleResources()
{
    Q_INIT_RESOURCE(console);
}

using Status = QHttpServerResponder::StatusCode;
using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

namespace {

// No inline script, no inline style, nothing from elsewhere: a text that slipped into the markup
// could still not run.
const QByteArray kCsp = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                        "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
const QByteArray kHtml = "text/html; charset=utf-8";
const QByteArray kJson = "application/json";
const QByteArray kText = "text/plain; charset=utf-8";
constexpr int kJournalMaxRows = 1000;
const QByteArray kActionHeader = "X-Dovrelay-Console";

void reply(QHttpServerResponder &r, Status status, const QByteArray &type, const QByteArray &body,
           const HeaderPairs &extra = {})
{
    r.writeStatusLine(status);
    r.writeHeader("Content-Type", type);
    r.writeHeader("Content-Length", QByteArray::number(body.size()));
    r.writeHeader("Content-Security-Policy", kCsp);
    r.writeHeader("X-Content-Type-Options", "nosniff");
    r.writeHeader("X-Frame-Options", "DENY");
    r.writeHeader("Referrer-Policy", "no-referrer");
    r.writeHeader("Cache-Control", "no-store");
    for (const auto &h : extra)
        r.writeHeader(h.first, h.second);
    r.writeBody(body);
}

void replyJson(QHttpServerResponder &r, const QJsonValue &value, Status status = Status::Ok)
{
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    reply(r, status, kJson, body);
}

QByteArray header(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &h : request.headers())
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray resource(const QString &name)
{
    QFile f(QStringLiteral(":/console/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    default:
        return "OTHER";
    }
}

QJsonValue optionalInt(const std::optional<int> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

bool isPage(const QString &path)
{
    return path == QLatin1String("/") || path == QLatin1String("/queue") || path == QLatin1String("/journal") ||
           path == QLatin1String("/events");
}

} // namespace

struct WebConsole::Pending
{
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
    QByteArray contentType;
    QByteArray body;
};

WebConsole::WebConsole(ConsoleDataSource &source, ConsoleToken token, QObject *parent)
    : QObject(parent), m_source(source), m_token(std::move(token))
{
    initConsoleResources();
    addRoutes();
}

WebConsole::~WebConsole()
{
    // Responders hold raw socket pointers: drop them before the server closes its sockets.
    m_pending.clear();
    m_server.reset();
}

bool WebConsole::start(const WebConsoleOptions &options)
{
    m_options = options;
    m_error.clear();
    if (!m_token.isValid()) {
        m_error = m_token.error().isEmpty() ? QStringLiteral("no console access token") : m_token.error();
        return false;
    }
    if (options.port == 0) {
        m_error = QStringLiteral("the web console is off (ConsolePort 0)");
        return false;
    }
    QHostAddress address;
    if (options.address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(options.address)) {
        m_error = QStringLiteral("the console address \"%1\" is no IP address").arg(options.address);
        return false;
    }
    m_server = std::make_unique<QHttpServer>();
    m_server->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        dispatch(request, std::move(responder));
    });
    m_port = m_server->listen(address, options.port);
    if (m_port == 0) {
        m_error = QStringLiteral("the web console cannot listen on %1 port %2")
                      .arg(options.address)
                      .arg(options.port);
        m_server.reset();
        return false;
    }
    m_host = address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]"
                                                                 : address.toString();
    // The token itself stays out of the log: the file and a fingerprint say which one is in force.
    QString logLine = QStringLiteral("Web console on %1; access token in %2 (fingerprint %3)")
                          .arg(url(), m_token.fileName(), m_token.fingerprint());
    if (!address.isLoopback())
        logLine += QStringLiteral("; reachable from other machines, over plain HTTP");
    AppendConsoleLog(logLine, QStringLiteral("WEB CONSOLE"));
    if (m_token.created() && !m_announced) {
        m_announced = true;
        // Only a terminal is shown the token: stdout of a service is kept in the system's journal.
        const QByteArray kept = QFile::encodeName(m_token.fileName());
        const QByteArray text = "Web console on " + url().toUtf8() +
                                (platform::StdoutIsTerminal()
                                     ? "\nAccess token (shown this once, kept in " + kept + "): " + m_token.value()
                                     : "\nAccess token made in " + kept + " (read it there; it is written to no log)") +
                                "\n";
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        std::fflush(stdout);
    }
    return true;
}

bool WebConsole::isListening() const
{
    return m_server && m_port != 0;
}

QString WebConsole::url() const
{
    return QStringLiteral("http://%1:%2/").arg(m_host).arg(m_port);
}

void WebConsole::dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const QString path = request.url().path();
    if (path == QLatin1String("/login")) {
        handleLogin(request, std::move(responder));
        return;
    }
    const QByteArray authorization = header(request, "Authorization").trimmed();
    if (!authorization.isEmpty()) {
        const bool bearer =
            authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0;
        if (!bearer || !m_token.matches(authorization.mid(7).trimmed())) {
            refuseLater(std::move(responder), kText, "wrong access token\n");
            return;
        }
    } else if (!hasSession(header(request, "Cookie"))) {
        // No credentials at all (or a session of an earlier run): the login form, at once.
        const HeaderPairs challenge{{"WWW-Authenticate", "Bearer realm=\"Dovrelay console\""}};
        if (isPage(path))
            reply(responder, Status::Unauthorized, kHtml, loginPage(QString()), challenge);
        else
            reply(responder, Status::Unauthorized, kText, "access token needed\n", challenge);
        return;
    } else if (request.method() == QHttpServerRequest::Method::Post && header(request, kActionHeader) != "1") {
        // A browser sends the cookie with a form posted from any page of the same host, whatever its
        // port; it sends this header only from our own pages (elsewhere it would need CORS, which
        // the console never grants).
        reply(responder, Status::Forbidden, kText, "actions come from the console's own pages\n");
        return;
    }
    const auto it = m_routes.constFind(path);
    if (it == m_routes.cend()) {
        reply(responder, Status::NotFound, kText, "not found\n");
        return;
    }
    if (methodName(request.method()) != it->method) {
        reply(responder, Status::MethodNotAllowed, kText, it->method + " only\n", {{"Allow", it->method}});
        return;
    }
    it->handler(request, responder);
}

void WebConsole::handleLogin(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    if (request.method() == QHttpServerRequest::Method::Get) {
        reply(responder, Status::Ok, kHtml, loginPage(QString()));
        return;
    }
    if (request.method() != QHttpServerRequest::Method::Post) {
        reply(responder, Status::MethodNotAllowed, kText, "GET or POST only\n", {{"Allow", "GET, POST"}});
        return;
    }
    const QUrlQuery form(QString::fromUtf8(request.body()).replace(QLatin1Char('+'), QLatin1Char(' ')));
    const QByteArray token =
        form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).trimmed().toUtf8();
    if (!m_token.matches(token)) {
        refuseLater(std::move(responder), kHtml, loginPage(QStringLiteral("That is not the access token.")));
        return;
    }
    const QByteArray session = ConsoleToken::randomHex();
    m_sessions << session;
    reply(
        responder, Status::SeeOther, kText, "logged in\n",
        {{"Location", "/"},
         {"Set-Cookie", QByteArray(kSessionCookie) + '=' + session + "; Path=/; HttpOnly; SameSite=Strict"}});
}

void WebConsole::refuseLater(QHttpServerResponder &&responder, const QByteArray &contentType,
                             const QByteArray &body)
{
    const quint64 id = m_nextPending++;
    QPointer<QTcpSocket> socket = responder.socket();
    m_pending.emplace(id,
                      std::make_unique<Pending>(Pending{std::move(responder), socket, contentType, body}));
    QTimer::singleShot(m_options.wrongTokenDelayMs, this, [this, id] {
        const auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        Pending &p = *it->second;
        // The client may have given up meanwhile; its socket is gone then.
        if (p.socket && p.socket->isOpen())
            reply(p.responder, Status::Unauthorized, p.contentType, p.body,
                  {{"WWW-Authenticate", "Bearer realm=\"Dovrelay console\", error=\"invalid_token\""}});
        m_pending.erase(it);
    });
}

bool WebConsole::hasSession(const QByteArray &cookieHeader) const
{
    if (cookieHeader.isEmpty())
        return false;
    const QByteArray prefix = QByteArray(kSessionCookie) + '=';
    for (const QByteArray &part : cookieHeader.split(';')) {
        const QByteArray item = part.trimmed();
        if (!item.startsWith(prefix))
            continue;
        const QByteArray value = item.mid(prefix.size());
        for (const QByteArray &s : m_sessions)
            if (ConsoleToken::equal(value, s))
                return true;
    }
    return false;
}

QByteArray WebConsole::loginPage(const QString &message) const
{
    // The message is one of our own fixed texts, never anything from the request.
    QByteArray page = resource(QStringLiteral("login.html"));
    return page.replace("{{message}}", message.toHtmlEscaped().toUtf8());
}

void WebConsole::addRoutes()
{
    const auto file = [this](const char *path, const char *name, const QByteArray &type) {
        m_routes.insert(QString::fromLatin1(path),
                        Route{"GET", [name = QString::fromLatin1(name), type](const QHttpServerRequest &,
                                                                              QHttpServerResponder &r) {
                                  reply(r, Status::Ok, type, resource(name));
                              }});
    };
    file("/", "index.html", kHtml);
    file("/queue", "queue.html", kHtml);
    file("/journal", "journal.html", kHtml);
    file("/events", "events.html", kHtml);
    file("/console.js", "console.js", "text/javascript; charset=utf-8");
    file("/console.css", "console.css", "text/css; charset=utf-8");

    const auto get = [this](const char *path,
                            void (WebConsole::*serve)(const QHttpServerRequest &, QHttpServerResponder &)) {
        m_routes.insert(QString::fromLatin1(path),
                        Route{"GET", [this, serve](const QHttpServerRequest &request,
                                                   QHttpServerResponder &r) { (this->*serve)(request, r); }});
    };
    get("/api/status", &WebConsole::serveStatus);
    get("/api/qr", &WebConsole::serveQrCode);
    get("/api/rows", &WebConsole::serveRows);
    get("/api/journal", &WebConsole::serveJournal);
    get("/api/events", &WebConsole::serveEvents);
    get("/metrics", &WebConsole::serveMetrics);
    get("/healthz", &WebConsole::serveHealth);

    const std::pair<const char *, ConsoleAction> actions[] = {{"logout", ConsoleAction::Logout},
                                                              {"reload", ConsoleAction::ReloadQueue},
                                                              {"pause", ConsoleAction::Pause},
                                                              {"resume", ConsoleAction::Resume},
                                                              {"redeliver", ConsoleAction::RedeliverEvents}};
    for (const auto &[name, action] : actions)
        m_routes.insert(
            QStringLiteral("/api/action/") + QString::fromLatin1(name),
            Route{"POST", [this, action = action](const QHttpServerRequest &, QHttpServerResponder &r) {
                      const ConsoleActionResult result = m_source.perform(action);
                      replyJson(r, QJsonObject{{"done", result.done}, {"message", result.message}},
                                result.done ? Status::Ok : Status::Conflict);
                  }});
}

void WebConsole::serveStatus(const QHttpServerRequest &, QHttpServerResponder &r)
{
    const ConsoleStatus s = m_source.status();
    replyJson(r, QJsonObject{{"online", s.online},
                             {"connection", s.connection},
                             {"account", s.account},
                             {"engine", s.engine},
                             {"programVersion", s.programVersion},
                             {"bridgeVersion", s.bridgeVersion},
                             {"uptimeSeconds", s.uptimeSeconds},
                             {"lastError", s.lastError},
                             {"pauseRemainingSeconds", optionalInt(s.pauseRemainingSeconds)},
                             {"sendingPaused", s.sendingPaused},
                             {"loginNeeded", s.loginNeeded}});
}

void WebConsole::serveQrCode(const QHttpServerRequest &, QHttpServerResponder &r)
{
    const QImage image = m_source.qrCode();
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        reply(r, Status::NotFound, kText, "no login QR code now\n");
        return;
    }
    reply(r, Status::Ok, "image/png", png);
}

void WebConsole::serveRows(const QHttpServerRequest &, QHttpServerResponder &r)
{
    QJsonArray rows;
    for (const ConsoleRow &row : m_source.rows())
        rows.append(QJsonObject{{"outgoingId", row.outgoingId},
                                {"destination", row.destination},
                                {"text", row.text},
                                {"state", row.state}});
    replyJson(r, rows);
}

void WebConsole::serveJournal(const QHttpServerRequest &request, QHttpServerResponder &r)
{
    const QUrlQuery q(request.url());
    ConsoleJournalQuery query;
    query.idFilter = q.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded).trimmed();
    bool ok = false;
    const int limit = q.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (ok && limit > 0)
        query.limit = qMin(limit, kJournalMaxRows);
    QJsonArray entries;
    for (const ConsoleJournalEntry &e : m_source.journal(query))
        entries.append(QJsonObject{{"outgoingId", e.outgoingId},
                                   {"state", e.state},
                                   {"destination", e.destination},
                                   {"note", e.note},
                                   {"messageId", e.messageId},
                                   {"ack", optionalInt(e.ack)},
                                   {"changedAt", e.changedAt.toUTC().toString(Qt::ISODate)}});
    replyJson(r, entries);
}

void WebConsole::serveEvents(const QHttpServerRequest &, QHttpServerResponder &r)
{
    const ConsoleEvents e = m_source.events();
    QJsonArray list;
    for (const ConsoleEvent &ev : e.events)
        list.append(QJsonObject{{"eventId", ev.eventId},
                                {"kind", ev.kind},
                                {"outgoingId", ev.outgoingId},
                                {"state", ev.state},
                                {"attempts", ev.attempts},
                                {"createdAt", ev.createdAt.toUTC().toString(Qt::ISODate)},
                                {"lastError", ev.lastError}});
    replyJson(r, QJsonObject{{"on", e.on},
                             {"url", e.url},
                             {"queued", qint64(e.queued)},
                             {"delivered", qint64(e.delivered)},
                             {"dead", qint64(e.dead)},
                             {"lastDelivered", e.lastDelivered ? QJsonValue(e.lastDelivered->toUTC().toString(Qt::ISODate))
                                                               : QJsonValue(QJsonValue::Null)},
                             {"lastError", e.lastError},
                             {"events", list}});
}

void WebConsole::serveMetrics(const QHttpServerRequest &, QHttpServerResponder &r)
{
    reply(r, Status::Ok, MetricsWriter::kContentType, ConsoleMetrics::render(m_source.counters()));
}

void WebConsole::serveHealth(const QHttpServerRequest &, QHttpServerResponder &r)
{
    const ConsoleHealth h = m_source.health();
    reply(r, h.ok ? Status::Ok : Status::ServiceUnavailable, kText,
          (h.ok ? "ok: " : "not ready: ") + h.reason.toUtf8() + '\n');
}
