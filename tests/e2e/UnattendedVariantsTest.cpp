// The unattended run when one message is refused by the page, and when a report takes longer than
// the 60 s the sender waits for it.
#include "ProcessRunner.h"
#include "ProgramRun.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QMap<QString, int> sendsByChat(const ProgramRun &run)
{
    QMap<QString, int> out;
    for (const QJsonObject &call : run.pageCalls("WAPI.sendMessageToID"))
        out[call.value("args").toArray().at(0).toString()] += 1;
    return out;
}

} // namespace

TEST(UnattendedVariants, RefusedMessageIsReportedNotSentOnEveryCycleUntilTheHourClose)
{
    ProgramRun::Options options;
    options.messages = 3;
    options.pageArguments << "--knob"
                          << "refuse=[\"5511987650001\"]";
    // Reports other than "sent" leave the message queued, as the business system does.
    options.businessArguments << "--keep-not-sent";
    options.extraSettings << "TestHourCloseSeconds=80";
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(200000)) << "the hour close ends the run";
    EXPECT_EQ(run.process().exitCode(), 0) << run.programOutput().right(3000).toStdString();

    const auto reports = run.reports();
    const QList<QJsonObject> refused = reports.value(9002);
    ASSERT_GE(refused.size(), 2) << "tried again on the next cycle";
    for (const QJsonObject &r : refused) {
        EXPECT_EQ(r.value("Status").toInt(), 0);
        EXPECT_EQ(r.value("ErrorMessage").toString(), "Not connected to WhatsApp service server");
    }
    EXPECT_EQ(sendsByChat(run).value("5511987650001@c.us"), refused.size()) << "one page attempt per report";
    for (const int id : {9001, 9003}) {
        ASSERT_EQ(reports.value(id).size(), 1) << id;
        EXPECT_EQ(reports.value(id).at(0).value("Status").toInt(), -1) << id;
    }
    EXPECT_EQ(sendsByChat(run).value("5511987650000@c.us"), 1);
    EXPECT_EQ(sendsByChat(run).value("5511987650002@c.us"), 1);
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
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_TRUE(run.consoleLog().contains("Incorrect EntityId in params"))
        << run.consoleLog().right(2000).toStdString();
    EXPECT_TRUE(run.pageCalls("WAPI.sendMessageToID").isEmpty());
}
