// The network settings through real proxies on loopback: tinyproxy (HTTP with basic authentication)
// and danted (SOCKS4 and SOCKS5), each started by the test on a free port with its log in the test's
// folder. Each case is one browser process (proxy_probe) that starts as the program does from
// "Config NetWork" and loads the web client simulator's page.
#include "ConsoleLogText.h"
#include "LoopbackHttp.h"
#include "LoopbackProxy.h"
#include "ProcessRunner.h"
#include "SecretStore.h"
#include "SimulatorProcess.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace {

// What one browser process left behind: its exit code, its stdout and stderr in one stream, and
// the text of its console log folder.
struct ProbeResult
{
    int exitCode = -1;
    QByteArray output;
    QString consoleLog;
};

// Gives each test its own folder and its own running web client simulator. The ini file, the key
// file, the logs and the proxy's files share that folder, and probe() turns a list of settings
// into one finished browser run.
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
    ProbeResult probe(const QList<QPair<QByteArray, QByteArray>> &section, const QString &url,
                      const QProcessEnvironment &extraEnv = {})
    {
        QByteArray ini = "[Config NetWork]\r\n";
        for (const auto &[key, value] : section) {
            QByteArray v = value;
            // The key file is the one that DOVRELAY_KEY_FILE names for the child below, so the
            // child can read back what is protected here. An empty password is written as it is,
            // which is how a row stores no password.
            if (key == "ProxyPassword" && !v.isEmpty())
                v = QByteArray::fromStdString(
                    platform::SecretStore(m_dir.file("secret.key").toStdString()).protect(value.toStdString()));
            ini += key + "=" + v + "\r\n";
        }
        m_dir.write("ConfVIdever.ini", ini);
        // Logs of an earlier run in the same folder would otherwise end up in this run's
        // consoleLog.
        QDir(m_dir.file("LogVidever")).removeRecursively();
        QProcess p;
        QProcessEnvironment env = ProcessRunner::childEnvironment();
        env.insert("DOVRELAY_KEY_FILE", m_dir.file("secret.key"));
        // Inserted last, so a value given by the test wins over an inherited one of the same name.
        env.insert(extraEnv);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(ProcessRunner::binaryDir() + "/tests/browser/proxy_probe", {m_dir.path(), url});
        ProbeResult r;
        // Loopback servers of this process answer meanwhile.
        QElapsedTimer clock;
        clock.start();
        // Waits in slices of 20 ms, because one long wait would block the event loop and leave the
        // child's requests unanswered. The limit of 60 s lies above the probe's own 40 s timer, so
        // a page that never finishes normally ends with "timeout" in the output, and the kill
        // below is left for a process that hangs.
        while (!p.waitForFinished(20) && clock.elapsed() < 60000)
            QCoreApplication::processEvents();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(3000);
        }
        r.exitCode = p.exitCode();
        r.output = p.readAll();
        r.consoleLog = consoleLogText(m_dir.file("LogVidever"));
        return r;
    }

    TempDir m_dir;
    std::unique_ptr<SimulatorProcess> m_websim;
};

// One row: the stored settings first, then what is expected of them. Loading and passing the proxy
// are separate expectations, since a wrong password reaches the proxy without loading the page,
// and a bypassed address loads without touching the proxy.
struct PageRow
{
    const char *name;
    LoopbackProxy::Kind kind;
    // Written to the ini as text; in the rows "0" goes with the HTTP proxy, "1" with SOCKS4 and
    // "2" with SOCKS5.
    const char *scheme;
    const char *password;
    const char *bypass;
    bool loads;
    bool throughProxy;
    // Text the console log must contain; empty means that the log must hold no proxy message at
    // all.
    const char *logged;
};

class PageThroughProxy : public ProxyFixture, public testing::WithParamInterface<PageRow>
{
};

TEST_P(PageThroughProxy, LoadsAsTheSettingsSay)
{
    const PageRow &row = GetParam();
    // Started before the probe because its port goes into the settings. A row with an empty
    // password also gets an empty user name, so no half of the credentials is stored.
    LoopbackProxy proxy(row.kind, m_dir);
    ASSERT_TRUE(proxy.started()) << row.name;
    // Chromium never proxies loopback unless told: "<-loopback>" is what an operator writes for that.
    const ProbeResult r = probe({{"ProxyType", "3"},
                                 {"ProxyServer", "127.0.0.1"},
                                 {"ProxyPort", QByteArray::number(proxy.port())},
                                 {"ProxyUsername", row.password[0] ? LoopbackProxy::kUser : ""},
                                 {"ProxyPassword", row.password},
                                 {"ProxyByPassList", row.bypass},
                                 {"ProxyScheme", row.scheme}},
                                pageUrl());
    // Compared in both directions: a row that must not load passes on "loaded 0" as well as on a
    // timeout.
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

// The host name cannot resolve, so whether the page loads says nothing and is not checked. The
// proof is the request line in the proxy's log, which can only get there if the script was read
// and followed.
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
                                 {"ProxyUsername", LoopbackProxy::kUser},
                                 {"ProxyPassword", "proxy-secret"}},
                                "http://pac-probe.invalid:8080/page");
    EXPECT_TRUE(r.output.contains("switches --proxy-pac-url=file://")) << r.output.toStdString();
    EXPECT_TRUE(proxy.log().contains("GET http://pac-probe.invalid:8080/page")) << proxy.log().toStdString();
}

// The stored settings name no server. The proxy comes from http_proxy in the child's environment
// alone, and the empty switch list shows that nothing was put in its place.
TEST_F(ProxyFixture, SystemSettingsAreTheSystemsProxy)
{
    LoopbackProxy proxy(LoopbackProxy::Kind::Tinyproxy, m_dir);
    ASSERT_TRUE(proxy.started());
    QProcessEnvironment system;
    system.insert("http_proxy", proxy.url());
    const ProbeResult r = probe({{"ProxyType", "2"}, {"ProxyUsername", LoopbackProxy::kUser},
                                 {"ProxyPassword", LoopbackProxy::kPassword}},
                                "http://system-probe.invalid:8080/page", system);
    // Joining an empty list gives an empty string, so the line is the word, one space and the line
    // end.
    EXPECT_TRUE(r.output.contains("switches \n")) << r.output.toStdString();
    EXPECT_TRUE(proxy.log().contains("GET http://system-probe.invalid:8080/page")) << proxy.log().toStdString();
}

// The port belongs to a running proxy and the bypass list would send loopback through it. If any
// part of the rejected settings were applied, the page would fail to load or show up in the
// proxy's log.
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

TEST_F(ProxyFixture, CustomHeaderGoesWithEveryRequestOfThePage)
{
    // Lives in the test process, so it can answer only because probe() processes events while it
    // waits.
    LoopbackHttp server;
    server.body = "<html><head><title>header page</title></head><body>x</body></html>";
    const ProbeResult r = probe({{"ProxyType", "0"}, {"CustomHeaderName", "X-Dovrelay-Site"},
                                 {"CustomHeaderValue", "branch 7"}},
                                server.url("/page.html"));
    EXPECT_TRUE(r.output.contains("switches --no-proxy-server")) << r.output.toStdString();
    // A lower bound, since the browser may ask for more than the page. The server keeps only the
    // latest request, so the header is checked on that one, whichever it was.
    EXPECT_GE(server.requests, 1) << r.output.toStdString();
    EXPECT_TRUE(server.lastRequest.contains("X-Dovrelay-Site: branch 7")) << server.lastRequest.toStdString();
}

} // namespace
