// Attacks on the console's HTTP server over real loopback sockets: stolen session cookies, foreign
// Host names, oversized and slow requests, idle and surplus connections, pipelined answers out of
// order and guessing loops. Each row is one attack and what must come of it.
#include "ConsoleHttp.h"
#include "ConsoleTestSource.h"
#include "ProcessRunner.h"
#include "TCEFConfig.h"
#include "TempDir.h"
#include "WebConsole.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

/// One raw connection: bytes written exactly as given, every answer read back in order.
class Raw
{
public:
    explicit Raw(quint16 port) : m_port(port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        m_socket.waitForConnected(5000);
    }
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    QByteArray request(const QByteArray &method, const QByteArray &path, const Headers &headers = {},
                       const QByteArray &body = {}, const QByteArray &host = {}) const
    {
        QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: " +
                       (host.isEmpty() ? "127.0.0.1:" + QByteArray::number(m_port) : host) + "\r\n";
        for (const auto &h : headers)
            r += h.first + ": " + h.second + "\r\n";
        if (!body.isEmpty() || method == "POST")
            r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return r + "\r\n" + body;
    }
    /// The first `n` answers, or fewer when the connection closes or `ms` pass.
    QList<HttpAnswer> answers(int n, int ms = 5000)
    {
        QList<HttpAnswer> out;
        ProcessRunner::waitUntil(
            [&] {
                m_in += m_socket.readAll();
                parse(out);
                return out.size() >= n || m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
        m_in += m_socket.readAll();
        parse(out);
        return out;
    }
    bool closedWithin(int ms)
    {
        return ProcessRunner::waitUntil(
            [&] {
                m_in += m_socket.readAll();
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
    }

private:
    void parse(QList<HttpAnswer> &out)
    {
        for (;;) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            HttpAnswer a;
            const QList<QByteArray> lines = m_in.left(end).split('\n');
            a.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    a.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            const qsizetype length = a.header("Content-Length").toLongLong();
            if (m_in.size() < end + 4 + length)
                return;
            a.body = m_in.mid(end + 4, length);
            m_in.remove(0, end + 4 + length);
            out << a;
        }
    }

    quint16 m_port;
    QTcpSocket m_socket;
    QByteArray m_in;
};

/// A console with small limits, so that each attack shows within a second or two.
struct Target
{
    TempDir dir;
    ConsoleTestSource source;
    ConsoleToken token = ConsoleToken::loadOrCreate(dir.file(ConsoleToken::kFileName));
    std::unique_ptr<WebConsole> console;
    bool started = false;

    Target()
    {
        GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
        GlobalCEFApp->SetLogConsole(dir.file("logs/"));
        GlobalCEFApp->SetLogConsoleActive(true);
        console = std::make_unique<WebConsole>(source, ConsoleToken::loadOrCreate(token.fileName()));
        WebConsoleOptions o;
        o.port = freeLoopbackPort();
        o.connections.maxHeaderBytes = 4096;
        o.connections.maxBodyBytes = 1024;
        o.connections.requestTimeoutMs = 500;
        o.connections.idleTimeoutMs = 800;
        o.connections.maxConnections = 8;
        o.attempts.burst = 5;
        o.attempts.refill = std::chrono::milliseconds(1000);
        o.sessionIdle = std::chrono::milliseconds(600);
        started = console->start(o);
    }
    ~Target()
    {
        console.reset();
        GlobalCEFApp.reset();
    }
    quint16 port() const { return console->port(); }
    Headers bearer() const { return ConsoleHttp::bearer(token.value()); }
    QByteArray log() const
    {
        QByteArray all;
        for (const QString &name : QDir(dir.file("logs")).entryList(QDir::Files))
            all += dir.read(QStringLiteral("logs/") + name);
        return all;
    }
    /// Logs in through the login route as the page does; the session id, or empty.
    QByteArray logIn(HttpAnswer *answer = nullptr)
    {
        Raw c(port());
        c.write(c.request("POST", "/login", {{"Content-Type", "application/x-www-form-urlencoded"}},
                          "token=" + token.value()));
        const HttpAnswer login = c.answers(1).value(0);
        if (answer)
            *answer = login;
        return QJsonDocument::fromJson(login.body).object().value("session").toString().toLatin1();
    }
    int status(const QByteArray &path, const Headers &headers, const QByteArray &method = "GET")
    {
        Raw c(port());
        c.write(c.request(method, path, headers));
        return c.answers(1).value(0).status;
    }
};

struct Attack
{
    const char *name;
    std::function<void(Target &)> run;
};

class ConsoleAttack : public ::testing::TestWithParam<Attack>
{
};

TEST_P(ConsoleAttack, IsRefused)
{
    Target t;
    ASSERT_TRUE(t.started) << t.console->error().toStdString();
    GetParam().run(t);
    // Whatever was tried, the operator is still served afterwards.
    EXPECT_TRUE(ProcessRunner::waitUntil([&] { return t.status("/api/status", t.bearer()) == 200; }, 5000));
}

const Attack kAttacks[] = {
    {"session_cookie_authorises_nothing",
     [](Target &t) {
         HttpAnswer login;
         const QByteArray session = t.logIn(&login);
         // No credential travels in a cookie: another server of this host never receives one.
         EXPECT_TRUE(login.header("Set-Cookie").isEmpty()) << login.header("Set-Cookie").toStdString();
         ASSERT_FALSE(session.isEmpty()) << login.body.toStdString();
         QByteArray cookie = login.header("Set-Cookie");
         cookie = cookie.isEmpty() ? "dovrelay_session=" + session : cookie.left(cookie.indexOf(';'));
         EXPECT_EQ(t.status("/api/action/pause", {{"Cookie", cookie}, {"X-Dovrelay-Console", "1"}}, "POST"), 401);
         EXPECT_TRUE(t.source.actions.isEmpty());
         EXPECT_EQ(t.status("/api/rows", {{WebConsole::kSessionHeader, session}}), 200);
     }},
    {"session_expires_when_idle",
     [](Target &t) {
         const QByteArray session = t.logIn();
         ASSERT_EQ(t.status("/api/status", {{WebConsole::kSessionHeader, session}}), 200);
         // Unused for longer than its idle time (any use would start that time again).
         ProcessRunner::waitUntil([] { return false; }, 1000);
         EXPECT_EQ(t.status("/api/status", {{WebConsole::kSessionHeader, session}}), 401);
     }},
    {"session_ended_from_the_page",
     [](Target &t) {
         const QByteArray session = t.logIn();
         ASSERT_EQ(t.status("/api/session/end", {{WebConsole::kSessionHeader, session}}, "POST"), 200);
         EXPECT_EQ(t.status("/api/status", {{WebConsole::kSessionHeader, session}}), 401);
     }},
    {"foreign_host_name",
     [](Target &t) {
         for (const QByteArray path : {"/api/status", "/login", "/"}) {
             Raw c(t.port());
             c.write(c.request("GET", path, t.bearer(), {}, "evil.example:" + QByteArray::number(t.port())));
             EXPECT_EQ(c.answers(1).value(0).status, 421) << path.toStdString();
         }
         Raw local(t.port());
         local.write(local.request("GET", "/api/status", t.bearer(), {}, "localhost:" + QByteArray::number(t.port())));
         EXPECT_EQ(local.answers(1).value(0).status, 200);
     }},
    {"body_over_the_limit_refused_unread",
     [](Target &t) {
         Raw c(t.port());
         c.write("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10485760\r\n\r\ntoken=");
         const QList<HttpAnswer> a = c.answers(1, 3000);
         ASSERT_EQ(a.size(), 1);
         EXPECT_EQ(a[0].status, 413);
         EXPECT_TRUE(c.closedWithin(2000));
     }},
    {"content_length_of_a_terabyte",
     [](Target &t) {
         Raw c(t.port());
         c.write(c.request("GET", "/api/status", t.bearer()).replace("\r\n\r\n", "\r\nContent-Length: 1099511627776\r\n\r\n"));
         EXPECT_EQ(c.answers(1, 3000).value(0).status, 413);
         EXPECT_TRUE(c.closedWithin(2000));
     }},
    {"chunked_body_around_the_limit",
     [](Target &t) {
         Raw c(t.port());
         c.write("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                 QByteArray::number(4096, 16) + "\r\n" + QByteArray(4096, 'a') + "\r\n");
         EXPECT_EQ(c.answers(1, 3000).value(0).status, 501);
         EXPECT_TRUE(c.closedWithin(2000));
     }},
    {"header_block_over_the_limit",
     [](Target &t) {
         Raw c(t.port());
         Headers h = t.bearer();
         h.append({"X-Pad", QByteArray(8000, 'p')});
         c.write(c.request("GET", "/api/status", h));
         EXPECT_EQ(c.answers(1, 3000).value(0).status, 431);
         EXPECT_TRUE(c.closedWithin(2000));
     }},
    {"slow_header_closed",
     [](Target &t) {
         Raw c(t.port());
         c.write("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
         const QList<HttpAnswer> a = c.answers(1, 3000);
         EXPECT_EQ(a.value(0).status, 408);
         EXPECT_TRUE(c.closedWithin(2000));
     }},
    {"idle_connections_closed",
     [](Target &t) {
         Raw silent(t.port());
         Raw used(t.port());
         used.write(used.request("GET", "/api/status", t.bearer()));
         EXPECT_EQ(used.answers(1).value(0).status, 200);
         EXPECT_TRUE(silent.closedWithin(3000));
         EXPECT_TRUE(used.closedWithin(3000));
     }},
    {"connections_over_the_cap",
     [](Target &t) {
         std::vector<std::unique_ptr<Raw>> held;
         for (int i = 0; i < 8; ++i)
             held.push_back(std::make_unique<Raw>(t.port()));
         ASSERT_TRUE(ProcessRunner::waitUntil([&] { return t.console->openConnections() == 8; }, 3000));
         Raw extra(t.port());
         extra.write(extra.request("GET", "/api/status", t.bearer()));
         EXPECT_EQ(extra.answers(1, 3000).value(0).status, 503);
         held.clear();
         EXPECT_TRUE(ProcessRunner::waitUntil([&] { return t.console->openConnections() == 0; }, 3000));
     }},
    {"answers_in_request_order",
     [](Target &t) {
         Raw c(t.port());
         // The server has taken the connection before the requests come, as with a browser.
         ASSERT_TRUE(ProcessRunner::waitUntil([&] { return t.console->openConnections() == 1; }, 3000));
         c.write(c.request("GET", "/api/status", ConsoleHttp::bearer(QByteArray(64, '0'))) +
                 c.request("GET", "/api/rows", t.bearer()) + c.request("GET", "/healthz", t.bearer()));
         const QList<HttpAnswer> a = c.answers(3);
         ASSERT_EQ(a.size(), 3);
         EXPECT_EQ(a[0].status, 401);
         EXPECT_EQ(a[1].status, 200);
         EXPECT_EQ(a[1].body, "[]");
         EXPECT_EQ(a[2].status, 503);
     }},
    {"guessing_loop_slowed_and_logged",
     [](Target &t) {
         // 30 guesses over 6 connections: 5 are looked at, the rest refused unread, and the right
         // token among them gets no better answer.
         std::vector<std::unique_ptr<Raw>> conns;
         for (int i = 0; i < 6; ++i) {
             conns.push_back(std::make_unique<Raw>(t.port()));
             QByteArray burst;
             for (int j = 0; j < 5; ++j)
                 burst += conns.back()->request("GET", "/api/status", ConsoleHttp::bearer(QByteArray::number(i * 5 + j)));
             conns.back()->write(burst);
         }
         int wrong = 0;
         int refused = 0;
         for (auto &c : conns)
             for (const HttpAnswer &a : c->answers(5)) {
                 wrong += a.status == 401;
                 refused += a.status == 429;
                 if (a.status == 429)
                     EXPECT_GE(a.header("Retry-After").toInt(), 1);
             }
         EXPECT_EQ(wrong, 5);
         EXPECT_EQ(refused, 25);
         EXPECT_EQ(t.status("/api/status", t.bearer()), 429);
         Raw login(t.port());
         login.write(login.request("POST", "/login", {}, "token=" + t.token.value()));
         EXPECT_EQ(login.answers(1).value(0).status, 429);
         t.console.reset(); // writes the summary line
         const QByteArray log = t.log();
         EXPECT_TRUE(log.contains("Wrong access token or session from 127.0.0.1")) << log.toStdString();
         EXPECT_TRUE(log.contains("refused unread")) << log.toStdString();
         EXPECT_FALSE(log.contains(t.token.value()));
         // The run's own check after the row needs a console again.
         t.console = std::make_unique<WebConsole>(t.source, ConsoleToken::loadOrCreate(t.token.fileName()));
         WebConsoleOptions o;
         o.port = freeLoopbackPort();
         ASSERT_TRUE(t.console->start(o));
     }},
};

INSTANTIATE_TEST_SUITE_P(Attacks, ConsoleAttack, ::testing::ValuesIn(kAttacks),
                         [](const auto &info) { return std::string(info.param.name); });

// A client that asks to close gets its answer and then the close, not a connection left open until
// the idle time runs out; a keep-alive one is kept.
TEST(ConsoleConnections, ClosedAfterTheAnswerWhenAsked)
{
    Target t;
    ASSERT_TRUE(t.started);
    struct Case
    {
        const char *name;
        QByteArray version;
        QByteArray connection;
        bool closes;
    };
    const Case cases[] = {{"1.1 close", "HTTP/1.1", "close", true},
                          {"1.0", "HTTP/1.0", "", true},
                          {"1.0 keep-alive", "HTTP/1.0", "keep-alive", false},
                          {"1.1", "HTTP/1.1", "", false}};
    for (const Case &k : cases) {
        Raw c(t.port());
        QByteArray r = c.request("GET", "/api/status", t.bearer()).replace("HTTP/1.1", k.version);
        if (!k.connection.isEmpty())
            r.replace("\r\n\r\n", "\r\nConnection: " + k.connection + "\r\n\r\n");
        // A request after a close is never answered.
        c.write(r + c.request("GET", "/api/rows", t.bearer()));
        const QList<HttpAnswer> a = c.answers(2, 400);
        ASSERT_GE(a.size(), 1) << k.name;
        EXPECT_EQ(a[0].status, 200) << k.name;
        EXPECT_EQ(a.size(), k.closes ? 1 : 2) << k.name;
        // Well within the idle time of the test's console (800 ms).
        EXPECT_EQ(c.closedWithin(300), k.closes) << k.name;
    }
}

} // namespace
