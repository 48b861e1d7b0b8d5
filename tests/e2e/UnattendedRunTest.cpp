// The real program, unattended, against both simulators: what the page received and what the
// service recorded must agree, once per message.
#include "ProcessRunner.h"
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

// Both simulators of a run: the service with `queue` and the demo account, the page recording its calls.
struct Simulators
{
    Simulators(const TempDir &dir, const QJsonArray &queue)
        : business("sim/business/dovrelay-business-sim",
                   {"--queue", dir.write("queue.json", QJsonDocument(queue).toJson()), "--record",
                    dir.file("business.jsonl"), "--user", "demo", "--password", "demo", "--entity-id", "1000"}),
          page("sim/webclient/dovrelay-websim", {"--record", dir.file("page.jsonl"), "--knob", "scan=300"})
    {
    }
    SimulatorProcess business;
    SimulatorProcess page;
};

} // namespace

TEST(UnattendedRun, SendsEachMessageOnceReportsItAndClosesItself)
{
    TempDir dir;
    QJsonArray queue;
    const QStringList bodies {"Olá \"quoted\" \\ back", "two\r\nlines", "שלום 😀", "</script>'); x('", "11987650005"};
    for (int i = 0; i < bodies.size(); ++i)
        queue.append(QJsonObject {{"OutgoingID", 7001 + i}, {"MessageBody", bodies[i]},
                                  {"Destination", i == 4 ? QString("11987650005") : QString("551198765000%1").arg(i + 1)}});
    Simulators sims(dir, queue);
    SimulatorProcess &business = sims.business;
    SimulatorProcess &page = sims.page;
    ASSERT_TRUE(business.started());
    ASSERT_TRUE(page.started());

    const QString exe = prepareProgramFolder(dir.file("program"), binaryDir() + "/sim/webclient/js.abr",
                                             quickSettings(page.baseUrl()));
    ASSERT_FALSE(exe.isEmpty());

    const ProgramExit run = runToEnd(exe, unattendedArguments(business.baseUrl()), dir.path(), 240000);
    ASSERT_TRUE(run.ended) << run.output.right(3000).toStdString();
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.code, 0) << run.output.right(3000).toStdString();

    QList<QJsonObject> sends;
    for (const QJsonObject &call : jsonLines(dir.read("page.jsonl")))
        if (call.value("fn").toString() == "WAPI.sendMessageToID")
            sends << call;
    ASSERT_EQ(sends.size(), bodies.size()) << "exactly one send per message";
    for (int i = 0; i < sends.size(); ++i) {
        const QJsonArray args = sends[i].value("args").toArray();
        EXPECT_EQ(args.at(0).toString(), QString("551198765000%1@c.us").arg(i + 1)) << "list order, adjusted chat id";
        EXPECT_TRUE(args.at(1).toString().startsWith(bodies[i].left(3)))
            << args.at(1).toString().toStdString();
    }
    EXPECT_TRUE(sends[0].value("args").toArray().at(1).toString().startsWith("Olá \"quoted\" \\ back"))
        << "quotes and backslashes arrive as written";
    EXPECT_TRUE(sends[3].value("args").toArray().at(1).toString().startsWith("</script>'); x('"));

    QMap<int, QList<QJsonObject>> reports;
    int gets = 0;
    for (const QJsonObject &r : jsonLines(dir.read("business.jsonl"))) {
        if (r.value("operation").toString() == "Outgoing_set")
            reports[r.value("params").toObject().value("OutgoingId").toInt()] << r.value("params").toObject();
        gets += r.value("operation").toString() == "Outgoing_get";
    }
    ASSERT_EQ(reports.size(), bodies.size());
    for (const auto &list : reports) {
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].value("Status").toInt(), -1);
        EXPECT_EQ(list[0].value("ErrorMessage").toString(), "Sent");
    }
    EXPECT_GE(gets, 2) << "the queue is asked again after the run and found empty";
}

// Qt WebEngine is the embedded engine's alone: a run on the system's Chromium keeps it (and the
// module that holds that engine) out of the program's process. Read while the run sends.
TEST(UnattendedRun, MapsQtWebEngineOnlyForTheEmbeddedEngine)
{
    TempDir dir;
    Simulators sims(dir, QJsonArray {QJsonObject {{"OutgoingID", 7101}, {"MessageBody", "one"}, {"Destination", "5511987650001"}},
                                     QJsonObject {{"OutgoingID", 7102}, {"MessageBody", "two"}, {"Destination", "5511987650002"}}});
    SimulatorProcess &business = sims.business;
    SimulatorProcess &page = sims.page;
    ASSERT_TRUE(business.started());
    ASSERT_TRUE(page.started());
    const QString exe = prepareProgramFolder(dir.file("program"), binaryDir() + "/sim/webclient/js.abr",
                                             quickSettings(page.baseUrl(), 2));
    ASSERT_FALSE(exe.isEmpty());

    QProcess program;
    QProcessEnvironment env = childEnvironment();
    env.insert("DOVRELAY_KEY_FILE", dir.file("secret.key"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(exe, unattendedArguments(business.baseUrl()));
    ASSERT_TRUE(program.waitForStarted());
    const bool sending = waitUntil(
        [&] {
            return dir.read("page.jsonl").contains("WAPI.sendMessageToID") || program.state() == QProcess::NotRunning;
        },
        120000);
    QFile mapsFile(QString("/proc/%1/maps").arg(program.processId()));
    const QByteArray maps = mapsFile.open(QIODevice::ReadOnly) ? mapsFile.readAll() : QByteArray();
    program.terminate();
    program.waitForFinished(60000);
    ASSERT_TRUE(sending && !maps.isEmpty()) << program.readAll().right(3000).toStdString();

    const bool embedded = !separateBrowser();
    EXPECT_EQ(maps.contains("libQt6WebEngineCore"), embedded);
    EXPECT_EQ(maps.contains("dovrelay-webengine"), embedded);
}
