// Signed events against the real program: receivers that are up, slow, failing or gone while the
// queue is sent, a program killed during a delivery, a receiver with another secret.
#include "ProgramRun.h"
#include "SimulatorProcess.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "WebhookSimRun.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

const QByteArray kSecret = "e2e-secret";

struct Receiver : WebhookSimRun
{
    explicit Receiver(const QString &behaviour, const QByteArray &secret = kSecret) : WebhookSimRun(behaviour, secret) {}
};

struct OutboxRow
{
    QString eventId, kind, subject;
    bool delivered = false;
    QString lastError;
};

// The program's outbox, and what the journal says happened, read from its file.
struct JournalView
{
    QList<OutboxRow> outbox;
    QSet<QString> sentMessages;
    int ackEvents = 0; // acks of journaled messages at the levels a receiver hears of
};

JournalView readJournal(const ProgramRun &run)
{
    JournalView v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "events-reader");
        db.setDatabaseName(run.programDir() + "/SendJournal.sqlite");
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("SELECT event_id, kind, subject, delivered_at IS NOT NULL, last_error FROM events ORDER BY seq");
            while (q.next())
                v.outbox << OutboxRow {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                       q.value(3).toBool(), q.value(4).toString()};
            q.exec("SELECT outgoing_id FROM sends WHERE state IN ('sent', 'reported')");
            while (q.next())
                v.sentMessages << q.value(0).toString();
            q.exec("SELECT COUNT(*) FROM acks a JOIN sends s ON s.wa_key = a.wa_key WHERE a.ack IN (-1, 2, 3, 4)");
            if (q.next())
                v.ackEvents = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("events-reader");
    return v;
}

ProgramRun::Options runOptions(const Receiver &receiver, QStringList extra = {})
{
    ProgramRun::Options o;
    o.messages = 3;
    o.pageArguments << "--knob" << "ackDelay=300" << "--knob" << "readDelay=900";
    o.extraSettings << "EventsUrl=" + receiver.url() << "EventsSecret=" + QString::fromUtf8(kSecret)
                    << "EventsTimeoutSeconds=3";
    o.extraSettings += extra;
    return o;
}

// Every event of the outbox delivered, each accepted once after dedupe and in order per message,
// none invented, each answered one sent only again after a failed delivery (or a kill).
void expectAllDelivered(const ProgramRun &run, const Receiver &receiver, bool killed)
{
    const JournalView journal = readJournal(run);
    QSet<QString> outboxIds;
    QHash<QString, QStringList> outboxOrder;
    int sentEvents = 0, ackEvents = 0;
    for (const OutboxRow &e : journal.outbox) {
        EXPECT_TRUE(e.delivered) << e.kind.toStdString() << " " << e.subject.toStdString();
        outboxIds << e.eventId;
        outboxOrder[e.subject] << e.eventId;
        sentEvents += e.kind == "message.sent";
        ackEvents += e.kind == "message.ack";
    }
    EXPECT_EQ(sentEvents, journal.sentMessages.size());
    EXPECT_TRUE(outboxOrder.contains("session")) << "the session went online";
    EXPECT_EQ(ackEvents, journal.ackEvents);
    if (!killed) {
        EXPECT_EQ(journal.sentMessages.size(), run.messageCount());
        EXPECT_GE(ackEvents, run.messageCount()) << "at least each message's delivered ack";
    }
    QSet<QString> accepted;
    QHash<QString, QStringList> receivedOrder;
    for (const QJsonObject &r : receiver.requests()) {
        const QString id = r["eventId"].toString();
        EXPECT_TRUE(r["signatureValid"].toBool());
        EXPECT_TRUE(outboxIds.contains(id)) << "an event the journal does not hold";
        if (r["answered"].toInt() != 200)
            continue;
        if (accepted.contains(id)) {
            EXPECT_TRUE(killed) << "accepted twice without a failed delivery: " << id.toStdString();
            continue;
        }
        accepted << id;
        // Session events carry no message id; the outbox keeps them under a subject of their own.
        const QString subject = r["kind"].toString() == "session.status" ? QStringLiteral("session") : r["outgoingId"].toString();
        receivedOrder[subject] << id;
    }
    EXPECT_EQ(accepted, outboxIds);
    EXPECT_EQ(receivedOrder, outboxOrder);
}

struct Row
{
    const char *name;
    const char *duringTheRun;
};

class EventsRun : public ::testing::TestWithParam<Row>
{
};

} // namespace

// Sent while the receiver behaves so; a second start with it up delivers what was kept.
TEST_P(EventsRun, EveryEventArrivesOnceInOrderAndNoneIsInvented)
{
    Receiver receiver(GetParam().duringTheRun);
    ASSERT_TRUE(receiver.process->started());
    ProgramRun run(runOptions(receiver));
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000));
    EXPECT_EQ(run.process().exitCode(), 0) << run.programOutput().right(3000).toStdString();
    EXPECT_EQ(deliveryProblems(run), QStringList());
    receiver.setBehaviour("up");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000));
    expectAllDelivered(run, receiver, false);
}

INSTANTIATE_TEST_SUITE_P(Receivers, EventsRun,
                         ::testing::Values(Row {"Up", "up"}, Row {"Slow", "slow 1500"}, Row {"Fails500", "500"},
                                           Row {"Resets", "reset"}, Row {"NeverAnswers", "silent"},
                                           Row {"Gone", "gone"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Killed while the receiver holds a request: nothing is lost, a repeat is allowed.
TEST(EventsRunKilled, DuringADeliveryLosesNothing)
{
    Receiver receiver("slow 2500");
    ProgramRun run(runOptions(receiver));
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(waitUntil([&] { return receiver.requests().size() >= 2; }, 120000));
    run.kill();
    receiver.setBehaviour("up");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000));
    // A third start: the first two may both have ended before the last acks were delivered.
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000));
    expectAllDelivered(run, receiver, true);
}

// A receiver that holds another secret rejects every event: the log and the outbox say so.
TEST(EventsRunWrongSecret, IsVisibleAsFailures)
{
    Receiver receiver("up", "not the program's");
    ProgramRun run(runOptions(receiver));
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000));
    EXPECT_EQ(deliveryProblems(run), QStringList());
    EXPECT_TRUE(run.consoleLog().contains("Events cannot be delivered to")) << run.consoleLog().right(2000).toStdString();
    EXPECT_TRUE(run.consoleLog().contains("HTTP 401"));
    const JournalView journal = readJournal(run);
    ASSERT_FALSE(journal.outbox.isEmpty());
    int rejected = 0;
    for (const OutboxRow &e : journal.outbox) {
        EXPECT_FALSE(e.delivered);
        // A message's later events wait behind its first one.
        if (!e.lastError.isEmpty()) {
            EXPECT_EQ(e.lastError, "HTTP 401");
            ++rejected;
        }
    }
    EXPECT_GE(rejected, run.messageCount()) << "each message's first event was tried";
    for (const QJsonObject &r : receiver.requests())
        EXPECT_FALSE(r["signatureValid"].toBool());
}

// Customers answer each message, quoting it; WhatsApp takes one message and then reports it failed.
TEST(EventsRunReplies, AnswersNameTheirMessageAndAFailureAfterAcceptanceIsAnAck)
{
    Receiver receiver("up");
    ProgramRun::Options o = runOptions(receiver);
    const QString hostile = QStringLiteral("\"Ok\"); window.__pwned = 1; (\"");
    o.pageArguments << "--knob" << "reply=400" << "--knob" << "replyQuotes=true" << "--knob" << "replyText=" + hostile
                    << "--knob" << "failAfterOk=5511987650001";
    ProgramRun run(o);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000));
    EXPECT_EQ(run.process().exitCode(), 0) << run.programOutput().right(3000).toStdString();
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(300000));
    expectAllDelivered(run, receiver, false);
    QHash<QString, QString> sentIds;
    QHash<QString, QStringList> acks;
    QHash<QString, QList<QJsonObject>> answers;
    QSet<QString> seen;
    for (const QJsonObject &r : receiver.requests()) {
        if (r["answered"].toInt() != 200 || seen.contains(r["eventId"].toString()))
            continue;
        seen << r["eventId"].toString();
        const QJsonObject e = QJsonDocument::fromJson(r["body"].toString().toUtf8()).object();
        const QString id = e["outgoingId"].toString();
        const QString kind = e["kind"].toString();
        if (kind == "message.sent") {
            sentIds[id] = e["messageId"].toString();
            EXPECT_EQ(e["entityId"].toInt(), 1000);
            EXPECT_TRUE(QDateTime::fromString(e["at"].toString(), Qt::ISODateWithMs).isValid()) << "WhatsApp's time";
        } else if (kind == "message.ack") {
            acks[id] << e["ack"].toString();
        } else if (kind == "message.incoming") {
            answers[id] << e;
        }
    }
    ASSERT_EQ(sentIds.size(), run.messageCount());
    for (auto it = sentIds.cbegin(); it != sentIds.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_EQ(answers[it.key()].size(), 1);
        const QJsonObject &a = answers[it.key()].first();
        EXPECT_EQ(a["quotedMessageId"].toString(), it.value());
        EXPECT_EQ(a["text"].toString(), hostile) << "arrived as text";
        EXPECT_EQ(a["type"].toString(), "text");
        EXPECT_EQ(a["entityId"].toInt(), 1000);
        EXPECT_TRUE(a["from"].toString().startsWith(it.value().section('_', 1, 1)));
        EXPECT_TRUE(QDateTime::fromString(a["at"].toString(), Qt::ISODateWithMs).isValid());
    }
    EXPECT_EQ(acks.value("9002"), QStringList {"failed"});
    EXPECT_TRUE(acks.value("9001").contains("delivered"));
}
