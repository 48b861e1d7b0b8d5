// The real program, unattended, with the built bridge script in its folder and BridgeScriptUrl naming
// a second built script on a loopback server, against the stand-in page: with that script's digest
// it is downloaded, saved and runs (its version on the web console's status page), and "-testsend"
// proves it on one installation; with another digest it is refused and the installed script keeps
// sending. The second script is the built one with
// another version in its header: a second library version would have to come from the network.
#include "ConsoleHttp.h"
#include "ProcessRunner.h"
#include "ProgramRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace ProcessRunner;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList lines(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList out = text.replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

struct UpdateRow
{
    const char *name;
    bool rightDigest;
    bool testSend = false; // "-testsend" on this one installation instead of an unattended run
};

class BridgeUpdate : public testing::TestWithParam<UpdateRow>
{
};

TEST_P(BridgeUpdate, ServedScriptRunsOnlyWithItsDigestAndTheConsoleShowsItsVersion)
{
    const UpdateRow &row = GetParam();
    const QByteArray installed = readFile(QStringLiteral(DOVRELAY_BRIDGE_DIR "/js.abr"));
    ASSERT_TRUE(installed.contains("\n//2.0.0.0;")) << "the built script's version header";
    QByteArray served = installed;
    served.replace("\n//2.0.0.0;", "\n//2.0.0.0+served;");

    TempDir serverDir;
    serverDir.write("js.abr", served);
    // The simulator's file server alone: GET /js.abr answers that folder's file.
    SimulatorProcess scriptServer("sim/webclient/dovrelay-websim", {"--root", serverDir.path()});
    ASSERT_TRUE(scriptServer.started());

    const quint16 consolePort = freeLoopbackPort();
    ProgramRun::Options options;
    options.messages = 2;
    options.pageArguments = {"--stand-in", "--knob", "scan=300"};
    options.bridgeScript = [&](const QByteArray &) { return installed; };
    options.extraSettings = {
        "BridgeScriptUrl=" + scriptServer.baseUrl() + "/js.abr",
        "BridgeScriptDigest=" + (row.rightDigest ? sha256(served).toUpper() : sha256("another script")),
        "[Settings]",
        QStringLiteral("ConsolePort=%1").arg(consolePort),
    };
    if (row.testSend)
        options.arguments = QStringList{"-testsend"};
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());

    if (row.testSend) {
        // The proof on one installation: the served script fetched at the login and WhatsApp's
        // acceptance of one message to the account's own number, before anything else runs it.
        ASSERT_TRUE(run.waitForEnd(120000)) << run.programOutput().right(3000).toStdString();
        EXPECT_EQ(run.process().exitCode(), 0) << run.programOutput().right(3000).toStdString();
        EXPECT_TRUE(run.programOutput().contains("Sent: WhatsApp accepted the test message"))
            << run.programOutput().right(3000).toStdString();
        EXPECT_EQ(run.pageCalls("WPP.chat.send").size(), 1);
        EXPECT_TRUE(run.reports().isEmpty());
    } else {
        const QString tokenPath = run.programDir() + "/ConsoleToken.txt";
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(tokenPath); }, 60000))
            << run.programOutput().toStdString();
        const ConsoleHttp console(consolePort);
        const auto auth = ConsoleHttp::bearer(readFile(tokenPath).trimmed());
        QJsonObject status;
        ASSERT_TRUE(waitUntil(
            [&] {
                status = QJsonDocument::fromJson(console.get("/api/status", auth).body).object();
                return status.value("online").toBool();
            },
            90000))
            << QJsonDocument(status).toJson().toStdString();
        EXPECT_EQ(status.value("bridgeVersion").toString().toStdString(),
                  row.rightDigest ? "2.0.0.0+served" : "2.0.0.0");

        ASSERT_TRUE(run.waitForEnd(120000)) << run.programOutput().right(3000).toStdString();
        EXPECT_EQ(run.process().exitCode(), 0) << run.programOutput().right(3000).toStdString();
        // Either script sends every message once, through the page library.
        EXPECT_EQ(run.pageCalls("WPP.chat.send").size(), 2);
        const auto reports = run.reports();
        ASSERT_EQ(reports.size(), 2);
        for (const auto &r : reports)
            EXPECT_EQ(r.last().value("ErrorMessage").toString(), "Sent");
    }

    const QString log = run.consoleLog();
    const QByteArray local = readFile(run.programDir() + "/js.abr");
    if (row.rightDigest) {
        EXPECT_TRUE(lines(local) == lines(served)) << "the download is the installed script now";
        if (!row.testSend) // a test send keeps no console log
            EXPECT_TRUE(log.contains("Versao  JS.ABR: 2.0.0.0+served")) << log.right(3000).toStdString();
    } else {
        EXPECT_TRUE(lines(local) == lines(installed)) << "a refused download leaves the installed script";
        EXPECT_TRUE(log.contains("is not the configured digest")) << log.right(3000).toStdString();
        EXPECT_FALSE(log.contains("2.0.0.0+served"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BridgeUpdate,
                         testing::Values(UpdateRow{"RightDigest", true}, UpdateRow{"WrongDigest", false},
                                         UpdateRow{"RightDigestTestSend", true, true}),
                         [](const testing::TestParamInfo<UpdateRow> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
