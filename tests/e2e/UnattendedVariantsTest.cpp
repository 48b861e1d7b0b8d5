// The unattended run with each result WhatsApp can give, and when a report takes longer than the
// 60 s the sender waits for it.
#include "ProcessRunner.h"
#include "ProgramRun.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

QMap<QString, int> sendsByChat(const ProgramRun &run)
{
    QMap<QString, int> out;
    for (const QJsonObject &call : run.pageCalls("WAPI.sendMessageToID"))
        out[call.value("args").toArray().at(0).toString()] += 1;
    return out;
}

// The journal row of a message, read from the program folder's file.
QJsonObject journalEntry(const ProgramRun &run, int id)
{
    QJsonObject out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journal-reader");
        db.setDatabaseName(run.programDir() + "/SendJournal.sqlite");
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("SELECT state, wa_id, ack, ack_at FROM sends WHERE outgoing_id = ?");
            q.addBindValue(QString::number(id));
            if (q.exec() && q.next())
                out = QJsonObject {{"state", q.value(0).toString()},
                                   {"wa_id", q.value(1).toString()},
                                   {"ack", q.value(2).isNull() ? QJsonValue() : QJsonValue(q.value(2).toInt())},
                                   {"ack_at", q.value(3).toString()}};
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("journal-reader");
    return out;
}

} // namespace

class LongQueue : public ::testing::TestWithParam<const char *>
{
};

// A queue longer than the first page, from a service that takes each reported message off its queue
// (moving the rest up while the load still pages) and from one that keeps them: all of it goes out in
// the one load, without waiting for the reload after the run.
TEST_P(LongQueue, IsSentOnceInTheOneLoad)
{
    ProgramRun::Options options;
    options.messages = 24;
    if (std::string(GetParam()) == "keepsReported")
        options.businessArguments << "--keep-reported";
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000));
    EXPECT_EQ(run.process().exitCode(), 0) << run.programOutput().right(3000).toStdString();
    EXPECT_EQ(deliveryProblems(run), QStringList());
    qint64 lastReportAt = 0;
    QList<qint64> firstPagesAt;
    for (const QByteArray &line : run.businessRecord()) {
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        const QJsonObject params = r["params"].toObject();
        if (r["operation"] == "Outgoing_set")
            lastReportAt = qint64(r["t"].toDouble());
        else if (r["operation"] == "Outgoing_get" && params["LimitCount"].toInt() == 20)
            firstPagesAt << qint64(r["t"].toDouble());
    }
    ASSERT_FALSE(firstPagesAt.isEmpty());
    int loadsBeforeTheEnd = 0;
    for (const qint64 t : firstPagesAt)
        loadsBeforeTheEnd += t < lastReportAt;
    EXPECT_EQ(loadsBeforeTheEnd, 1) << "only the first load came before the last report";
}

INSTANTIATE_TEST_SUITE_P(Services, LongQueue, ::testing::Values("dropsReported", "keepsReported"),
                         [](const auto &info) { return std::string(info.param); });

// WhatsApp's own result decides each outcome: accepted (after a delay), refused by WhatsApp,
// refused as a number not on WhatsApp, and never answered. Refusals stay queued and are tried again
// on every cycle; the unanswered one is "outcome unknown" and never sent again, also not by a
// second run of the program.
TEST(UnattendedVariants, EachResultOfWhatsAppIsReportedAndAnUnknownOneIsNeverSentAgain)
{
    ProgramRun::Options options;
    options.messages = 5;
    options.pageArguments << "--knob" << "refuse=[\"5511987650001\"]"
                          << "--knob" << "invalid=[\"5511987650002\"]"
                          << "--knob" << "silent=[\"5511987650003\"]"
                          << "--knob" << "sendDelay=700"
                          << "--knob" << "ackDelay=300"
                          << "--knob" << "readDelay=600";
    // Reports other than "sent" leave the message queued, as the business system does.
    options.businessArguments << "--keep-not-sent";
    // Past the 60 s the send waits for an answer that never comes, and two more cycles.
    options.extraSettings << "TestHourCloseSeconds=150";
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000)) << "the hour close ends the run";
    EXPECT_EQ(run.process().exitCode(), 0) << run.programOutput().right(3000).toStdString();

    const auto reports = run.reports();
    const auto expectRetried = [&](int id, const QString &chat, const QString &text) {
        QList<QJsonObject> list = reports.value(id);
        const qsizetype attempts = list.size();
        // The hour close can end the run while the last attempt still waits for WhatsApp's answer:
        // that attempt is rightly reported unknown. Only the last one may be.
        if (!list.isEmpty() && list.last().value("ErrorMessage").toString().startsWith("Outcome unknown: "))
            list.removeLast();
        ASSERT_GE(list.size(), 2) << id << " tried again on the next cycle";
        for (const QJsonObject &r : list) {
            EXPECT_EQ(r.value("Status").toInt(), 1) << id;
            EXPECT_EQ(r.value("ErrorMessage").toString(), text) << id;
        }
        EXPECT_EQ(sendsByChat(run).value(chat), attempts) << id << " one page attempt per report";
    };
    expectRetried(9002, "5511987650001@c.us", "refused");
    expectRetried(9003, "5511987650002@c.us", "Invalid Number");

    ASSERT_EQ(reports.value(9004).size(), 1);
    EXPECT_EQ(reports.value(9004).at(0).value("Status").toInt(), 1);
    EXPECT_TRUE(reports.value(9004).at(0).value("ErrorMessage").toString().startsWith("Outcome unknown: "))
        << reports.value(9004).at(0).value("ErrorMessage").toString().toStdString();
    EXPECT_EQ(sendsByChat(run).value("5511987650003@c.us"), 1);

    const QString log = run.consoleLog();
    for (const int id : {9001, 9005}) {
        ASSERT_EQ(reports.value(id).size(), 1) << id;
        EXPECT_EQ(reports.value(id).at(0).value("Status").toInt(), -1) << id;
        const QString chat = QStringLiteral("55119876500%1").arg(id - 9001, 2, 10, QChar('0'));
        EXPECT_EQ(sendsByChat(run).value(chat + "@c.us"), 1) << id;
        // WhatsApp's id: in the console log line of the sent message and in the journal, with
        // the acknowledgements that followed (delivered, then read).
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral("Outgoing %1 sent to %2, WhatsApp message id (\\S+)").arg(id).arg(chat))
                .match(log);
        ASSERT_TRUE(line.hasMatch()) << id << log.right(3000).toStdString();
        const QJsonObject entry = journalEntry(run, id);
        EXPECT_EQ(entry.value("wa_id").toString(), line.captured(1)) << id;
        EXPECT_TRUE(line.captured(1).startsWith("true_" + chat + "@c.us_")) << line.captured(1).toStdString();
        EXPECT_EQ(entry.value("ack").toInt(), 3) << id;
        EXPECT_FALSE(entry.value("ack_at").toString().isEmpty()) << id;
    }
    EXPECT_EQ(journalEntry(run, 9004).value("state").toString(), "unknown");

    // A second run over the same journal: the refusals are tried once more, the unknown one not.
    const int refusedBefore = int(reports.value(9002).size());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return run.reports().value(9002).size() > refusedBefore; }, 120000))
        << run.consoleLog().right(3000).toStdString();
    run.kill();
    EXPECT_EQ(sendsByChat(run).value("5511987650003@c.us"), 1);
    EXPECT_EQ(run.reports().value(9004).size(), 1);
}

TEST(UnattendedVariants, ReportSlowerThanAMinuteIsMadeAgainAndTheRunEndsHalfAMinuteLater)
{
    ProgramRun::Options options;
    options.messages = 1;
    // The pause keeps the end-of-queue reload away, so only the error close ends the run.
    options.delaySeconds = 120;
    options.businessArguments << "--slow"
                              << "61000"
                              << "--fault-on"
                              << "Outgoing_set"
                              << "--fault-times"
                              << "1";
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000));
    const qint64 endedAt = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(run.process().exitCode(), 0) << run.programOutput().right(3000).toStdString();
    qint64 firstReportAt = 0;
    for (const QByteArray &line : run.businessRecord())
        if (const QJsonObject r = QJsonDocument::fromJson(line).object(); r["operation"] == "Outgoing_set") {
            firstReportAt = qint64(r["t"].toDouble());
            break;
        }
    ASSERT_GT(firstReportAt, 0);
    const qint64 seconds = (endedAt - firstReportAt) / 1000;
    // 60 s waiting for the report, then the window closes 30 s later and the program 5 s after that.
    EXPECT_GE(seconds, 90);
    EXPECT_LE(seconds, 120);

    const QList<QJsonObject> list = run.reports().value(9001);
    ASSERT_EQ(list.size(), 2) << "the report is made a second time";
    for (const QJsonObject &r : list) {
        EXPECT_EQ(r.value("Status").toInt(), -1) << "the message did go out";
        EXPECT_EQ(r.value("ErrorMessage").toString(), "Sent");
    }
    EXPECT_EQ(sendsByChat(run).value("5511987650000@c.us"), 1);
    EXPECT_TRUE(run.consoleLog().contains("Update outgoing failed. OutgoingId: 9001"))
        << "the failure is in the log";
}

TEST(UnattendedVariants, BadCommandLineIsLoggedAndTheRunEndsWithoutAnOperator)
{
    ProgramRun::Options options;
    options.messages = 1;
    options.arguments = QStringList{"-autosend", "entityid=abc"};
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    // The box closes itself after 30 s, then the window closes and the program ends 5 s later.
    ASSERT_TRUE(run.waitForEnd(120000)) << "a message box waited for an operator";
    EXPECT_EQ(run.process().exitCode(), 2) << "a refused command line";
    EXPECT_TRUE(run.consoleLog().contains("Incorrect EntityId in params"))
        << run.consoleLog().right(2000).toStdString();
    // The close is decided: no login starts, so no message follows that is not what happened.
    EXPECT_FALSE(run.consoleLog().contains("Console has not yet obtained"));
    EXPECT_FALSE(run.consoleLog().contains("Error on showing qr"));
    EXPECT_TRUE(run.pageCalls("WAPI.sendMessageToID").isEmpty());
}
