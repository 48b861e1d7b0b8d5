// https endpoints: the peer's certificate and host name are checked against the system's CA store (here
// pointed at a test CA through OpenSSL's SSL_CERT_FILE), and a bad certificate is a failure, never a
// silent fall-back.
#include "IBusinessAPI.h"
#include "JsonAnswer.h"
#include "ServiceUrl.h"
#include "SimProcess.h"
#include "SoapCallError.h"
#include "TempDir.h"

#include <QProcess>
#include <gtest/gtest.h>

using services::SoapCallError;

namespace {

// Runs in `dir`, so the arguments can use plain file names. The order of the tests matters: the
// exit status and code mean something only once the process has finished.
bool openssl(const QString &dir, const QStringList &args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start("openssl", args);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

class TlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString d = m_dir.path();
        // "-nodes" leaves the private key unencrypted; otherwise openssl would ask for a
        // passphrase.
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // "-x509" makes the certificate self-signed, which turns it into the test CA. It has to
        // exist before makeServer() runs, because that signs with ca.key.
        ASSERT_TRUE(openssl(d, QStringList{"req", "-x509"} + ec +
                                   QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                               "/CN=Dovrelay Test CA"}));
        // Both servers are signed by the same CA and differ only in the host name they are issued
        // for.
        ASSERT_TRUE(makeServer("localhost", "subjectAltName=DNS:localhost"));
        ASSERT_TRUE(makeServer("other", "subjectAltName=DNS:other.example"));
    }

    // Makes a key and a signing request, lets the CA sign it, then joins the results. A false
    // return means that one of the openssl runs failed and no .pem was written.
    bool makeServer(const QString &name, const QByteArray &extension)
    {
        const QString d = m_dir.path();
        // The host name goes in at the signing step through this file, since "x509 -req" does not
        // by default take extensions over from the request.
        m_dir.write(name + ".ext", extension + "\n");
        if (!openssl(d, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name}))
            return false;
        if (!openssl(d, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext"}))
            return false;
        // The simulator's --tls option gets a single file, so the key and the certificate are put
        // together.
        m_dir.write(name + ".pem", m_dir.read(name + ".key") + m_dir.read(name + ".crt"));
        return true;
    }

    // The variable belongs to the whole process. Left set, it would carry one test's CA into the
    // next and could spoil the test that expects an unknown authority.
    void TearDown() override { qunsetenv("SSL_CERT_FILE"); }

    std::string login(SimProcess &sim)
    {
        services::SoapOptions options;
        options.receiveTimeoutSeconds = 10;
        // Uses the name localhost and not baseUrl(), which is http with a numeric address, because
        // the good certificate is issued for that name only.
        const std::string base = "https://localhost:" + std::to_string(sim.port());
        return services::BindBusinessAPI(services::ServiceUrl::businessEndpoint(base), options)
            ->Ol_login("demo", "demo", "", "", 4, {}, "");
    }

    void expectCertificateFailure(SimProcess &sim)
    {
        try {
            login(sim);
            FAIL() << "the call succeeded";
        } catch (const SoapCallError &error) {
            // A rejected certificate counts as a transport failure, the same kind as a timeout, so
            // only the message tells the two apart.
            EXPECT_EQ(error.kind(), SoapCallError::Kind::Transport);
            const std::string text = error.what();
            // An unknown authority and a wrong host name may be worded differently, so either word
            // will do.
            EXPECT_TRUE(text.find("certificate") != std::string::npos ||
                        text.find("host") != std::string::npos)
                << text;
        }
        EXPECT_TRUE(sim.records().empty()); // nothing reached the service
    }

    TempDir m_dir;
};

TEST_F(TlsTest, TrustedCertificateForTheHostIsAccepted)
{
    SimProcess sim({}, m_dir.file("record.jsonl"), {"--tls", m_dir.file("localhost.pem")});
    ASSERT_TRUE(sim.started());
    // Must be set before the call, as the test CA is in no system store.
    qputenv("SSL_CERT_FILE", m_dir.file("ca.pem").toLocal8Bit());
    EXPECT_EQ(services::readLoginAnswer(login(sim)).EntityId, 1000);
}

TEST_F(TlsTest, CertificateFromAnUnknownAuthorityFails)
{
    // The same server certificate as in the accepted case, but SSL_CERT_FILE is not set, so only
    // the missing trust can make the call fail.
    SimProcess sim({}, m_dir.file("record.jsonl"), {"--tls", m_dir.file("localhost.pem")});
    ASSERT_TRUE(sim.started());
    expectCertificateFailure(sim);
}

TEST_F(TlsTest, CertificateForAnotherHostFails)
{
    SimProcess sim({}, m_dir.file("record.jsonl"), {"--tls", m_dir.file("other.pem")});
    ASSERT_TRUE(sim.started());
    // The CA is trusted here, which leaves the host name as the only mismatch: the certificate
    // says other.example and the client asks for localhost.
    qputenv("SSL_CERT_FILE", m_dir.file("ca.pem").toLocal8Bit());
    expectCertificateFailure(sim);
}

} // namespace
