/*
 * Runs real web consoles on loopback ports and talks HTTP to them. Behind each stands a test
 * source: a test sets its fields, sends a request through the fixture, checks status, headers and
 * body, and then looks at the actions and queries the source recorded. The source is read at each
 * request, so its answers can change without a restart. Other tests cover what start() refuses,
 * prints and logs. The metrics test parses the text back and compares the complete set of samples,
 * so a missing or an extra one fails.
 */
#include "WebConsole.h"

#include "ConsoleHttp.h"
#include "ConsoleTestSource.h"
#include "ProcessRunner.h"
#include "TCEFConfig.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <pty.h>
#include <termios.h>
#include <memory>
#include <unistd.h>

namespace {

/// A console on a free loopback port over a test source, with a token made in a temporary folder.
struct Console
{
    // The order of these members matters: token is initialised from dir, and members are destroyed
    // in reverse, so console goes before the source it works on.
    TempDir dir;
    ConsoleTestSource source;
    ConsoleToken token = ConsoleToken::loadOrCreate(dir.file(ConsoleToken::kFileName));
    std::unique_ptr<WebConsole> console;
    std::unique_ptr<ConsoleHttp> http;

    explicit Console(const std::function<void(WebConsoleOptions &)> &tune = {})
    {
        // The token member has already made the file, so this load reads the same value back, and
        // auth() sends what the console expects.
        console = std::make_unique<WebConsole>(source, ConsoleToken::loadOrCreate(token.fileName()));
        WebConsoleOptions options;
        options.port = freeLoopbackPort();
        // Runs after the defaults are set, so a test can override any option, the port included.
        if (tune)
            tune(options);
        started = console->start(options);
        // Made even when start() failed, so a test asserts `started` before it sends anything.
        http = std::make_unique<ConsoleHttp>(console->port());
    }
    QList<QPair<QByteArray, QByteArray>> auth() const { return ConsoleHttp::bearer(token.value()); }
    HttpAnswer get(const QByteArray &path) const { return http->get(path, auth()); }
    // The status is not checked here; a body that is not JSON gives a null document, whose
    // object() and array() are empty.
    QJsonDocument json(const QByteArray &path) const { return QJsonDocument::fromJson(get(path).body); }
    bool started = false;
};

struct RouteCase
{
    // Used as the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    QByteArray method;
    QByteArray path;
    /// A page shell, its script or its style: no data, served without credentials.
    bool open = false;
};

class EveryRoute : public ::testing::TestWithParam<RouteCase>
{
};

// Tries the credentials from none to the right ones. An open route must answer 200 without them
// and the test ends there; the others must answer 401 until the bearer token is right.
TEST_P(EveryRoute, NeedsTheToken)
{
    Console c;
    ASSERT_TRUE(c.started) << c.console->error().toStdString();
    const RouteCase &r = GetParam();
    // Without a code /api/qr answers 404, and without good health /healthz answers 503, so both
    // are set for the 200 expected at the end.
    c.source.qrValue = QImage(8, 8, QImage::Format_RGB32);
    c.source.healthValue = {true, QStringLiteral("ready")};

    const HttpAnswer none = c.http->send(r.method, r.path);
    if (r.open) {
        EXPECT_EQ(none.status, 200);
        EXPECT_TRUE(none.header("Content-Security-Policy").contains("script-src 'self'"));
        EXPECT_FALSE(none.hasHeaderStartingWith("Access-Control-"));
        return;
    }
    EXPECT_EQ(none.status, 401);
    EXPECT_TRUE(none.header("WWW-Authenticate").startsWith("Bearer"));

    // Another hex digit in the first place keeps the length and form right, so only the value is
    // wrong.
    QByteArray wrong = c.token.value();
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(c.http->send(r.method, r.path, ConsoleHttp::bearer(wrong)).status, 401);
    // The right token under the wrong scheme must not be accepted either.
    EXPECT_EQ(
        c.http->send(r.method, r.path, {{"Authorization", "Basic " + c.token.value().toBase64()}}).status,
        401);
    // No session has been opened, so a well-formed id in the session header must fail as well.
    EXPECT_EQ(c.http->send(r.method, r.path, {{WebConsole::kSessionHeader, wrong}}).status, 401);
    // Checked before the authorised request, since a 401 alone would not show that the action had
    // not run first.
    EXPECT_TRUE(c.source.actions.isEmpty());

    const HttpAnswer right = c.http->send(r.method, r.path, c.auth());
    EXPECT_EQ(right.status, 200) << right.body.toStdString();
    // Every answer carries a policy that lets no inline script run, and no cross-origin grant.
    const QByteArray csp = right.header("Content-Security-Policy");
    EXPECT_TRUE(csp.contains("script-src 'self'")) << csp.toStdString();
    EXPECT_FALSE(csp.contains("unsafe-inline"));
    EXPECT_EQ(right.header("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(right.hasHeaderStartingWith("Access-Control-"));
    EXPECT_FALSE(none.hasHeaderStartingWith("Access-Control-"));
}

// The journal route finds nothing in the empty source and still answers 200. The action routes
// answer 200 because the source's default result is a success.
INSTANTIATE_TEST_SUITE_P(
    Routes, EveryRoute,
    ::testing::Values(RouteCase{"status_page", "GET", "/", true}, RouteCase{"queue_page", "GET", "/queue", true},
                      RouteCase{"journal_page", "GET", "/journal", true},
                      RouteCase{"events_page", "GET", "/events", true},
                      RouteCase{"script", "GET", "/console.js", true},
                      RouteCase{"style", "GET", "/console.css", true}, RouteCase{"status", "GET", "/api/status"},
                      RouteCase{"events", "GET", "/api/events"},
                      RouteCase{"qr", "GET", "/api/qr"}, RouteCase{"rows", "GET", "/api/rows"},
                      RouteCase{"journal", "GET", "/api/journal?id=7"},
                      RouteCase{"metrics", "GET", "/metrics"}, RouteCase{"healthz_ok", "GET", "/healthz"},
                      RouteCase{"logout", "POST", "/api/action/logout"},
                      RouteCase{"reload", "POST", "/api/action/reload"},
                      RouteCase{"pause", "POST", "/api/action/pause"},
                      RouteCase{"resume", "POST", "/api/action/resume"},
                      RouteCase{"redeliver", "POST", "/api/action/redeliver"},
                      RouteCase{"end_session", "POST", "/api/session/end"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WebConsole, HealthzAnswersServiceUnavailableWithReason)
{
    Console c;
    ASSERT_TRUE(c.started);
    c.source.healthValue = {true, QStringLiteral("logged in")};
    HttpAnswer a = c.get("/healthz");
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body.contains("logged in"));
    // Changed while the console runs: the next request must already see it, and the reason must
    // reach the body along with the 503.
    c.source.healthValue = {false, QStringLiteral("no WhatsApp session: the QR code waits to be scanned")};
    a = c.get("/healthz");
    EXPECT_EQ(a.status, 503);
    EXPECT_TRUE(a.body.contains("the QR code waits to be scanned")) << a.body.toStdString();
}

TEST(WebConsole, UnknownPathsAndWrongMethodsDoNothing)
{
    Console c;
    ASSERT_TRUE(c.started);
    EXPECT_EQ(c.http->get("/nowhere").status, 401); // no route is told apart before the token
    EXPECT_EQ(c.get("/nowhere").status, 404);
    // Paths are matched whole, so a trailing slash makes this an unknown path and not the status
    // route.
    EXPECT_EQ(c.get("/api/status/").status, 404);

    // An action is never run by a GET (a link, an image, a prefetch).
    const HttpAnswer get = c.get("/api/action/logout");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.header("Allow"), "POST");
    EXPECT_EQ(c.http->send("PUT", "/api/action/pause", c.auth()).status, 405);
    EXPECT_EQ(c.http->send("POST", "/api/status", c.auth()).status, 405);
    // The requests above with a known path carried the right token, so it is the method alone that
    // kept the actions from running.
    EXPECT_TRUE(c.source.actions.isEmpty());

    // A preflight gets no grant: other sites' pages cannot call the console.
    const HttpAnswer preflight =
        c.http->send("OPTIONS", "/api/action/logout",
                     {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}});
    // Browsers send a preflight without the Authorization header, so none is given here. The exact
    // refusal is left open; what counts is that it is not 200 and carries no grant.
    EXPECT_NE(preflight.status, 200);
    EXPECT_FALSE(preflight.hasHeaderStartingWith("Access-Control-"));
}

TEST(WebConsole, EachActionReachesTheSourceAndItsRefusalIsShown)
{
    Console c;
    ASSERT_TRUE(c.started);
    const std::pair<QByteArray, ConsoleAction> actions[] = {{"logout", ConsoleAction::Logout},
                                                            {"reload", ConsoleAction::ReloadQueue},
                                                            {"pause", ConsoleAction::Pause},
                                                            {"resume", ConsoleAction::Resume}};
    for (const auto &[name, action] : actions) {
        // Emptied each time so that the comparison below demands exactly one action; one that ran
        // twice would fail it.
        c.source.actions.clear();
        const HttpAnswer a = c.http->send("POST", "/api/action/" + name, c.auth());
        EXPECT_EQ(a.status, 200) << name.toStdString();
        EXPECT_EQ(c.source.actions, QList<ConsoleAction>{action}) << name.toStdString();
        EXPECT_TRUE(QJsonDocument::fromJson(a.body).object().value("done").toBool());
    }
    // A refusal by the source is not a failure of the request: it comes back as 409, with the
    // source's own message in the JSON.
    c.source.actionResult = {false, QStringLiteral("not connected")};
    const HttpAnswer refused = c.http->send("POST", "/api/action/logout", c.auth());
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(QJsonDocument::fromJson(refused.body).object().value("message").toString(), "not connected");
}

TEST(WebConsole, StatusRowsJournalAndQrAsJson)
{
    Console c;
    ASSERT_TRUE(c.started);
    c.source.statusValue.online = true;
    c.source.statusValue.connection = QStringLiteral("ONLINE");
    c.source.statusValue.account = QStringLiteral("5511999990000");
    c.source.statusValue.pauseRemainingSeconds = 90;
    c.source.statusValue.uptimeSeconds = 3725;
    const QJsonObject s = c.json("/api/status").object();
    EXPECT_TRUE(s.value("online").toBool());
    EXPECT_EQ(s.value("connection").toString(), "ONLINE");
    EXPECT_EQ(s.value("account").toString(), "5511999990000");
    EXPECT_EQ(s.value("pauseRemainingSeconds").toInt(), 90);
    EXPECT_EQ(s.value("uptimeSeconds").toInt(), 3725);
    // value() gives Undefined for an absent key, for which isNull() is false, so the key must stay
    // present with an explicit null.
    c.source.statusValue.pauseRemainingSeconds.reset();
    EXPECT_TRUE(c.json("/api/status").object().value("pauseRemainingSeconds").isNull());

    // An accented letter, quotes, a line break and markup must come back unchanged: escaped for
    // JSON, but not for HTML.
    c.source.rowsValue = {{"101", "5511900000001", QString::fromUtf16(u"ol\u00e1 \"a\"\n<b>"), "Not Send"}};
    const QJsonObject row = c.json("/api/rows").array().at(0).toObject();
    EXPECT_EQ(row.value("text").toString(), QString::fromUtf16(u"ol\u00e1 \"a\"\n<b>"));
    EXPECT_EQ(row.value("state").toString(), "Not Send");

    ConsoleJournalEntry e;
    e.outgoingId = QStringLiteral("101");
    e.state = QStringLiteral("sent");
    e.messageId = QStringLiteral("true_5511900000001@c.us_3EB0");
    e.ack = 3;
    e.changedAt = QDateTime(QDate(2026, 12, 21), QTime(8, 30), Qt::UTC);
    // Copies the first entry and then changes what the later searches rely on: it has no WhatsApp
    // id, and it alone has a destination.
    ConsoleJournalEntry noAck = e;
    noAck.outgoingId = QStringLiteral("102");
    noAck.ack.reset();
    noAck.messageId.clear();
    noAck.destination = QStringLiteral("5511955554444");
    c.source.journalValue = {e, noAck};
    // "%2010%20" decodes to " 10 ", and the source must receive "10", so the console trims it.
    // Both "101" and "102" contain "10", hence the total of 2.
    const HttpAnswer journal = c.get("/api/journal?id=%2010%20&limit=5");
    EXPECT_EQ(journal.header("X-Total-Count"), "2");
    const QJsonArray j = QJsonDocument::fromJson(journal.body).array();
    ASSERT_EQ(j.size(), 2);
    EXPECT_EQ(j.at(0).toObject().value("messageId").toString(), e.messageId);
    EXPECT_EQ(j.at(0).toObject().value("ack").toInt(), 3);
    EXPECT_EQ(j.at(0).toObject().value("changedAt").toString(), "2026-12-21T08:30:00Z");
    EXPECT_TRUE(j.at(1).toObject().value("ack").isNull());
    ASSERT_EQ(c.source.journalQueries.size(), 1);
    EXPECT_EQ(c.source.journalQueries[0].search, "10");
    EXPECT_EQ(c.source.journalQueries[0].limit, 5);
    // This is the second recorded query, so index 1 below. A negative offset becomes 0, while for
    // a negative limit only a positive replacement is required, not a particular one.
    c.json("/api/journal?limit=-3&offset=-2");
    EXPECT_GT(c.source.journalQueries[1].limit, 0);
    EXPECT_EQ(c.source.journalQueries[1].offset, 0);
    EXPECT_TRUE(c.source.journalQueries[1].search.isEmpty());
    // Paged, and searched by the WhatsApp id or the number as well as by the message id.
    EXPECT_EQ(c.json("/api/journal?offset=1").array().size(), 1);
    EXPECT_EQ(c.source.journalQueries.last().offset, 1);
    // "3EB0" occurs only in the first entry's WhatsApp id, and "55554444" only at the end of the
    // second one's destination, so each search has a single possible hit.
    EXPECT_EQ(c.json("/api/journal?q=3EB0").array().at(0).toObject().value("outgoingId").toString(), "101");
    EXPECT_EQ(c.json("/api/journal?q=55554444").array().at(0).toObject().value("outgoingId").toString(), "102");

    EXPECT_EQ(c.get("/api/qr").status, 404); // no login needed, no code
    QImage qr(33, 33, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before it is encoded.
    qr.fill(Qt::white);
    c.source.qrValue = qr;
    const HttpAnswer png = c.get("/api/qr");
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.header("Content-Type"), "image/png");
    // Decoding the body shows that it is a real PNG and that the image was not scaled on the way.
    EXPECT_EQ(QImage::fromData(png.body, "PNG").size(), QSize(33, 33));
}

TEST(WebConsole, StartRefusesWhatCannotServe)
{
    TempDir dir;
    ConsoleTestSource source;
    const ConsoleToken token = ConsoleToken::loadOrCreate(dir.file(ConsoleToken::kFileName));
    QTcpServer taken;
    // Port 0 lets the system choose a free port. The server keeps listening throughout the loop,
    // so that port stays occupied for the "port taken" case.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    struct Case
    {
        const char *name;
        QString address;
        quint16 port;
        bool goodToken;
    };
    // Each case spoils one setting and leaves the others good, so a refusal has a single cause.
    // Port 0 means that the console is off.
    const Case cases[] = {
        {"off", "127.0.0.1", 0, true},
        {"not an address", "console.example", freeLoopbackPort(), true},
        {"port taken", "127.0.0.1", taken.serverPort(), true},
        {"no token", "127.0.0.1", freeLoopbackPort(), false},
    };
    for (const Case &k : cases) {
        WebConsole console(source, k.goodToken ? token : ConsoleToken::loadOrCreate("/nonexistent-dir/t"));
        WebConsoleOptions options;
        options.address = k.address;
        options.port = k.port;
        EXPECT_FALSE(console.start(options)) << k.name;
        EXPECT_FALSE(console.isListening()) << k.name;
        // Even a console that is off must say why it does not listen.
        EXPECT_FALSE(console.error().isEmpty()) << k.name;
    }
    WebConsole local(source, token);
    WebConsoleOptions options;
    // The name localhost is accepted, unlike the host name refused above, and the URL shows it as
    // the numeric loopback address.
    options.address = QStringLiteral("localhost");
    options.port = freeLoopbackPort();
    ASSERT_TRUE(local.start(options)) << local.error().toStdString();
    EXPECT_TRUE(local.url().startsWith("http://127.0.0.1:"));
}

// Asks for a free port at each call, so that a second console can start while an earlier one is
// still listening.
WebConsoleOptions loopback()
{
    WebConsoleOptions options;
    options.port = freeLoopbackPort();
    return options;
}

/// What the process writes on stdout while `step` runs: stdout is a file, or a terminal (a pseudo
/// terminal whose other end this test reads).
QByteArray stdoutOf(const std::function<void()> &step, bool terminal = false)
{
    TempDir dir;
    // Text buffered earlier must go to the real stdout now, or it would turn up in the captured
    // output.
    std::fflush(stdout);
    const int saved = ::dup(1);
    int master = -1;
    int target = -1;
    if (terminal) {
        // Gives the two ends of a pseudo terminal: `target` becomes stdout, and `master` is where
        // the written bytes are read back.
        EXPECT_EQ(::openpty(&master, &target, nullptr, nullptr, nullptr), 0);
        termios mode {};
        ::tcgetattr(target, &mode);
        ::cfmakeraw(&mode); // the bytes as written, no line discipline
        ::tcsetattr(target, TCSANOW, &mode);
    } else {
        target = ::open(QFile::encodeName(dir.file("stdout")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    ::dup2(target, 1);
    // Descriptor 1 belongs to the whole process, so anything else that prints meanwhile is
    // captured too. Nothing reads the terminal until the step is over, so its output must fit in
    // the terminal's buffer.
    step();
    // Must come before stdout is restored, or what is still buffered would go to the real stdout
    // and be missing from the result.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(target);
    if (!terminal)
        return dir.read("stdout");
    QByteArray out;
    char bytes[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The read is non-blocking and the other end is closed, so the loop ends with 0 or -1 once the
    // buffered bytes are used up, instead of waiting for more.
    for (ssize_t n; (n = ::read(master, bytes, sizeof bytes)) > 0;)
        out.append(bytes, n);
    ::close(master);
    return out;
}

TEST(WebConsole, TokenShownOnceOnATerminalOnlyAndNeverInTheLog)
{
    TempDir dir;
    // The log settings live in this global object, so it must exist before a console starts and
    // writes to the log.
    GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
    GlobalCEFApp->SetLogConsole(dir.file("logs/"));
    GlobalCEFApp->SetLogConsoleActive(true);
    ConsoleTestSource source;
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "file");
        // A separate file for each round, so that both rounds begin with a newly created token.
        const QString path = dir.file(terminal ? "t1" : "t2");
        const ConsoleToken made = ConsoleToken::loadOrCreate(path);
        ASSERT_TRUE(made.created());
        WebConsole first(source, made);
        // An ASSERT inside a lambda leaves only the lambda, so stdoutOf still restores stdout when
        // the start fails.
        const QByteArray firstOut = stdoutOf([&] { ASSERT_TRUE(first.start(loopback())); },
                                             terminal);
        // A service's stdout is kept in the system's journal: there the file is named instead.
        EXPECT_EQ(firstOut.count(made.value()), terminal ? 1 : 0) << firstOut.toStdString();
        EXPECT_TRUE(firstOut.contains(first.url().toUtf8()));
        EXPECT_TRUE(firstOut.contains(QFile::encodeName(path))) << firstOut.toStdString();
        // A later start of the program reads the token and keeps it to itself.
        WebConsole later(source, ConsoleToken::loadOrCreate(path));
        const QByteArray laterOut = stdoutOf([&] { ASSERT_TRUE(later.start(loopback())); },
                                             terminal);
        EXPECT_FALSE(laterOut.contains(made.value()));
        // Every start says where the console is, not only the first.
        EXPECT_TRUE(laterOut.contains(later.url().toUtf8())) << laterOut.toStdString();

        // Joins the text of all log files. In the second round this includes the first round's
        // lines, so the checks look for the current token and URL.
        QByteArray log;
        for (const QString &name : QDir(dir.file("logs")).entryList(QDir::Files))
            log += dir.read(QStringLiteral("logs/") + name);
        // The fingerprint lets a reader of the log tell which token is in use without learning its
        // value.
        EXPECT_TRUE(log.contains(made.fingerprint().toUtf8())) << log.toStdString();
        EXPECT_TRUE(log.contains(later.url().toUtf8()));
        EXPECT_FALSE(log.contains(made.value()));
    }
    // The object is global and would outlive the temporary folder it points to, so it is dropped
    // here.
    GlobalCEFApp.reset();
}

// --- /metrics -------------------------------------------------------------------------------------

/// The text exposition format read back: every sample by its name with labels, and each family's
/// type. Fails the test on a line that is not of the format.
struct Metrics
{
    // Label values are stored unescaped and without quotes, so the line a{b="c"} 2 becomes the key
    // a{b=c} with the value 2.
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;
    // Counts the HELP lines of each family, so that a repeated one can be noticed.
    std::map<std::string, int> helps;
};

std::string unescapeLabel(const std::string &v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char n = v[++i];
            out += n == 'n' ? '\n' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Goes line by line and reports faults with EXPECT, which does not stop the parsing, so one run
// can show several bad lines.
Metrics parseMetrics(const QByteArray &text)
{
    Metrics m;
    EXPECT_TRUE(text.endsWith('\n'));
    for (const QByteArray &lineBytes : text.split('\n')) {
        const std::string line = lineBytes.toStdString();
        if (line.empty())
            continue;
        if (line.rfind("# HELP ", 0) == 0) {
            // The prefix is 7 characters long. In "# HELP abc text" the next space is at 10, so
            // the name is the 3 characters from 7.
            m.helps[line.substr(7, line.find(' ', 7) - 7)]++;
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            const size_t sp = line.find(' ', 7);
            const std::string type = line.substr(sp + 1);
            EXPECT_TRUE(type == "counter" || type == "gauge") << line;
            m.types[line.substr(7, sp - 7)] = type;
            continue;
        }
        // Only HELP and TYPE comments are accepted; any other line that begins with # fails.
        EXPECT_NE(line[0], '#') << line;
        // name{label="value",...} value
        size_t i = 0;
        while (i < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' || line[i] == ':'))
            ++i;
        std::string key = line.substr(0, i);
        const std::string family = key;
        EXPECT_FALSE(key.empty()) << line;
        if (i < line.size() && line[i] == '{') {
            ++i;
            key += '{';
            while (i < line.size() && line[i] != '}') {
                const size_t eq = line.find("=\"", i);
                EXPECT_NE(eq, std::string::npos) << line;
                const std::string label = line.substr(i, eq - i);
                size_t j = eq + 2;
                std::string raw;
                while (j < line.size() && line[j] != '"') {
                    // A backslash takes the following character with it, so an escaped quote does
                    // not end the value. Both are kept in `raw` for unescapeLabel to decode.
                    if (line[j] == '\\')
                        raw += line[j++];
                    raw += line[j++];
                }
                key += label + "=" + unescapeLabel(raw);
                // j stands on the closing quote, so this moves on to the comma or the closing
                // brace.
                i = j + 1;
                if (i < line.size() && line[i] == ',') {
                    key += ',';
                    ++i;
                }
            }
            key += '}';
            ++i;
        }
        EXPECT_EQ(line[i], ' ') << line;
        EXPECT_EQ(m.types.count(family), 1u) << "sample before its TYPE: " << line;
        char *end = nullptr;
        const std::string number = line.substr(i + 1);
        const double value = std::strtod(number.c_str(), &end);
        // The number must reach the end of the line, so trailing text, such as a timestamp, fails
        // here.
        EXPECT_EQ(*end, '\0') << line;
        m.samples[key] = value;
    }
    return m;
}

TEST(WebConsole, MetricsInTheTextFormat)
{
    Console c;
    ASSERT_TRUE(c.started);
    // A reference to the source's own counters, so later assignments through it change what the
    // next request reports.
    ConsoleCounters &k = c.source.countersValue;
    k.listed = 12;
    k.sent = 9;
    k.failed = 2;
    k.unknown = 1;
    k.reportsFailed = 3;
    // The third cause holds a quote, a backslash and a line break, the characters the format
    // requires to be escaped in a label value. It must read back exactly as written here.
    k.recoveries = {{"renderer gone", 2}, {"heartbeat", 1}, {"odd \"cause\"\\\nline", 4}};
    k.queueLength = 3;
    k.sendingPaused = true;
    k.pauseRemainingSeconds = 42;
    k.rendererMemoryBytes = 123456789;
    k.secondsSinceLastSend = 17;
    k.online = true;
    k.eventsOn = true;
    k.eventsQueued = 5;
    k.eventsDelivered = 40;
    k.eventsFailing = 2;
    k.eventsDead = 1;
    k.oldestQueuedEventSeconds = 3700;

    const HttpAnswer a = c.get("/metrics");
    ASSERT_EQ(a.status, 200);
    EXPECT_TRUE(a.header("Content-Type").startsWith("text/plain; version=0.0.4"));
    const Metrics m = parseMetrics(a.body);
    const std::map<std::string, double> expected{
        {"dovrelay_messages_listed_total", 12},
        {"dovrelay_messages_sent_total", 9},
        {"dovrelay_messages_failed_total", 2},
        {"dovrelay_messages_unknown_total", 1},
        {"dovrelay_reports_failed_total", 3},
        {"dovrelay_page_recoveries_total{cause=renderer gone}", 2},
        {"dovrelay_page_recoveries_total{cause=heartbeat}", 1},
        {"dovrelay_page_recoveries_total{cause=odd \"cause\"\\\nline}", 4},
        {"dovrelay_queue_length", 3},
        {"dovrelay_sending_paused", 1},
        {"dovrelay_pause_remaining_seconds", 42},
        {"dovrelay_renderer_memory_bytes", 123456789},
        {"dovrelay_seconds_since_last_send", 17},
        {"dovrelay_online", 1},
        {"dovrelay_events_queued", 5},
        {"dovrelay_events_delivered_total", 40},
        {"dovrelay_events_failing", 2},
        {"dovrelay_events_dead", 1},
        {"dovrelay_events_oldest_queued_seconds", 3700},
    };
    // Comparing whole maps also catches samples that nobody expected.
    EXPECT_EQ(m.samples, expected);
    // A family without a HELP line makes at() throw, and a repeated one gives a count above 1, so
    // both fail.
    for (const auto &[name, type] : m.types) {
        EXPECT_EQ(m.helps.at(name), 1) << name;
        // Ties the type to the name: a family that ends in "_total", which is 6 characters, must
        // be a counter, and any other a gauge.
        EXPECT_EQ(type,
                  name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0 ? "counter" : "gauge")
            << name;
    }

    // What is not known is left out, not reported as a measured 0.
    k = ConsoleCounters{};
    const Metrics fresh = parseMetrics(c.get("/metrics").body);
    EXPECT_EQ(fresh.samples.count("dovrelay_renderer_memory_bytes"), 0u);
    EXPECT_EQ(fresh.samples.count("dovrelay_seconds_since_last_send"), 0u);
    EXPECT_EQ(fresh.samples.count("dovrelay_events_queued"), 0u) << "events off";
    // Being offline and having sent nothing are known facts, so these samples stay present with
    // the value 0.
    EXPECT_EQ(fresh.samples.at("dovrelay_online"), 0);
    EXPECT_EQ(fresh.samples.at("dovrelay_messages_sent_total"), 0);
}

} // namespace
