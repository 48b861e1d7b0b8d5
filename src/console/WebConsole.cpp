/*
 * Serves the operator's web console over HTTP: static pages, a JSON API, metrics and a health
 * line, with the data read from the data source at each request. The constructor fills the route
 * table; start opens the listener and then builds the sessions, the attempt limits and the host
 * names that requests rely on. Requests enter through dispatch, which checks the Host header, then
 * the credentials unless the route is open, then path and method, and runs the handler. The login
 * path stands outside the table and trades the access token for a session id.
 */
#include "WebConsole.h"

#include "ConsoleLog.h"
#include "ConsoleMetrics.h"
#include "MetricsWriter.h"
#include "Terminal.h"

#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QUrlQuery>
#include <cstdio>
#include <utility>

// The pages live in a static library; Q_INIT_RESOURCE must stand outside any namespace.
static void initConsoleResources()
{
    // Without this call the linker may leave the library's resource data out, and the ":/console/"
    // paths that resource() reads would not open.
    Q_INIT_RESOURCE(console);
}

using Status = QHttpServerResponder::StatusCode;
using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

namespace {

// No inline script, no inline style, nothing from elsewhere: a text that slipped into the markup
// could still not run.
const QByteArray kCsp = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
                        "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
const QByteArray kHtml = "text/html; charset=utf-8";
const QByteArray kJson = "application/json";
const QByteArray kText = "text/plain; charset=utf-8";
// Upper bound for the rows of one journal answer, whatever limit the request names.
constexpr int kJournalMaxRows = 1000;
// Goes out with the 401 answers of authorise: bare when no credentials came, with an error
// attribute added when they were wrong.
const QByteArray kChallenge = "Bearer realm=\"Dovrelay console\"";

// The handlers all answer through here, so pages, JSON, images and errors carry the same
// protective headers and are not cached. The responder writes as it is called, which fixes the
// order: status line, headers, body. `extra` is added and not merged, so it must not name a header
// already written here.
void reply(QHttpServerResponder &r, Status status, const QByteArray &type, const QByteArray &body,
           const HeaderPairs &extra = {})
{
    r.writeStatusLine(status);
    r.writeHeader("Content-Type", type);
    // The size in bytes of the encoded body, not in characters; on a connection that stays open
    // the client finds the end of the answer by it.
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

// Takes an array or an object; a value of another kind would go out as an empty object, because
// toObject() falls back to one.
void replyJson(QHttpServerResponder &r, const QJsonValue &value, Status status = Status::Ok,
               const HeaderPairs &extra = {})
{
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    reply(r, status, kJson, body, extra);
}

// The first header of that name wins, compared without regard to case. A missing header and an
// empty one both come back empty, and the callers treat them alike.
QByteArray header(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &h : request.headers())
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// A name that is not among the resources gives an empty array, not an error.
QByteArray resource(const QString &name)
{
    QFile f(QStringLiteral(":/console/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Methods other than GET and POST share one word that no route carries, so dispatch answers them
// with 405 on a known path, HEAD included.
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

// No value becomes JSON null, so the reader can tell "no pause runs" from "0 seconds left".
QJsonValue optionalInt(const std::optional<int> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

/// The name of a Host header without its port, lower case; IPv6 literals keep their brackets.
QString hostName(const QByteArray &host)
{
    // "Console.LAN:8080" gives "console.lan" and "[::1]:8080" gives "[::1]". An IPv6 literal
    // without its closing bracket gives an empty name, which hostAllowed refuses.
    QString h = QString::fromLatin1(host.trimmed()).toLower();
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        return close < 0 ? QString() : h.left(close + 1);
    }
    const qsizetype colon = h.indexOf(QLatin1Char(':'));
    return colon < 0 ? h : h.left(colon);
}

// The brackets serve two uses: an IPv6 address needs them in a URL, and hostName keeps them, so
// both forms compare as plain strings.
QString literal(const QHostAddress &a)
{
    return a.protocol() == QAbstractSocket::IPv6Protocol ? "[" + a.toString().toLower() + "]" : a.toString();
}

// On a socket that serves both IP versions, an IPv4 client appears as an IPv4-mapped IPv6 address.
// Written back as plain IPv4, it has one key in the attempts table and one form in the log.
QString peerOf(const QHttpServerRequest &request)
{
    QHostAddress peer = request.remoteAddress();
    bool v4 = false;
    const quint32 ip4 = peer.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : peer.toString();
}

} // namespace

// The source is held by reference and must outlive the console. Nothing is served until start
// succeeds.
WebConsole::WebConsole(ConsoleDataSource &source, ConsoleToken token, QObject *parent)
    : QObject(parent), m_source(source), m_token(std::move(token))
{
    initConsoleResources();
    addRoutes();
}

WebConsole::~WebConsole()
{
    // The server goes first, and its listener with it, so no request can reach a handler while the
    // members those handlers use are being destroyed.
    m_server.reset();
}

// Every failure returns false with its reason in m_error. The sessions, the attempt limits and the
// host names are made only after the listener is up; no request can come in between, since
// connections are handled from the event loop, to which this method has not yet returned.
bool WebConsole::start(const WebConsoleOptions &options)
{
    m_options = options;
    m_error.clear();
    // Checked before a socket is opened, so the console does not listen without a token to compare
    // with.
    if (!m_token.isValid()) {
        m_error = m_token.error().isEmpty() ? QStringLiteral("no console access token") : m_token.error();
        return false;
    }
    if (options.port == 0) {
        m_error = QStringLiteral("the web console is off (ConsolePort 0)");
        return false;
    }
    // Host names are not resolved: "localhost" stands for the IPv4 loopback address, and anything
    // else must read as an IP address.
    QHostAddress address;
    if (options.address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(options.address)) {
        m_error = QStringLiteral("the console address \"%1\" is no IP address").arg(options.address);
        return false;
    }
    m_server = std::make_unique<QHttpServer>();
    // No route is registered with the server itself, so each request ends up in the missing
    // handler. That makes dispatch the one place where the checks are done, for unknown paths too.
    m_server->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        dispatch(request, std::move(responder));
    });
    // Held by a unique_ptr until it listens, so the failure path below deletes it.
    auto listener = std::make_unique<ConsoleListener>(options.connections);
    if (!listener->listen(address, options.port)) {
        m_error = QStringLiteral("the web console cannot listen on %1 port %2: %3")
                      .arg(options.address)
                      .arg(options.port)
                      .arg(listener->errorString());
        m_server.reset();
        return false;
    }
    // release() keeps the unique_ptr from deleting what the server is about to own. m_listener is
    // a borrowed pointer from then on, good only while m_server lives.
    m_listener = listener.release();
    m_server->bind(m_listener); // the server owns it from here
    m_port = m_listener->serverPort();
    m_sessions = std::make_unique<ConsoleSessions>(options.sessionIdle, options.sessionMaxAge);
    m_attempts = std::make_unique<FailedAttempts>(options.attempts);
    // url() is built from m_host and m_port, so both must be set before the log line below.
    m_host = literal(address);
    allowHosts();
    // The token itself stays out of the log: the file and a fingerprint say which one is in force.
    QString logLine = QStringLiteral("Web console on %1; access token in %2 (fingerprint %3)")
                          .arg(url(), m_token.fileName(), m_token.fingerprint());
    if (!address.isLoopback())
        logLine += QStringLiteral("; reachable from other machines, over plain HTTP");
    AppendConsoleLog(logLine, QStringLiteral("WEB CONSOLE"));
    // Every start tells where the console is; only a terminal is shown the token, once: stdout of a
    // service is kept in the system's journal.
    const QByteArray kept = QFile::encodeName(m_token.fileName());
    QByteArray text = "Web console on " + url().toUtf8() + "\n";
    // created() stays true for the life of the token object; m_announced keeps a second start from
    // showing the token again.
    if (m_token.created() && !m_announced) {
        m_announced = true;
        text += platform::StdoutIsTerminal()
                    ? "Access token (shown this once, kept in " + kept + "): " + m_token.value() + "\n"
                    : "Access token made in " + kept + " (read it there; it is written to no log)\n";
    } else {
        text += "Access token in " + kept + "\n";
    }
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    // Into a pipe or file stdout is buffered in blocks; without the flush the lines could stay
    // unseen while the program runs.
    std::fflush(stdout);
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

int WebConsole::openConnections() const
{
    return m_listener ? m_listener->openConnections() : 0;
}

void WebConsole::allowHosts()
{
    // A page of another site that a rebinding resolver points at this address still names its own
    // host: only the console's own names are answered.
    QList<QHostAddress> addresses;
    const QHostAddress bound = m_listener->serverAddress();
    // A wildcard address is not a name clients ask for, so the addresses of the machine's
    // interfaces take its place. They are read once here: an address the machine gains later is
    // not answered until this runs again.
    if (bound == QHostAddress::Any || bound == QHostAddress::AnyIPv4 || bound == QHostAddress::AnyIPv6)
        addresses = QNetworkInterface::allAddresses();
    else
        addresses << bound;
    m_hosts.clear();
    bool loopback = false;
    for (const QHostAddress &a : addresses) {
        m_hosts << literal(a);
        loopback = loopback || a.isLoopback();
    }
    // The loopback names are taken only when a loopback address is served, and then all three,
    // since a client may write any of them.
    if (loopback)
        m_hosts << QStringLiteral("localhost") << QStringLiteral("127.0.0.1") << QStringLiteral("[::1]");
    // The machine's own name, bare and with its domain, matters only when the console is bound to
    // more than loopback.
    if (!bound.isLoopback()) {
        const QString name = QHostInfo::localHostName().toLower();
        if (!name.isEmpty()) {
            m_hosts << name;
            if (!QHostInfo::localDomainName().isEmpty())
                m_hosts << name + "." + QHostInfo::localDomainName().toLower();
        }
    }
    // Configured names pass through the same hostName as the Host header of a request, so an entry
    // "Relay.Example:8080" is kept as "relay.example" and matches whatever port the client names.
    for (const QString &name : m_options.hostNames)
        if (!name.trimmed().isEmpty())
            m_hosts << hostName(name.toLatin1());
    m_hosts.removeDuplicates();
}

// The port is not compared. An empty name is refused before the lookup; it stands for a missing
// Host header or one that could not be read.
bool WebConsole::hostAllowed(const QByteArray &host) const
{
    const QString name = hostName(host);
    return !name.isEmpty() && m_hosts.contains(name);
}

void WebConsole::dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    if (!hostAllowed(header(request, "Host"))) {
        reply(responder, Status::MisdirectedRequest, kText,
              "this console answers only to its own addresses (see ConsoleHostNames)\n");
        return;
    }
    const QString path = request.url().path();
    // Login must work without credentials and answers two methods, while a route holds one method,
    // so it is handled ahead of the table.
    if (path == QLatin1String("/login")) {
        handleLogin(request, responder);
        return;
    }
    const auto it = m_routes.constFind(path);
    // An unknown path needs credentials as well: without them it gets the same 401 as a protected
    // one, and the 404 below is seen only by clients that are logged in.
    if ((it == m_routes.cend() || !it->open) && !authorise(request, responder))
        return;
    if (it == m_routes.cend()) {
        reply(responder, Status::NotFound, kText, "not found\n");
        return;
    }
    // Tested after the credentials, so the allowed method of a protected path is not told to a
    // client without them.
    if (methodName(request.method()) != it->method) {
        reply(responder, Status::MethodNotAllowed, kText, it->method + " only\n", {{"Allow", it->method}});
        return;
    }
    it->handler(request, responder);
}

// True when the request carries the access token or a live session. On false the answer has
// already been written, and the caller must only return. An Authorization header takes precedence:
// when both headers are present, the session is not consulted.
bool WebConsole::authorise(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    const QByteArray authorization = header(request, "Authorization").trimmed();
    const QByteArray session = header(request, kSessionHeader).trimmed();
    if (authorization.isEmpty() && session.isEmpty()) {
        // No credentials at all: nothing was guessed, nothing to count.
        reply(responder, Status::Unauthorized, kText, "access token needed\n", {{"WWW-Authenticate", kChallenge}});
        return false;
    }
    const QString peer = peerOf(request);
    // This stands before the comparison, so even the right token is turned away while the peer's
    // budget is below one attempt.
    if (const int wait = m_attempts->refusedFor(peer)) {
        // Not even looked at: a guessing loop gets one try per refill, however fast it asks.
        reply(responder, Status::TooManyRequests, kText, "too many wrong access tokens; try again later\n",
              {{"Retry-After", QByteArray::number(wait)}});
        return false;
    }
    bool ok = false;
    if (!authorization.isEmpty()) {
        // "Bearer " is 7 characters long, so a longer value is needed for any token to follow.
        // Another scheme, such as Basic, is not accepted and counts as a wrong attempt.
        const bool bearer =
            authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0;
        ok = bearer && m_token.matches(authorization.mid(7).trimmed());
    } else {
        // A hit also restarts the session's idle time, so a page that keeps asking stays logged in
        // up to the maximum age.
        ok = m_sessions->use(session);
    }
    if (!ok) {
        // Only the method and the path go to the log; the query string is left out.
        m_attempts->failed(peer, methodName(request.method()) + ' ' + request.url().path());
        reply(responder, Status::Unauthorized, kText,
              authorization.isEmpty() ? "the session has ended; log in again\n" : "wrong access token\n",
              {{"WWW-Authenticate", kChallenge + ", error=\"invalid_token\""}});
    }
    return ok;
}

// GET gives the form page; POST checks the form's token and answers in JSON, errors included.
// Wrong tokens here and in authorise draw on the same budget of the peer, so changing between the
// two gives no further tries.
void WebConsole::handleLogin(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    if (request.method() == QHttpServerRequest::Method::Get) {
        reply(responder, Status::Ok, kHtml, loginPage());
        return;
    }
    if (request.method() != QHttpServerRequest::Method::Post) {
        reply(responder, Status::MethodNotAllowed, kText, "GET or POST only\n", {{"Allow", "GET, POST"}});
        return;
    }
    const QString peer = peerOf(request);
    if (const int wait = m_attempts->refusedFor(peer)) {
        replyJson(responder,
                  QJsonObject{{"error", QStringLiteral("Too many wrong tokens from this address: wait %1 s.").arg(wait)}},
                  Status::TooManyRequests);
        return;
    }
    // Form encoding writes a space as "+", which QUrlQuery leaves as it is, so it is replaced
    // before parsing. A real plus sign arrives as "%2B", is not touched here and is decoded by
    // FullyDecoded below.
    const QUrlQuery form(QString::fromUtf8(request.body()).replace(QLatin1Char('+'), QLatin1Char(' ')));
    const QByteArray token =
        form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).trimmed().toUtf8();
    if (!m_token.matches(token)) {
        m_attempts->failed(peer, QStringLiteral("POST /login"));
        replyJson(responder, QJsonObject{{"error", QStringLiteral("That is not the access token.")}},
                  Status::Unauthorized);
        return;
    }
    const QByteArray session = m_sessions->open();
    // An empty id means that no session was entered in the table. Handed out, it would be useless:
    // authorise reads an empty session header as no credentials.
    if (session.isEmpty()) {
        replyJson(responder, QJsonObject{{"error", QStringLiteral("No session could be made.")}},
                  Status::InternalServerError);
        return;
    }
    AppendConsoleLog(QStringLiteral("Console session opened from %1").arg(peer), QStringLiteral("WEB CONSOLE"));
    // The page keeps the id in its tab and sends it as a header: no cookie, which every server of
    // this host would receive.
    replyJson(responder,
              QJsonObject{{"session", QString::fromLatin1(session)},
                          {"idleSeconds", qint64(m_sessions->idle().count() / 1000)},
                          {"maxAgeSeconds", qint64(m_sessions->maxAge().count() / 1000)}});
}

// Runs after authorise has let the request in. A client that came with the access token may send
// no session header; the answer is the same whether or not a session was found.
void WebConsole::endSession(const QHttpServerRequest &request, QHttpServerResponder &r)
{
    m_sessions->end(header(request, kSessionHeader).trimmed());
    replyJson(r, QJsonObject{{"done", true}, {"message", QStringLiteral("signed out of the console")}});
}

QByteArray WebConsole::loginPage() const
{
    // The one value put into the markup: our own file name, escaped.
    QByteArray page = resource(QStringLiteral("login.html"));
    // The page is read anew for each call, so replace() changes a copy and the placeholder is
    // there again next time.
    return page.replace("{{tokenFile}}", m_token.fileName().toHtmlEscaped().toUtf8());
}

// Fills the table that dispatch searches by exact path: open files first, then GET handlers for
// data, then POST routes that change something. A second insert under the same path would replace
// the first.
void WebConsole::addRoutes()
{
    const auto file = [this](const char *path, const char *name, const QByteArray &type) {
        // The last field marks the route open: a browser that follows a link or loads a script
        // cannot add the session header, so these files come without credentials. The handler
        // outlives this call, hence it keeps its own copies of name and type.
        m_routes.insert(QString::fromLatin1(path),
                        Route{"GET",
                              [name = QString::fromLatin1(name), type](const QHttpServerRequest &,
                                                                       QHttpServerResponder &r) {
                                  reply(r, Status::Ok, type, resource(name));
                              },
                              true});
    };
    file("/", "index.html", kHtml);
    file("/queue", "queue.html", kHtml);
    file("/journal", "journal.html", kHtml);
    file("/events", "events.html", kHtml);
    file("/console.js", "console.js", "text/javascript; charset=utf-8");
    file("/console.css", "console.css", "text/css; charset=utf-8");

    const auto get = [this](const char *path,
                            void (WebConsole::*serve)(const QHttpServerRequest &, QHttpServerResponder &)) {
        // The member pointer is stored in the closure with `this`, so the handlers share one
        // signature, also those that ignore the request.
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
    // Takes POST because it changes state: following a link or prefetching a page sends GET and
    // ends nothing.
    m_routes.insert(QStringLiteral("/api/session/end"),
                    Route{"POST", [this](const QHttpServerRequest &request, QHttpServerResponder &r) {
                              endSession(request, r);
                          }});

    const std::pair<const char *, ConsoleAction> actions[] = {{"logout", ConsoleAction::Logout},
                                                              {"reload", ConsoleAction::ReloadQueue},
                                                              {"pause", ConsoleAction::Pause},
                                                              {"resume", ConsoleAction::Resume},
                                                              {"redeliver", ConsoleAction::RedeliverEvents}};
    // Each pair becomes a path such as "/api/action/pause". `action = action` makes a copy under
    // the same name, because C++17 does not let a lambda capture a structured binding directly.
    for (const auto &[name, action] : actions)
        m_routes.insert(
            QStringLiteral("/api/action/") + QString::fromLatin1(name),
            Route{"POST", [this, action = action](const QHttpServerRequest &, QHttpServerResponder &r) {
                      // A refused action is answered 409 with its reason in "message", so a client
                      // can go by the status code or by "done".
                      const ConsoleActionResult result = m_source.perform(action);
                      replyJson(r, QJsonObject{{"done", result.done}, {"message", result.message}},
                                result.done ? Status::Ok : Status::Conflict);
                  }});
}

void WebConsole::serveStatus(const QHttpServerRequest &, QHttpServerResponder &r)
{
    // Taken once, so that all fields of the answer come from the same moment.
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
                             {"sendingActive", s.sendingActive},
                             {"sendingText", s.sendingText},
                             {"unattended", s.unattended},
                             {"loginNeeded", s.loginNeeded}});
}

void WebConsole::serveQrCode(const QHttpServerRequest &, QHttpServerResponder &r)
{
    const QImage image = m_source.qrCode();
    QByteArray png;
    QBuffer buffer(&png);
    // The tests run in this order: a null image is never encoded, and one that fails to encode
    // gives the same 404. QBuffer writes straight into `png`, whose final size reply needs for the
    // Content-Length.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        reply(r, Status::NotFound, kText, "no login QR code now\n");
        return;
    }
    reply(r, Status::Ok, "image/png", png);
}

void WebConsole::serveRows(const QHttpServerRequest &, QHttpServerResponder &r)
{
    QJsonArray rows;
    // The range-for keeps the returned temporary list alive to the end of the loop. An empty list
    // is answered as [].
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
    // "id" is the older name of the search.
    const QString search = q.hasQueryItem(QStringLiteral("q")) ? QStringLiteral("q") : QStringLiteral("id");
    // FullyDecoded turns percent escapes into their characters, so "%40" is searched as "@". When
    // both parameters are given, "q" wins.
    query.search = q.queryItemValue(search, QUrl::FullyDecoded).trimmed();
    bool ok = false;
    // A limit that is missing, not a number, zero or negative leaves the default of 100; 5000 is
    // cut to 1000.
    const int limit = q.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (ok && limit > 0)
        query.limit = qMin(limit, kJournalMaxRows);
    // toInt sets `ok` anew, so the outcome for the limit does not carry over. Without a positive
    // number the offset stays 0.
    const int offset = q.queryItemValue(QStringLiteral("offset")).toInt(&ok);
    if (ok && offset > 0)
        query.offset = offset;
    // The total covers all matches and the entries only this page: with 250 matches, limit=100 and
    // offset=200 give 50 entries, X-Total-Count 250 and X-Offset 200.
    const ConsoleJournalPage page = m_source.journal(query);
    QJsonArray entries;
    for (const ConsoleJournalEntry &e : page.entries)
        entries.append(QJsonObject{{"outgoingId", e.outgoingId},
                                   {"state", e.state},
                                   {"destination", e.destination},
                                   {"note", e.note},
                                   {"messageId", e.messageId},
                                   {"ack", optionalInt(e.ack)},
                                   {"changedAt", e.changedAt.toUTC().toString(Qt::ISODate)}});
    // The body stays the plain list it always was; the page's place in all is told in headers.
    replyJson(r, entries, Status::Ok,
              {{"X-Total-Count", QByteArray::number(page.total)}, {"X-Offset", QByteArray::number(query.offset)}});
}

void WebConsole::serveEvents(const QHttpServerRequest &, QHttpServerResponder &r)
{
    // A source that posts no events returns the default value, which is answered as "on" false
    // with zero counts and an empty list.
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
    // QJsonValue has no constructor for unsigned 64-bit numbers, so the counts are cast to qint64
    // to pick one. "lastDelivered" is null until there is a delivery to tell of.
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
    // The content type names the version of the text format, by which a scraper knows how to parse
    // the body.
    reply(r, Status::Ok, MetricsWriter::kContentType, ConsoleMetrics::render(m_source.counters()));
}

// The status code alone carries the verdict, 200 or 503, so a probe need not read the body; the
// line of text is for people.
void WebConsole::serveHealth(const QHttpServerRequest &, QHttpServerResponder &r)
{
    const ConsoleHealth h = m_source.health();
    reply(r, h.ok ? Status::Ok : Status::ServiceUnavailable, kText,
          (h.ok ? "ok: " : "not ready: ") + h.reason.toUtf8() + '\n');
}
