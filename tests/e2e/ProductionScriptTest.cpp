// The real program, unattended, with the real bridge script (the built js.abr, not the simulator's)
// against the simulator's stand-in page: the page library there is the stand-in the adapter's unit
// tests use (as strict as the library), which records on the server every send it is asked for,
// before it acts. Of the demo's queue one number is not on WhatsApp, one send WhatsApp refuses and
// one it never answers.
#include "ConsoleLogText.h"
#include "ProcessRunner.h"
#include "SimulatorProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace ProcessRunner;

TEST(ProductionScript, SendsTheDemoQueueThroughThePageLibraryAndEndsEachOutcomeAsWhatsAppGaveIt)
{
    TempDir dir;
    QFile demo(QStringLiteral(DOVRELAY_SOURCE_DIR "/sim/demo/queue.json"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QJsonArray queue = QJsonDocument::fromJson(demo.readAll()).array();
    ASSERT_EQ(queue.size(), 25);
    SimulatorProcess business("sim/business/dovrelay-business-sim",
                              {"--queue", QStringLiteral(DOVRELAY_SOURCE_DIR "/sim/demo/queue.json"), "--record",
                               dir.file("business.jsonl"), "--user", "demo", "--password", "demo", "--entity-id", "1000"});
    SimulatorProcess page("sim/webclient/dovrelay-websim",
                          {"--stand-in", "--record", dir.file("page.jsonl"), "--knob", "scan=300", "--knob",
                           R"(standIn={"unknown":"5511987650013","refuse":"5511987650014","silent":"5511987650015",)"
                           R"("sendDelay":100,"ackDelay":200,"readDelay":400})"});
    ASSERT_TRUE(business.started());
    ASSERT_TRUE(page.started());

    const QString programDir = dir.file("program");
    const QString exe =
        prepareProgramFolder(programDir, QStringLiteral(DOVRELAY_BRIDGE_DIR "/js.abr"),
                             quickSettings(page.baseUrl()) + QStringLiteral("ShortLinkHost=127.0.0.1:%1\r\n").arg(business.port()));
    ASSERT_FALSE(exe.isEmpty());

    const ProgramExit run = runToEnd(exe, unattendedArguments(business.baseUrl()), dir.path(), 300000);
    const QByteArray &log = run.output;
    ASSERT_TRUE(run.ended) << log.right(3000).toStdString();
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.code, 0) << log.right(3000).toStdString();

    QList<QJsonObject> sends;
    int simulatorBridgeCalls = 0;
    for (const QJsonObject &call : jsonLines(dir.read("page.jsonl"))) {
        if (call.value("fn").toString() == "WPP.chat.send")
            sends << call;
        simulatorBridgeCalls += call.value("fn").toString().startsWith("WAPI.");
    }
    EXPECT_EQ(simulatorBridgeCalls, 0) << "the simulator's own bridge script did not run";
    // Every message once (the service's pages decide the order), but the one whose number is not on
    // WhatsApp: nothing sent to it. The program ends each text with a line feed, as it always did; the
    // rest reaches the library as the queue has it.
    QMap<QString, QStringList> textsByChat;
    for (const QJsonObject &send : sends)
        textsByChat[send.value("args").toArray().at(0).toString()] << send.value("args").toArray().at(1).toString();
    ASSERT_EQ(sends.size(), queue.size() - 1) << log.right(3000).toStdString();
    for (int i = 0; i < queue.size(); ++i) {
        const QJsonObject m = queue.at(i).toObject();
        const QString digits = m.value("Destination").toString().remove(QRegularExpression("\\D"));
        const QString chat = (digits.startsWith("55") ? digits : "55" + digits) + "@c.us";
        const QStringList texts = textsByChat.value(chat);
        if (chat == "5511987650013@c.us") {
            EXPECT_TRUE(texts.isEmpty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1) << chat.toStdString();
        const QString body = m.value("MessageBody").toString();
        if (body.contains("shorturl", Qt::CaseInsensitive))
            EXPECT_TRUE(!texts[0].contains("shorturl", Qt::CaseInsensitive) && texts[0].contains("https://sl.test/"))
                << texts[0].toStdString();
        else if (body.contains(QRegularExpression("[\r\n]"))) // the program's own line-break rules apply
            EXPECT_EQ(texts[0].simplified(), body.simplified()) << chat.toStdString();
        else
            EXPECT_TRUE(texts[0] == body + "\n") << "text changed on the way: " << chat.toStdString();
    }

    QMap<int, QList<QJsonObject>> reports;
    for (const QJsonObject &r : jsonLines(dir.read("business.jsonl")))
        if (r.value("operation").toString() == "Outgoing_set")
            reports[r.value("params").toObject().value("OutgoingId").toInt()] << r.value("params").toObject();
    ASSERT_EQ(reports.size(), queue.size());
    const QString consoleLog = consoleLogText(programDir);
    for (auto it = reports.cbegin(); it != reports.cend(); ++it) {
        ASSERT_EQ(it.value().size(), 1) << it.key();
        const QJsonObject r = it.value().at(0);
        const QString text = r.value("ErrorMessage").toString();
        switch (it.key()) {
        case 5013:
            EXPECT_EQ(text, "Invalid Number");
            break;
        case 5014:
            EXPECT_TRUE(text.contains("ERROR_NETWORK")) << text.toStdString();
            break;
        case 5015:
            EXPECT_TRUE(text.startsWith("Outcome unknown: ")) << text.toStdString();
            break;
        default:
            EXPECT_EQ(text, "Sent") << it.key();
            EXPECT_EQ(r.value("Status").toInt(), -1) << it.key();
        }
        if (it.key() >= 5013 && it.key() <= 5015)
            EXPECT_EQ(r.value("Status").toInt(), 1) << it.key();
    }
    // WhatsApp's id of an accepted send, as the library gave it, in the console log.
    EXPECT_TRUE(QRegularExpression("Outgoing 5001 sent to 5511987650001, WhatsApp message id true_5511987650001@c\\.us_3EB0")
                    .match(consoleLog)
                    .hasMatch())
        << consoleLog.right(3000).toStdString();
}

// The library as the real web client has it: a login code first, then a while of syncing after the
// scan (a send then would never settle), lookups of the number that fail now and then (the library
// would call those numbers "not on WhatsApp"), and contacts WhatsApp knows by their LID (their
// receipts name the message in another form), and once a lookup that never ends. Every message goes
// out once; a failed lookup, and a send not handed over when the wait ended, is reported "not sent"
// and sent on the next pass; every sent message has its acks in the journal, and its customer's
// answer, which quotes it, is kept as an answer to it.
TEST(ProductionScript, TheLibrarysOwnWaysLoseNothingAndReportNothingWrong)
{
    TempDir dir;
    QJsonArray queue;
    for (int i = 1; i <= 7; ++i)
        queue.append(QJsonObject {{"OutgoingID", 6000 + i},
                                  {"MessageBody", QStringLiteral("Pedido %1 enviado").arg(i)},
                                  {"Destination", QStringLiteral("55119876000%1").arg(i, 2, 10, QChar(u'0'))}});
    QFile queueFile(dir.file("queue.json"));
    ASSERT_TRUE(queueFile.open(QIODevice::WriteOnly) && queueFile.write(QJsonDocument(queue).toJson()) > 0);
    queueFile.close();
    SimulatorProcess business("sim/business/dovrelay-business-sim",
                              {"--queue", dir.file("queue.json"), "--record", dir.file("business.jsonl"), "--user", "demo",
                               "--password", "demo", "--entity-id", "1000", "--keep-not-sent"});
    SimulatorProcess page("sim/webclient/dovrelay-websim",
                          {"--stand-in", "--record", dir.file("page.jsonl"), "--knob", "scan=300", "--knob",
                           R"(standIn={"syncMs":4000,"lookupFail":{"5511987600002":1,"5511987600005":1},"lookupHang":{"5511987600007":1},)"
                           R"("lidFor":"5511987600003,5511987600005","sendDelay":50,"ackDelay":150,"readDelay":300,)"
                           R"("reply":250,"replyQuotes":true})"});
    ASSERT_TRUE(business.started());
    ASSERT_TRUE(page.started());
    const QString programDir = dir.file("program");
    const QString exe = prepareProgramFolder(programDir, QStringLiteral(DOVRELAY_BRIDGE_DIR "/js.abr"),
                                             quickSettings(page.baseUrl()) +
                                                 QStringLiteral("ShortLinkHost=127.0.0.1:%1\r\n").arg(business.port()));
    ASSERT_FALSE(exe.isEmpty());
    const ProgramExit run = runToEnd(exe, unattendedArguments(business.baseUrl()), dir.path(), 300000);
    const QByteArray &log = run.output;
    ASSERT_TRUE(run.ended) << log.right(3000).toStdString();
    EXPECT_EQ(run.code, 0) << log.right(3000).toStdString();

    // The library's stages, and no send before its stream was in MAIN.
    QStringList stages;
    QMap<QString, int> sendsTo;
    for (const QJsonObject &line : jsonLines(dir.read("page.jsonl"))) {
        if (line.value("fn").toString() == "WPP.stream")
            stages << line.value("mode").toString();
        if (line.value("fn").toString() == "WPP.chat.send") {
            sendsTo[line.value("args").toArray().at(0).toString()] += 1;
            EXPECT_EQ(line.value("mode").toString().toStdString(), "MAIN") << "sent while the stream was not ready";
        }
    }
    EXPECT_EQ(stages.mid(0, 3), QStringList({"QR", "SYNCING", "MAIN"})) << stages.join(',').toStdString();
    ASSERT_EQ(sendsTo.size(), 7) << log.right(3000).toStdString();
    for (auto it = sendsTo.cbegin(); it != sendsTo.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "sent more than once: " << it.key().toStdString();

    QMap<int, QList<QJsonObject>> reports;
    for (const QJsonObject &r : jsonLines(dir.read("business.jsonl")))
        if (r.value("operation").toString() == "Outgoing_set")
            reports[r.value("params").toObject().value("OutgoingId").toInt()] << r.value("params").toObject();
    ASSERT_EQ(reports.size(), 7);
    for (auto it = reports.cbegin(); it != reports.cend(); ++it) {
        // 6007: its first lookup never ended; the page had not handed it over when the wait ended.
        const bool lookupFailed = it.key() == 6002 || it.key() == 6005 || it.key() == 6007;
        ASSERT_EQ(it.value().size(), lookupFailed ? 2 : 1) << it.key();
        if (lookupFailed) {
            EXPECT_EQ(it.value().at(0).value("Status").toInt(), 0) << it.key();
            EXPECT_EQ(it.value().at(0).value("ErrorMessage").toString().toStdString(), "Not connected to WhatsApp service server");
        }
        EXPECT_EQ(it.value().last().value("Status").toInt(), -1) << it.key();
        EXPECT_EQ(it.value().last().value("ErrorMessage").toString().toStdString(), "Sent") << it.key();
    }

    // Every sent message with WhatsApp's id and its acks, those of the LID contacts too.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "e2e-journal");
        db.setDatabaseName(programDir + "/SendJournal.sqlite");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT s.outgoing_id, s.state, s.wa_id, s.ack,"
                           " (SELECT group_concat(a.ack) FROM (SELECT ack FROM acks WHERE wa_key = s.wa_key ORDER BY ack) a)"
                           " FROM sends s ORDER BY s.outgoing_id"));
        int rows = 0;
        while (q.next()) {
            ++rows;
            const QString id = q.value(0).toString();
            EXPECT_EQ(q.value(1).toString().toStdString(), "reported") << id.toStdString();
            EXPECT_TRUE(q.value(2).toString().startsWith("true_")) << id.toStdString();
            EXPECT_EQ(q.value(3).toInt(), 3) << id.toStdString();
            EXPECT_EQ(q.value(4).toString().toStdString(), "1,2,3") << id.toStdString();
        }
        EXPECT_EQ(rows, 7);
        ASSERT_TRUE(q.exec("SELECT i.outgoing_id, i.type, i.sender, s.destination FROM incoming i"
                           " LEFT JOIN sends s ON s.outgoing_id = i.outgoing_id ORDER BY i.outgoing_id"));
        QStringList answered;
        while (q.next()) {
            answered << q.value(0).toString();
            EXPECT_EQ(q.value(1).toString().toStdString(), "chat");
            EXPECT_EQ(q.value(2).toString(), q.value(3).toString() + "@c.us") << q.value(0).toString().toStdString();
        }
        EXPECT_EQ(answered, QStringList({"6001", "6002", "6003", "6004", "6005", "6006", "6007"}));
        db.close();
    }
    QSqlDatabase::removeDatabase("e2e-journal");
    EXPECT_FALSE(consoleLogText(programDir).contains("Outcome unknown"));
}
