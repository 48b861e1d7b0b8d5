/*
 * Answers HTTP requests on the loopback address from a page folder and from three in-memory
 * stores: knobs, events and recorded calls. After listen() succeeds, work is driven by Qt signals,
 * so an event loop has to run. onNewConnection gives a socket its entry in m_connections,
 * onReadyRead gathers bytes there until a request is complete, and handle picks the endpoint or
 * falls back to serveFile. Replies go through respond, which also closes the connection, so a
 * connection carries one request. The stores outlive connections, and what one client posts
 * another can fetch.
 */
#include "WebClientSim.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTcpSocket>
#include <QUrl>
#include <utility>

namespace {

// A request head larger than this is not a browser talking to us.
constexpr qsizetype kMaxHeader = 64 * 1024;
// Recorded calls carry whole attachments (sendImage), so bodies may be large.
constexpr qsizetype kMaxBody = 64 * 1024 * 1024;

// Covers the codes that respond is called with in this file. A new code needs a case here, or its
// status line reads "Error".
QByteArray statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Error";
    }
}

} // namespace

// The root is resolved once, so a relative folder is taken against the working directory at
// construction. A missing folder gives an empty string, which listen() reports.
WebClientSim::WebClientSim(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    m_canonicalRoot = QFileInfo(m_options.root).canonicalFilePath();
    connect(&m_server, &QTcpServer::newConnection, this, &WebClientSim::onNewConnection);
}

WebClientSim::~WebClientSim()
{
    // Connections still open (a page's kept-alive requests) go before the table their signals update.
    const QList<QTcpSocket *> open = m_connections.keys();
    m_connections.clear();
    // Deleting an open socket can emit disconnected, whose lambda would touch the table and call
    // deleteLater on an object already being destroyed. Cutting the connections to this object
    // first prevents that.
    for (QTcpSocket *socket : open) {
        socket->disconnect(this);
        delete socket;
    }
}

// Checks the folder, then opens the record file, then binds the port, and stops at the first
// failure with the reason in *error, which must not be null.
bool WebClientSim::listen(QString *error)
{
    if (m_canonicalRoot.isEmpty() || !QFileInfo(m_canonicalRoot).isDir()) {
        *error = QStringLiteral("page folder not found: %1").arg(m_options.root);
        return false;
    }
    if (!m_options.recordFile.isEmpty()) {
        m_recordFile.setFileName(m_options.recordFile);
        // Append keeps the lines of earlier runs in the file. They are not loaded into m_records,
        // so GET /record shows only what this object has received.
        if (!m_recordFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error = QStringLiteral("cannot open record file %1: %2")
                         .arg(m_options.recordFile, m_recordFile.errorString());
            return false;
        }
    }
    if (!m_server.listen(QHostAddress::LocalHost, m_options.port)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

// The port actually bound, which differs from the option when that is 0 and the system picks one.
// It is 0 until listen() has succeeded.
quint16 WebClientSim::port() const
{
    return m_server.serverPort();
}

// Turns "name=value" into a typed knob; a bare name becomes true, and only an empty name is
// refused. A repeated name overwrites the earlier value.
bool WebClientSim::parseKnob(const QString &assignment, QJsonObject &knobs)
{
    const qsizetype eq = assignment.indexOf(u'=');
    const QString name = (eq < 0 ? assignment : assignment.left(eq)).trimmed();
    if (name.isEmpty())
        return false;
    if (eq < 0) {
        knobs.insert(name, true);
        return true;
    }
    const QString text = assignment.mid(eq + 1);
    QJsonParseError parseError{};
    // The brackets let a lone scalar parse as a one-element array. "n=5" stores the number 5 and
    // "n=abc" fails to parse and stores the text. "n=1,2" parses to two elements, so the size test
    // sends it to the text branch too, as it does "n=", which gives an empty array.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &parseError);
    if (parseError.error == QJsonParseError::NoError && doc.array().size() == 1)
        knobs.insert(name, doc.array().first());
    else
        knobs.insert(name, text);
    return true;
}

void WebClientSim::onNewConnection()
{
    // One newConnection signal may stand for several waiting clients, so the queue is emptied each
    // time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            // The socket is still emitting its signal at this point, so it is deleted later from
            // the event loop and not here.
            socket->deleteLater();
        });
    }
}

// Runs for each chunk that arrives and returns early until head and body are complete; progress is
// kept in the socket's Connection. conn refers into m_connections, so it is not used after respond
// or handle, which start the close that removes the entry.
void WebClientSim::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection &conn = it.value();
    conn.buffer.append(socket->readAll());

    // A negative headerEnd means the blank line has not been seen yet. Once it is set, later
    // chunks skip this block and the headers are parsed only once.
    if (conn.headerEnd < 0) {
        conn.headerEnd = conn.buffer.indexOf("\r\n\r\n");
        if (conn.headerEnd < 0) {
            if (conn.buffer.size() > kMaxHeader)
                respond(socket, 413, "text/plain", "request head too large\n");
            return;
        }
        const QList<QByteArray> lines = conn.buffer.left(conn.headerEnd).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                conn.contentLength = line.mid(colon + 1).trimmed().toLongLong();
        }
        // Checked before the body is awaited, so an oversized request is refused on its announced
        // length and not after buffering it.
        if (conn.contentLength < 0 || conn.contentLength > kMaxBody) {
            respond(socket, 413, "text/plain", "request body too large\n");
            return;
        }
    }
    // Skips the four bytes of the blank line. For "GET / HTTP/1.1" and "Host: a", headerEnd is 14
    // + 2 + 7 = 23 and the body starts at 27.
    const qsizetype bodyStart = conn.headerEnd + 4;
    if (conn.buffer.size() - bodyStart < conn.contentLength)
        return;

    Request request;
    const QList<QByteArray> requestLine = conn.buffer.left(conn.buffer.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2) {
        respond(socket, 400, "text/plain", "bad request line\n");
        return;
    }
    request.method = requestLine.at(0);
    QByteArray target = requestLine.at(1);
    const qsizetype q = target.indexOf('?');
    if (q >= 0) {
        request.query = target.mid(q + 1);
        target.truncate(q);
    }
    // Decoded only after the query is cut off, so an encoded question mark stays in the path:
    // "/a%3Fb?x=1" gives path "/a?b" and query "x=1".
    request.path = QByteArray::fromPercentEncoding(target);
    request.body = conn.buffer.mid(bodyStart, conn.contentLength);
    // The request holds its own copies by now. Resetting before handle drops the buffer, along
    // with any bytes after the body.
    conn = Connection{};
    handle(socket, request);
}

// Compares the fixed paths first, so a file in the page folder named knobs.json, events or record
// at its top level is never served. Each branch ends in exactly one response.
void WebClientSim::handle(QTcpSocket *socket, const Request &request)
{
    const QByteArray &path = request.path;
    if (path == "/knobs.json") {
        if (request.method == "GET" || request.method == "HEAD") {
            respond(socket, 200, "application/json",
                    QJsonDocument(m_options.knobs).toJson(QJsonDocument::Compact), request.method == "HEAD");
            return;
        }
        if (request.method == "POST") {
            // Knobs changed at run time apply from the next page load on.
            const QJsonDocument doc = QJsonDocument::fromJson(request.body);
            if (!doc.isObject()) {
                respond(socket, 400, "text/plain", "a JSON object is expected\n");
                return;
            }
            // A merge, not a replacement: names left out keep their value and null removes one.
            // Posting {"a":null,"b":3} onto {"a":1,"b":2} leaves {"b":3}.
            const QJsonObject changes = doc.object();
            for (auto it = changes.begin(); it != changes.end(); ++it) {
                if (it.value().isNull())
                    m_options.knobs.remove(it.key());
                else
                    m_options.knobs.insert(it.key(), it.value());
            }
            respond(socket, 204, {}, {});
            return;
        }
        respond(socket, 405, "text/plain", "method not allowed\n");
        return;
    }
    if (path == "/events") {
        if (request.method == "GET") {
            // Reading empties the list, so an event is handed out once. The reply is built before
            // the reset; the other way round it would be empty.
            respond(socket, 200, "application/json", QJsonDocument(m_events).toJson(QJsonDocument::Compact));
            m_events = QJsonArray();
            return;
        }
        if (request.method == "POST") {
            // One event object, an array of them, or one object per line.
            QJsonArray incoming;
            // Two objects on separate lines are not one valid document, so whole is then neither
            // object nor array and the line loop takes over. An empty body adds nothing and still
            // answers 204.
            const QJsonDocument whole = QJsonDocument::fromJson(request.body);
            if (whole.isObject()) {
                incoming.append(whole.object());
            } else if (whole.isArray()) {
                incoming = whole.array();
            } else {
                for (const QByteArray &line : request.body.split('\n')) {
                    if (line.trimmed().isEmpty())
                        continue;
                    const QJsonDocument doc = QJsonDocument::fromJson(line);
                    if (!doc.isObject()) {
                        respond(socket, 400, "text/plain", "events are JSON objects\n");
                        return;
                    }
                    incoming.append(doc.object());
                }
            }
            // A separate pass before anything is stored, so one bad element rejects the whole
            // batch and m_events stays as it was.
            for (const QJsonValue &event : std::as_const(incoming)) {
                if (!event.isObject()) {
                    respond(socket, 400, "text/plain", "events are JSON objects\n");
                    return;
                }
            }
            for (const QJsonValue &event : std::as_const(incoming))
                m_events.append(event);
            respond(socket, 204, {}, {});
            return;
        }
        respond(socket, 405, "text/plain", "method not allowed\n");
        return;
    }
    if (path == "/record") {
        if (request.method == "POST") {
            appendRecords(request.body, socket);
            return;
        }
        if (request.method == "GET") {
            // Unlike /events, reading leaves the records in place; they go only on DELETE.
            QByteArray all;
            for (const QByteArray &line : std::as_const(m_records))
                all += line + '\n';
            respond(socket, 200, "application/x-ndjson", all);
            return;
        }
        if (request.method == "DELETE") {
            clearRecords();
            respond(socket, 204, {}, {});
            return;
        }
        respond(socket, 405, "text/plain", "method not allowed\n");
        return;
    }
    if (request.method == "GET" || request.method == "HEAD") {
        serveFile(socket, request);
        return;
    }
    respond(socket, 405, "text/plain", "method not allowed\n");
}

// Maps the request path to a file below m_canonicalRoot. A path ending in a slash gets the start
// page of the chosen mode, in subfolders as well: "/sub/" becomes "/sub/index.html" when standIn
// is off.
void WebClientSim::serveFile(QTcpSocket *socket, const Request &request)
{
    QString relative = QString::fromUtf8(request.path);
    if (relative.isEmpty() || relative.endsWith(u'/'))
        relative += m_options.standIn ? QStringLiteral("standin.html") : QStringLiteral("index.html");
    const QString cleaned = QDir::cleanPath(QStringLiteral("/") + relative);
    const QFileInfo info(m_canonicalRoot + cleaned);
    // Resolves links and is empty for a file that does not exist. The prefix test that follows
    // includes the slash, since with root "/srv/page" a bare prefix would also accept
    // "/srv/page2/x".
    const QString canonical = info.canonicalFilePath();
    // Only files inside the page folder, also when a link points elsewhere.
    if (canonical.isEmpty() || !canonical.startsWith(m_canonicalRoot + u'/') ||
        !QFileInfo(canonical).isFile()) {
        respond(socket, 404, "text/plain", "not found\n");
        return;
    }
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly)) {
        respond(socket, 404, "text/plain", "not readable\n");
        return;
    }
    respond(socket, 200, contentTypeFor(canonical), file.readAll(), request.method == "HEAD");
}

// Checks every line before storing the first, so a refused body leaves memory and file untouched.
// Lines are kept as received apart from trimming, in order and with duplicates.
void WebClientSim::appendRecords(const QByteArray &body, QTcpSocket *socket)
{
    // One call per line; the page sends its calls in order, one request at a time.
    QList<QByteArray> accepted;
    for (QByteArray line : body.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError parseError{};
        QJsonDocument::fromJson(line, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            respond(socket, 400, "text/plain", "each line must be one JSON value\n");
            return;
        }
        accepted.append(line);
    }
    for (const QByteArray &line : std::as_const(accepted)) {
        m_records.append(line);
        if (m_recordFile.isOpen()) {
            m_recordFile.write(line);
            m_recordFile.write("\n");
        }
    }
    // Hands the lines to the operating system before the reply, so a client that has its 204 can
    // already find them in the file.
    if (m_recordFile.isOpen())
        m_recordFile.flush();
    respond(socket, 204, {}, {});
}

// Empties the file completely, including lines that earlier runs appended, and keeps it open for
// further records.
void WebClientSim::clearRecords()
{
    m_records.clear();
    if (m_recordFile.isOpen()) {
        m_recordFile.resize(0);
        m_recordFile.seek(0);
    }
}

// Content-Length comes from body even when headOnly holds the body back, so callers pass the full
// content for HEAD and the client learns its size. An empty contentType leaves that header out.
void WebClientSim::respond(QTcpSocket *socket, int status, const QByteArray &contentType,
                           const QByteArray &body, bool headOnly)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The page must see every change of the files and knobs at once.
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (!headOnly)
        socket->write(body);
    // Closes only after the data queued by the writes above has been sent.
    socket->disconnectFromHost();
}

// Looks at the text after the last dot, ignoring case, so "app.min.JS" counts as js. An unlisted
// suffix, or none, is sent as plain bytes.
QByteArray WebClientSim::contentTypeFor(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"html" || suffix == u"htm")
        return "text/html; charset=utf-8";
    if (suffix == u"js" || suffix == u"abr")
        return "text/javascript; charset=utf-8";
    if (suffix == u"css")
        return "text/css; charset=utf-8";
    if (suffix == u"json")
        return "application/json";
    if (suffix == u"png")
        return "image/png";
    if (suffix == u"svg")
        return "image/svg+xml";
    if (suffix == u"ico")
        return "image/x-icon";
    return "application/octet-stream";
}
