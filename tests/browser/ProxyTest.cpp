// The network settings through real proxies on loopback: tinyproxy (HTTP with basic authentication)
// and danted (SOCKS4 and SOCKS5), each started by the test on a free port with its log in the test's
// folder. Each case is one browser process (proxy_probe) that starts as the program does from
// "Config NetWork" and loads the web client simulator's page.
#include "ProcessRunner.h"
#include "SecretStore.h"
#include "SimulatorProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace {

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool accepts(quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

/// A proxy daemon of the test, in the foreground, stopped with the object.
class LoopbackProxy
{
public:
    enum class Kind
    {
        Tinyproxy,
        Dante
    };

    LoopbackProxy(Kind kind, const TempDir &dir) : m_port(freePort())
    {
        const QString name = kind == Kind::Tinyproxy ? "tinyproxy" : "danted";
        m_log = dir.file(name + ".log");
        QString program;
        QStringList args;
        if (kind == Kind::Tinyproxy) {
            program = QStandardPaths::findExecutable("tinyproxy");
            const QByteArray conf = "Port " + QByteArray::number(m_port) +
                                    "\nListen 127.0.0.1\nTimeout 30\nLogLevel Connect\nMaxClients 50\n"
                                    "BasicAuth proxyuser proxy-secret\nAllow 127.0.0.1\n";
            args << "-d" << "-c" << dir.write("tinyproxy.conf", conf);
            m_process.setStandardOutputFile(m_log);
            m_process.setStandardErrorFile(m_log, QIODevice::Append);
        } else {
            program = QStandardPaths::findExecutable("danted", {"/usr/sbin", "/usr/bin"});
            // Runs as root here: the privileged and unprivileged accounts must exist.
            const QByteArray conf = "logoutput: " + m_log.toLocal8Bit() + "\ninternal: 127.0.0.1 port = " +
                                    QByteArray::number(m_port) +
                                    "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                                    "user.privileged: root\nuser.unprivileged: nobody\n"
                                    "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n log: connect error\n}\n"
                                    "socks pass {\n from: 0.0.0.0/0 to: 0.0.0.0/0\n log: connect error\n}\n";
            args << "-f" << dir.write("danted.conf", conf) << "-N" << "1";
        }
        if (program.isEmpty())
            return;
        m_process.start(program, args);
        m_started = m_process.waitForStarted(5000) && accepts(m_port);
    }
    ~LoopbackProxy()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool started() const { return m_started; }
    quint16 port() const { return m_port; }
    QByteArray log() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    quint16 m_port;
    QString m_log;
    QProcess m_process;
    bool m_started = false;
};

struct ProbeResult
{
    int exitCode = -1;
    QByteArray output;
    QByteArray consoleLog;
};

class ProxyFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_websim = std::make_unique<SimulatorProcess>("sim/webclient/dovrelay-websim", QStringList());
        ASSERT_TRUE(m_websim->started());
    }
    QString pageUrl() const { return m_websim->baseUrl() + "/"; }

    // Writes "Config NetWork" (the password protected as the window stores it) and runs one browser.
    ProbeResult probe(const QList<QPair<QByteArray, QByteArray>> &section, const QString &url)
    {
        QByteArray ini = "[Config NetWork]\r\n";
        for (const auto &[key, value] : section) {
            QByteArray v = value;
            if (key == "ProxyPassword" && !v.isEmpty())
                v = QByteArray::fromStdString(
                    platform::SecretStore(m_dir.file("secret.key").toStdString()).protect(value.toStdString()));
            ini += key + "=" + v + "\r\n";
        }
        m_dir.write("ConfVIdever.ini", ini);
        QDir(m_dir.file("LogVidever")).removeRecursively();
        QProcess p;
        QProcessEnvironment env = ProcessRunner::childEnvironment();
        env.insert("DOVRELAY_KEY_FILE", m_dir.file("secret.key"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(ProcessRunner::binaryDir() + "/tests/browser/proxy_probe", {m_dir.path(), url});
        ProbeResult r;
        if (!p.waitForFinished(60000))
            p.kill();
        r.exitCode = p.exitCode();
        r.output = p.readAll();
        for (const QString &name : QDir(m_dir.file("LogVidever")).entryList(QDir::Files))
            r.consoleLog += m_dir.read("LogVidever/" + name);
        return r;
    }

    TempDir m_dir;
    std::unique_ptr<SimulatorProcess> m_websim;
};

struct PageRow
{
    const char *name;
    LoopbackProxy::Kind kind;
    const char *scheme;
    const char *password;
    const char *bypass;
    bool loads;
    bool throughProxy;
    const char *logged;
};

class PageThroughProxy : public ProxyFixture, public testing::WithParamInterface<PageRow>
{
};

TEST_P(PageThroughProxy, LoadsAsTheSettingsSay)
{
    const PageRow &row = GetParam();
    LoopbackProxy proxy(row.kind, m_dir);
    ASSERT_TRUE(proxy.started()) << row.name;
    // Chromium never proxies loopback unless told: "<-loopback>" is what an operator writes for that.
    const ProbeResult r = probe({{"ProxyType", "3"},
                                 {"ProxyServer", "127.0.0.1"},
                                 {"ProxyPort", QByteArray::number(proxy.port())},
                                 {"ProxyUsername", row.password[0] ? "proxyuser" : ""},
                                 {"ProxyPassword", row.password},
                                 {"ProxyByPassList", row.bypass},
                                 {"ProxyScheme", row.scheme}},
                                pageUrl());
    EXPECT_EQ(r.output.contains("loaded 1"), row.loads) << r.output.toStdString();
    if (row.loads)
        EXPECT_TRUE(r.output.contains("title Web client")) << r.output.toStdString();
    const QByteArray target = "127.0.0.1:" + QByteArray::number(m_websim->port());
    const QByteArray danteTarget = "127.0.0.1." + QByteArray::number(m_websim->port());
    const QByteArray log = proxy.log();
    EXPECT_EQ(log.contains(target) || log.contains(danteTarget), row.throughProxy) << log.toStdString();
    if (row.logged[0])
        EXPECT_TRUE(r.consoleLog.contains(row.logged)) << r.consoleLog.toStdString();
    else
        EXPECT_FALSE(r.consoleLog.contains("Proxy]")) << r.consoleLog.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PageThroughProxy,
    testing::Values(
        PageRow{"http_basic_auth", LoopbackProxy::Kind::Tinyproxy, "0", "proxy-secret", "<-loopback>", true, true, ""},
        PageRow{"http_wrong_password", LoopbackProxy::Kind::Tinyproxy, "0", "not-it", "<-loopback>", false, true,
                "refused the user name and password"},
        PageRow{"http_no_credentials", LoopbackProxy::Kind::Tinyproxy, "0", "", "<-loopback>", false, true,
                "the network settings hold none"},
        PageRow{"socks5", LoopbackProxy::Kind::Dante, "2", "", "<-loopback>", true, true, ""},
        PageRow{"socks4", LoopbackProxy::Kind::Dante, "1", "", "<-loopback>", true, true, ""},
        PageRow{"bypass_goes_direct", LoopbackProxy::Kind::Tinyproxy, "0", "proxy-secret", "<-loopback>;127.0.0.1",
                true, false, ""}),
    [](const testing::TestParamInfo<PageRow> &i) { return std::string(i.param.name); });

TEST_F(ProxyFixture, PacScriptSendsThePageToItsProxy)
{
    LoopbackProxy proxy(LoopbackProxy::Kind::Tinyproxy, m_dir);
    ASSERT_TRUE(proxy.started());
    const QString pac = m_dir.write(
        "proxy.pac",
        "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" + QByteArray::number(proxy.port()) + "\"; }\n");
    // Not loopback (Chromium sends that direct whatever the script says), and no name to resolve here.
    const ProbeResult r = probe({{"ProxyType", "4"},
                                 {"ProxyScriptURL", QUrl::fromLocalFile(pac).toEncoded()},
                                 {"ProxyUsername", "proxyuser"},
                                 {"ProxyPassword", "proxy-secret"}},
                                "http://pac-probe.invalid:8080/page");
    EXPECT_TRUE(r.output.contains("switches --proxy-pac-url=file://")) << r.output.toStdString();
    EXPECT_TRUE(proxy.log().contains("GET http://pac-probe.invalid:8080/page")) << proxy.log().toStdString();
}

TEST_F(ProxyFixture, UnusableStoredSettingsApplyNothing)
{
    LoopbackProxy proxy(LoopbackProxy::Kind::Tinyproxy, m_dir);
    ASSERT_TRUE(proxy.started());
    // A server with a blank (hand-edited): the page goes as with no settings, nothing half-applied.
    const ProbeResult r = probe({{"ProxyType", "3"},
                                 {"ProxyServer", "127.0.0.1 --x"},
                                 {"ProxyPort", QByteArray::number(proxy.port())},
                                 {"ProxyByPassList", "<-loopback>"}},
                                pageUrl());
    EXPECT_TRUE(r.output.contains("problem The proxy server")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("switches \n")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("loaded 1")) << r.output.toStdString();
    EXPECT_FALSE(proxy.log().contains("127.0.0.1:" + QByteArray::number(m_websim->port())));
}

} // namespace
