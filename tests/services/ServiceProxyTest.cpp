// SOAP calls through the "ServiceProxy" setting: a real tinyproxy with basic authentication on
// loopback in front of the business simulator; the proxy's log shows each call. And the address
// rules of the proxy setting and of the short-link host taken from the business address.
#include "IBusinessAPI.h"
#include "Ismswebservice.h"
#include "JsonAnswer.h"
#include "LoopbackProxy.h"
#include "ProcessRunner.h"
#include "ServiceUrl.h"
#include "SimProcess.h"
#include "SoapCallError.h"
#include "TempDir.h"

#include <QProcess>
#include <gtest/gtest.h>

using services::SoapCallError;

namespace {

// Points m_options at the running proxy with valid credentials. A test that needs other settings
// changes m_options before it binds the service concerned.
class ServiceProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The empty queue file name starts the simulator without a queue; the record file alone
        // shows which calls arrived.
        m_sim = std::make_unique<SimProcess>(QString(), m_dir.file("record.jsonl"));
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on both
        // processes.
        ASSERT_TRUE(m_sim->started());
        ASSERT_TRUE(m_proxy.started());
        m_options.connectTimeoutSeconds = 5;
        m_options.sendTimeoutSeconds = 5;
        m_options.receiveTimeoutSeconds = 5;
        m_options.proxyUrl = m_proxy.url().toStdString();
        m_options.proxyUser = LoopbackProxy::kUser;
        m_options.proxyPassword = LoopbackProxy::kPassword;
    }
    // A client sends a proxy the full address in the request line, not just the path. Finding this
    // text in the proxy's log therefore proves that the call went through it.
    QByteArray proxied(const std::string &path) const
    {
        return "POST " + QByteArray::fromStdString(m_sim->baseUrl() + path);
    }

    // Must stay above m_proxy, which is built from it. Members are destroyed in reverse order, so
    // the directory outlives both processes that use it.
    TempDir m_dir;
    LoopbackProxy m_proxy{LoopbackProxy::Kind::Tinyproxy, m_dir};
    std::unique_ptr<SimProcess> m_sim;
    services::SoapOptions m_options;
};

TEST_F(ServiceProxyTest, BusinessAndShortLinkCallsGoThroughTheProxy)
{
    const auto api = services::BindBusinessAPI(services::ServiceUrl::businessEndpoint(m_sim->baseUrl()), m_options);
    EXPECT_EQ(services::readLoginAnswer(api->Ol_login("demo", "demo", "", "", 4, {}, "")).EntityId, 1000);
    // The short-link service is bound below with an empty address, so its host comes from this
    // option.
    m_options.shortLinkHost = m_sim->host();
    const auto shortLinks = services::BindShortLinkService({}, m_options);
    // rfind from position 0 can match only at the start, which makes it a prefix test. The rest of
    // the link is left open.
    EXPECT_TRUE(shortLinks->ReplaceShortLink("a <SHORTURL b>").rfind("a https://sl.test/", 0) == 0);
    const QByteArray log = m_proxy.log();
    EXPECT_TRUE(log.contains(proxied("/soap/IBusinessAPI"))) << log.toStdString();
    EXPECT_TRUE(log.contains(proxied("/isapi/talvesco/sendsmswebservice.dll/soap/Ismswebservice")))
        << log.toStdString();
    // One record for each call shows that the proxy passed both on to the simulator.
    EXPECT_EQ(m_sim->records().size(), 2u);
}

TEST_F(ServiceProxyTest, RefusedCredentialsAreNamed)
{
    // Only the password differs from the working setup, so the failure can come from nothing but
    // the proxy's authentication.
    m_options.proxyPassword = "not-it";
    const auto api = services::BindBusinessAPI(services::ServiceUrl::businessEndpoint(m_sim->baseUrl()), m_options);
    try {
        api->Ol_login("demo", "demo", "", "", 4, {}, "");
        FAIL() << "the call went through";
    } catch (const SoapCallError &e) {
        EXPECT_NE(std::string(e.what()).find("refused the user name and password"), std::string::npos) << e.what();
    }
    // The proxy turned the call away before anything reached the simulator.
    EXPECT_TRUE(m_sim->records().empty());
}

TEST_F(ServiceProxyTest, CommandLineToolTakesTheProxy)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password reaches the tool through its environment, while the proxy address and user name
    // are arguments.
    env.insert("DOVRELAY_SERVICE_PROXY_PASSWORD", LoopbackProxy::kPassword);
    process.setProcessEnvironment(env);
    process.start(ProcessRunner::binaryDir() + "/src/services/dovrelay-call",
                  {"--service-proxy", m_proxy.url(), "--service-proxy-user", LoopbackProxy::kUser, "Ol_login",
                   QString::fromStdString(m_sim->baseUrl()), "demo", "demo"});
    // Has to come before the exit code is read, which means nothing until the process has
    // finished.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(m_proxy.log().contains(proxied("/soap/IBusinessAPI")));
}

TEST(ServiceProxyAddress, OnlyHttpHostAndPort)
{
    // An empty answer means no problem. A trailing slash, an upper-case scheme and a bracketed
    // IPv6 address are all accepted.
    for (const char *good : {"http://127.0.0.1:3128", "http://proxy.test:8080/", "HTTP://[::1]:3128"})
        EXPECT_EQ(services::ServiceUrl::proxyProblem(good), "") << good;
    // Each address breaks one rule: the https scheme, no port, credentials inside the address, a
    // path, a blank in the host, and port 0.
    for (const char *bad : {"https://proxy.test:3128", "http://proxy.test", "http://u:p@proxy.test:3128",
                            "http://proxy.test:3128/path", "http://proxy test:3128", "http://proxy.test:0"})
        EXPECT_NE(services::ServiceUrl::proxyProblem(bad), "") << bad;
    services::SoapOptions options;
    options.proxyUrl = "http://proxy.test";
    // Binding with a proxy address that has no port must not throw; the failure is expected from
    // the call itself.
    const auto api = services::BindBusinessAPI("http://127.0.0.1:1/soap/IBusinessAPI", options);
    EXPECT_THROW(api->Ol_login("u", "p", "", "", 4, {}, ""), SoapCallError);
}

TEST(ShortLinkHost, IsTheBusinessAddressHostAndPort)
{
    using services::ServiceUrl::authority;
    // The port is kept only when it is written: the https address below without one gives the bare
    // host, with no 443 added.
    EXPECT_EQ(authority("http://biz.test:8080/base"), "biz.test:8080");
    EXPECT_EQ(authority("https://biz.test/app/"), "biz.test");
    EXPECT_EQ(authority("http://[::1]:81"), "[::1]:81");
    EXPECT_EQ(authority(""), "");
    // The business path is dropped and port 8443 kept, but the scheme becomes http even though the
    // business address is https.
    EXPECT_EQ(services::ServiceUrl::shortLinkEndpoint(authority("https://biz.test:8443/x")),
              "http://biz.test:8443/isapi/talvesco/sendsmswebservice.dll/soap/Ismswebservice");
}

} // namespace
