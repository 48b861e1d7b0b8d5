// The whole program behind a proxy: the network settings as the window stores them in
// "Config NetWork" carry the web client through a real tinyproxy with basic authentication on this
// start and on the next one (the program rebuilds "ConfVIdever.ini" at every start).
#include "LoopbackProxy.h"
#include "ProcessRunner.h"
#include "SecretStore.h"
#include "SimulatorProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using namespace ProcessRunner;

namespace {

// Counts occurrences by resuming one byte after each hit, so overlapping ones count too: "aa"
// occurs twice in "aaa". indexOf returns -1 when nothing is left, which ends the loop.
int count(const QByteArray &text, const QByteArray &what)
{
    int n = 0;
    for (qsizetype at = text.indexOf(what); at >= 0; at = text.indexOf(what, at + 1))
        ++n;
    return n;
}

} // namespace

// Runs the same program folder twice against one proxy and one page simulator, with a new business
// simulator and queue for each start. The proxy log and page record keep growing across both runs,
// so each check compares with the totals from before.
TEST(NetworkRestart, SenderComesUpThroughTheProxyOnEveryStart)
{
    // Declared first and so destroyed last: the proxy and simulators that use files in this folder
    // are gone before it is removed.
    TempDir dir;
    LoopbackProxy proxy(LoopbackProxy::Kind::Tinyproxy, dir);
    ASSERT_TRUE(proxy.started());
    SimulatorProcess page("sim/webclient/dovrelay-websim", {"--record", dir.file("page.jsonl"), "--knob", "scan=300"});
    ASSERT_TRUE(page.started());

    const QString programDir = dir.file("program");
    const QString exe =
        prepareProgramFolder(programDir, binaryDir() + "/sim/webclient/js.abr", quickSettings(page.baseUrl()));
    ASSERT_FALSE(exe.isEmpty());
    // As the network window saves it; "<-loopback>" makes Chromium proxy the loopback simulator too.
    const QString password = QString::fromStdString(
        platform::SecretStore(dir.file("secret.key").toStdString()).protect(LoopbackProxy::kPassword));
    // Written once, ahead of the first start only. The second start has to work from whatever the
    // first run left in the file.
    QFile conf(programDir + "/ConfVIdever.ini");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("[Config NetWork]\r\nProxyType=3\r\nProxyServer=127.0.0.1\r\nProxyPort=%1\r\n"
                              "ProxyUsername=%2\r\nProxyPassword=%3\r\nProxyScriptURL=\r\nProxyByPassList=<-loopback>\r\n"
                              "CustomHeaderName=\r\nCustomHeaderValue=\r\n"
                              "MaxConnectionsPerProxy=32\r\nProxyScheme=0\r\n")
                   .arg(proxy.port())
                   .arg(LoopbackProxy::kUser, password)
                   .toUtf8());
    // Closing flushes the buffered text, so the program finds the complete section when it starts.
    conf.close();

    // A client asks an HTTP proxy for the absolute URL, so this text identifies page requests that
    // went through it. The slash after the port keeps a longer port number from matching.
    const QByteArray pageRequest = "GET http://127.0.0.1:" + QByteArray::number(page.port()) + "/";
    int sendsBefore = 0;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        // Each start gets its own message, 8001 and then 8002, so the second run has something new
        // to send.
        const QString queueFile = dir.write(QStringLiteral("queue%1.json").arg(start),
                                            QJsonDocument(QJsonArray{QJsonObject{{"OutgoingID", 8000 + start},
                                                                                 {"MessageBody", "via proxy"},
                                                                                 {"Destination", "5511987650001"}}})
                                                .toJson());
        SimulatorProcess business("sim/business/dovrelay-business-sim",
                                  {"--queue", queueFile, "--record", dir.file("business.jsonl")});
        ASSERT_TRUE(business.started());
        // Taken before the program starts, since the log may already hold requests from the
        // previous pass.
        const int requestsBefore = count(proxy.log(), pageRequest);

        const ProgramExit run = runToEnd(exe, unattendedArguments(business.baseUrl(), "-autosend"), dir.path(), 240000);
        // Stops the test if the program is still running, because the checks below read files that
        // must be final.
        ASSERT_TRUE(run.ended) << run.output.right(3000).toStdString();
        EXPECT_EQ(run.code, 0) << run.output.right(3000).toStdString();

        EXPECT_GT(count(proxy.log(), pageRequest), requestsBefore) << "the page came through the proxy";
        // Recounted from the whole record each time: the first pass expects 1 send in total, the
        // second 2. A message sent twice, or not at all, breaks the equality.
        int sends = 0;
        for (const QJsonObject &call : jsonLines(dir.read("page.jsonl")))
            sends += call.value("fn").toString() == "WAPI.sendMessageToID";
        EXPECT_EQ(sends, sendsBefore + 1);
        sendsBefore = sends;
        // The rebuilt file still holds the section, password protected, for the next start.
        const QByteArray rebuilt = dir.read("program/ConfVIdever.ini");
        EXPECT_TRUE(rebuilt.contains("[Config NetWork]")) << rebuilt.toStdString();
        EXPECT_TRUE(rebuilt.contains("ProxyPort=" + QByteArray::number(proxy.port())));
        // The file written above had no such section, so finding it proves that the program wrote
        // the file itself.
        EXPECT_TRUE(rebuilt.contains("[Path Defines]"));
        // The password in clear text must not appear anywhere in the rebuilt file, not only under
        // its own key.
        EXPECT_FALSE(rebuilt.contains(LoopbackProxy::kPassword));
    }
}
