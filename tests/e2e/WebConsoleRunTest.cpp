// The real program, unattended, with its web console on, against both simulators: the login QR code
// is served before the simulated scan, the status turns ONLINE after it, a pause from the console
// holds the sending, and /metrics counts the messages exactly. A headless run does all of it with
// no window made at any time.
#include "ConsoleHttp.h"
#include "ProcessRunner.h"
#include "SimulatorProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace ProcessRunner;

namespace {

int sendsRecorded(const ConsoleHttp &page)
{
    int n = 0;
    for (const QJsonObject &call : jsonLines(page.get("/record").body))
        n += call.value("fn").toString() == "WAPI.sendMessageToID";
    return n;
}

/// The value of one unlabelled sample of a /metrics body; -1 when it is missing.
double metric(const QByteArray &body, const QByteArray &name)
{
    for (const QByteArray &line : body.split('\n'))
        if (line.startsWith(name + ' '))
            return line.mid(name.size() + 1).toDouble();
    return -1;
}

} // namespace

class WebConsoleRun : public ::testing::TestWithParam<bool>
{
};

TEST_P(WebConsoleRun, QrCodeBeforeScanOnlineAfterPauseHoldsSendingMetricsCountExactly)
{
    const bool headless = GetParam();
    TempDir dir;
    QJsonArray queue;
    for (int i = 0; i < 3; ++i)
        queue.append(QJsonObject{{"OutgoingID", 8101 + i},
                                 {"MessageBody", QString("console message %1").arg(i + 1)},
                                 {"Destination", QString("551198765100%1").arg(i + 1)}});
    dir.write("queue.json", QJsonDocument(queue).toJson());
    SimulatorProcess business("sim/business/dovrelay-business-sim",
                              {"--queue", dir.file("queue.json"), "--record", dir.file("business.jsonl"),
                               "--user", "demo", "--password", "demo", "--entity-id", "1000"});
    // No scan knob: the code stays on the page until the test scans.
    SimulatorProcess pageSim("sim/webclient/dovrelay-websim", {"--record", dir.file("page.jsonl")});
    ASSERT_TRUE(business.started());
    ASSERT_TRUE(pageSim.started());
    const ConsoleHttp page(quint16(QUrl(pageSim.baseUrl()).port()));

    QDir(dir.path()).mkdir("program");
    const QString programDir = dir.file("program");
    const QString exe = copyExecutable(binaryDir() + "/src/app/Dovrelay", programDir);
    QFile::copy(binaryDir() + "/sim/webclient/js.abr", programDir + "/js.abr");
    const quint16 port = freeLoopbackPort();
    QFile settings(programDir + "/Settings.ini");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[Settings]\r\ndelayBetweenMessagesInSeconds=0\r\nConsolePort=%1\r\n"
                                  "[Dovrelay]\r\nWebClientUrl=%2/\r\n")
                       .arg(port)
                       .arg(pageSim.baseUrl())
                       .append(engineSettingLines())
                       .toUtf8());
    settings.close();

    QProcess program;
    QProcessEnvironment env = childEnvironment();
    env.insert("DOVRELAY_KEY_FILE", dir.file("secret.key"));
    if (headless)
        env.remove("QT_QPA_PLATFORM"); // -headless needs no display and no platform choice of ours
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"-AUTOSEND", "soapurl=" + business.baseUrl(), "entityid=1000", "username=demo",
                     "password=demo"};
    if (headless)
        args.prepend("-headless");
    program.start(exe, args);
    ASSERT_TRUE(program.waitForStarted());
    QByteArray out;
    const auto output = [&] {
        out += program.readAll();
        return out;
    };

    // The first start names the token's file; stdout is no terminal here (as a service's journal is
    // none), so the token itself stays in the file.
    const QString tokenPath = programDir + "/ConsoleToken.txt";
    ASSERT_TRUE(waitUntil([&] { return output().contains(("Access token made in " + tokenPath).toUtf8()); }, 60000))
        << output().right(3000).toStdString();
    QFile tokenFile(tokenPath);
    ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
    const QByteArray token = tokenFile.readAll().trimmed();
    ASSERT_EQ(token.size(), 64);
    EXPECT_FALSE(output().contains(token));
    EXPECT_EQ(tokenFile.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    const ConsoleHttp console(port);
    const auto auth = ConsoleHttp::bearer(token);
    EXPECT_EQ(console.get("/api/status").status, 401) << "nothing without the token";

    // Before the scan: the page's code is served, the sender is offline and not healthy.
    HttpAnswer qr;
    ASSERT_TRUE(waitUntil(
        [&] {
            qr = console.get("/api/qr", auth);
            return qr.status == 200;
        },
        90000))
        << output().right(3000).toStdString();
    EXPECT_EQ(qr.header("Content-Type"), "image/png");
    EXPECT_FALSE(QImage::fromData(qr.body, "PNG").isNull());
    const QJsonObject before = QJsonDocument::fromJson(console.get("/api/status", auth).body).object();
    EXPECT_FALSE(before.value("online").toBool());
    EXPECT_TRUE(before.value("loginNeeded").toBool());
    EXPECT_FALSE(before.value("sendingActive").toBool());
    EXPECT_TRUE(before.value("sendingText").toString().startsWith("no: not logged in"))
        << before.value("sendingText").toString().toStdString();
    EXPECT_EQ(console.get("/healthz", auth).status, 503);

    // Paused before the login: the session comes up, the list is there, and nothing goes out.
    const HttpAnswer paused = console.send("POST", "/api/action/pause", auth);
    EXPECT_EQ(paused.status, 200) << paused.body.toStdString();
    ASSERT_EQ(page.send("POST", "/events", {{"Content-Type", "application/json"}}, R"({"do":"scan"})").status,
              204);
    QJsonObject status;
    ASSERT_TRUE(waitUntil(
        [&] {
            status = QJsonDocument::fromJson(console.get("/api/status", auth).body).object();
            return status.value("online").toBool() &&
                   metric(console.get("/metrics", auth).body, "dovrelay_messages_listed_total") == 3;
        },
        90000))
        << output().right(3000).toStdString();
    EXPECT_EQ(status.value("connection").toString(), "ONLINE");
    EXPECT_TRUE(status.value("sendingPaused").toBool());
    EXPECT_EQ(status.value("sendingText").toString(), "no: held by the operator");
    EXPECT_TRUE(status.value("unattended").toBool());
    EXPECT_EQ(console.get("/api/qr", auth).status, 404) << "no code once logged in";
    EXPECT_EQ(console.get("/healthz", auth).status, 200);
    QThread::msleep(4000);
    EXPECT_EQ(sendsRecorded(page), 0) << "a paused sender sends nothing";
    EXPECT_EQ(metric(console.get("/metrics", auth).body, "dovrelay_messages_sent_total"), 0);
    EXPECT_EQ(metric(console.get("/metrics", auth).body, "dovrelay_queue_length"), 3);

    // Resumed: all three go out and are reported; the counters say so exactly.
    EXPECT_EQ(console.send("POST", "/api/action/resume", auth).status, 200);
    QByteArray metrics;
    ASSERT_TRUE(waitUntil(
        [&] {
            metrics = console.get("/metrics", auth).body;
            return metric(metrics, "dovrelay_messages_sent_total") == 3;
        },
        60000))
        << metrics.toStdString();
    const std::pair<const char *, double> expected[] = {
        {"dovrelay_messages_listed_total", 3}, {"dovrelay_messages_sent_total", 3},
        {"dovrelay_messages_failed_total", 0}, {"dovrelay_messages_unknown_total", 0},
        {"dovrelay_reports_failed_total", 0},  {"dovrelay_queue_length", 0},
        {"dovrelay_sending_paused", 0},        {"dovrelay_online", 1},
        // every cause counted from the start, so that a supervisor's rate sees its first recovery
        {"dovrelay_page_recoveries_total{cause=\"heartbeat\"}", 0},
        {"dovrelay_page_recoveries_total{cause=\"renderer_crash\"}", 0},
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(metric(metrics, name), value) << name << "\n" << metrics.toStdString();
    EXPECT_EQ(sendsRecorded(page), 3);

    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonArray rows = QJsonDocument::fromJson(console.get("/api/journal", auth).body).array();
            int reported = 0;
            for (const QJsonValue &r : rows)
                reported += r.toObject().value("state").toString() == "reported";
            return reported == 3;
        },
        30000))
        << console.get("/api/journal", auth).body.toStdString();
    const QJsonArray one = QJsonDocument::fromJson(console.get("/api/journal?id=8102", auth).body).array();
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.at(0).toObject().value("outgoingId").toString(), "8102");

    // The empty queue closes the unattended run.
    const bool ended = program.waitForFinished(120000);
    if (!ended)
        program.kill();
    ASSERT_TRUE(ended) << output().right(3000).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output().right(3000).toStdString();
    EXPECT_FALSE(output().contains(token)) << "the token stays in its file when stdout is no terminal";
    if (headless)
        EXPECT_FALSE(output().contains("A window was made in a headless run")) << output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, WebConsoleRun, ::testing::Values(false, true), [](const auto &info) {
    return info.param ? std::string("Headless") : std::string("Window");
});
