#include "EventDelivery.h"
#include "PageSendReport.h"
#include "ProcessRunner.h"
#include "SendJournal.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "WebhookReceiver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using State = SendJournal::State;

QStringList kindsOf(const SendJournal &journal)
{
    QStringList out;
    for (const auto &e : journal.Events(QDateTime::fromSecsSinceEpoch(0), 1000)) {
        const QJsonObject o = QJsonDocument::fromJson(e.body).object();
        QString text = e.subject + " " + e.kind;
        if (o.contains("ack"))
            text += " " + o.value("ack").toString() + (o.contains("reader") ? "/" + o.value("reader").toString() : "");
        out << text;
    }
    return out;
}

struct JournalFixture : ::testing::Test
{
    TempDir dir;
    SendJournal journal;
    void SetUp() override
    {
        ASSERT_TRUE(journal.Open(dir.file("j.sqlite")));
        journal.SetEvents(true);
    }
};

} // namespace

TEST_F(JournalFixture, EachOutcomeIsOneEventWhateverTheRoute)
{
    // Sent and then reported: one message.sent.
    journal.Record("1", State::Listed, "5511");
    journal.Record("1", State::Sending, "5511");
    journal.Record("1", State::Sent, "5511", QString(), "true_5511@c.us_AAA");
    journal.Record("1", State::Reported, "5511", "Sent");
    journal.Record("1", State::Reported, "5511", "Sent");
    // Failed, written twice when its report failed too: one message.failed.
    journal.Record("2", State::Sending, "5522");
    journal.Record("2", State::Failed, "5522", "bad number");
    journal.Record("2", State::Failed, "5522", "bad number");
    // Unknown, and then WhatsApp's late answer: sent after all.
    journal.Record("3", State::Sending, "5533");
    journal.Record("3", State::Unknown, "5533", "Outcome unknown: no answer");
    journal.MarkReported("3");
    ASSERT_TRUE(journal.RecordLateResult("3", true, "true_5533@c.us_CCC", "Sent after the wait"));
    // Listed only, or sending when the program died: nothing happened that a receiver should hear.
    journal.Record("4", State::Listed, "5544");
    journal.Record("5", State::Sending, "5555");
    EXPECT_EQ(kindsOf(journal), (QStringList {"1 message.sent", "2 message.failed", "3 message.unknown", "3 message.sent"}));
    const auto events = journal.Events(QDateTime::fromSecsSinceEpoch(0), 10);
    const QJsonObject sent = QJsonDocument::fromJson(events[0].body).object();
    EXPECT_EQ(sent.value("messageId").toString(), "true_5511@c.us_AAA");
    EXPECT_EQ(sent.value("destination").toString(), "5511");
    EXPECT_EQ(sent.value("eventId").toString(), events[0].eventId);
    EXPECT_EQ(QJsonDocument::fromJson(events[1].body).object().value("reason").toString(), "bad number");
}

TEST_F(JournalFixture, AcksAreEventsOncePerLevelAndReaderAlsoWhenTheyCameFirst)
{
    journal.Record("1", State::Sending, "5511");
    // Before the message's id is journaled: kept, and an event once the id joins it.
    journal.RecordAck("AAA", QString(), 2);
    journal.Record("1", State::Sent, "5511", QString(), "true_5511@c.us_AAA");
    journal.RecordAck("AAA", QString(), 2);
    journal.RecordAck("AAA", QString(), 1); // the server's own ack says nothing of the reader
    journal.RecordAck("AAA", QString(), 3);
    journal.Record("1", State::Reported, "5511", "Sent"); // the id is written again: no second ack event
    journal.Record("2", State::Sent, "1203@g.us", QString(), "true_1203@g.us_BBB_551@c.us");
    journal.RecordAck("BBB", "5581@c.us", 3);
    journal.RecordAck("BBB", "5582@c.us", 3);
    journal.RecordAck("BBB", "5581@c.us", 3);
    journal.RecordAck("ZZZ", QString(), 3); // not ours
    EXPECT_EQ(kindsOf(journal), (QStringList {"1 message.sent", "1 message.ack delivered", "1 message.ack read",
                                              "2 message.sent", "2 message.ack read/5581@c.us",
                                              "2 message.ack read/5582@c.us"}));
}

TEST_F(JournalFixture, CustomersMessagesAreEventsOnceNamingTheOwnMessageTheyAnswer)
{
    journal.SetEntityId(1000);
    journal.Record("9001", State::Sending, "5511");
    journal.Record("9001", State::Sent, "5511", QString(), "true_5511@c.us_OUR1",
                   QDateTime::fromSecsSinceEpoch(1798963100, Qt::UTC));
    using In = PageSendReport::Incoming;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1798963200, Qt::UTC);
    const QString hostile = QStringLiteral("\"}); DROP TABLE events; -- ' <script>alert(1)</script> ção");
    struct Row
    {
        const char *name;
        In in;
        const char *outgoingId; // of the answer kept; "" when none of ours
        QJsonObject expected;   // besides eventId, kind, seenAt
    };
    const Row rows[] = {
        {"quotesOurs",
         In {"false_5511@c.us_IN1", "IN1", "5511@c.us", "chat", hostile, at, "OUR1", ""},
         "9001",
         {{"messageId", "false_5511@c.us_IN1"}, {"from", "5511@c.us"}, {"type", "text"}, {"text", hostile},
          {"at", "2027-01-03T08:00:00.000Z"}, {"quotedMessageId", "true_5511@c.us_OUR1"}, {"outgoingId", "9001"},
          {"entityId", 1000}}},
        // The page knows it quotes an own message the journal never sent (typed on the phone).
        {"quotesAnOwnMessageNotJournaled",
         In {"false_5522@c.us_IN2", "IN2", "5522@c.us", "chat", "ok", {}, "PHONE1", "true_5522@c.us_PHONE1"},
         "",
         {{"messageId", "false_5522@c.us_IN2"}, {"from", "5522@c.us"}, {"type", "text"}, {"text", "ok"},
          {"quotedMessageId", "true_5522@c.us_PHONE1"}}},
        // Quoting the customer's own message names nothing of ours.
        {"quotesTheirOwn",
         In {"false_5522@c.us_IN3", "IN3", "5522@c.us", "chat", "again", at, "IN2", "false_5522@c.us_IN2"},
         "",
         {{"messageId", "false_5522@c.us_IN3"}, {"from", "5522@c.us"}, {"type", "text"}, {"text", "again"},
          {"at", "2027-01-03T08:00:00.000Z"}}},
        {"mediaWithoutCaption",
         In {"false_123@lid_IN4", "IN4", "123@lid", "ptt", "", at, "", ""},
         "",
         {{"messageId", "false_123@lid_IN4"}, {"from", "123@lid"}, {"type", "ptt"}, {"at", "2027-01-03T08:00:00.000Z"}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const auto kept = journal.RecordIncoming(r.in);
        ASSERT_TRUE(kept) << journal.LastError().toStdString();
        EXPECT_EQ(*kept, QString::fromLatin1(r.outgoingId));
        EXPECT_FALSE(journal.RecordIncoming(r.in)) << "a second report of the same message";
    }
    const auto events = journal.Events(QDateTime::fromSecsSinceEpoch(0), 100);
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(QJsonDocument::fromJson(events[0].body).object().value("at").toString(), "2027-01-03T07:58:20.000Z")
        << "WhatsApp's time of the send";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(events[i + 1].kind, "message.incoming");
        QJsonObject body = QJsonDocument::fromJson(events[i + 1].body).object();
        for (const char *k : {"eventId", "kind", "seenAt"})
            body.remove(k);
        EXPECT_EQ(body, rows[i].expected) << events[i + 1].body.toStdString();
    }
    // A reply waits behind its message's events; the others keep their sender's order.
    EXPECT_EQ(events[1].subject, "9001");
    EXPECT_EQ(events[2].subject, "in:5522@c.us");
    EXPECT_EQ(events[3].subject, "in:5522@c.us");
}

TEST(JournalEvents, TheEntityIdComesWithNewSendsAndAnOlderJournalStillOpens)
{
    TempDir dir;
    const QString path = dir.file("j.sqlite");
    {
        SendJournal journal;
        ASSERT_TRUE(journal.Open(path));
        journal.Record("1", State::Sending, "5511");
    }
    {
        // The journal as it was before the entity id was kept.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journal-before-entity");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("ALTER TABLE sends DROP COLUMN entity_id"));
        ASSERT_TRUE(q.exec("DROP TABLE incoming"));
        db.close();
    }
    QSqlDatabase::removeDatabase("journal-before-entity");
    SendJournal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.LastError().toStdString();
    journal.SetEvents(true);
    journal.SetEntityId(77);
    journal.Record("1", State::Sent, "5511", QString(), "true_5511@c.us_OLD");
    journal.Record("2", State::Sending, "5522");
    journal.SetEntityId(78); // kept as it was when the message went out
    journal.Record("2", State::Sent, "5522", QString(), "true_5522@c.us_NEW");
    journal.RecordAck("NEW", QString(), 2);
    EXPECT_FALSE(journal.Find("1")->entityId);
    EXPECT_EQ(journal.Find("2")->entityId, 77);
    QStringList entities;
    for (const auto &e : journal.Events(QDateTime::fromSecsSinceEpoch(0), 10)) {
        const QJsonObject o = QJsonDocument::fromJson(e.body).object();
        entities << e.subject + " " + e.kind + " " + (o.contains("entityId") ? QString::number(o.value("entityId").toInt()) : "-");
    }
    EXPECT_EQ(entities, (QStringList {"1 message.sent -", "2 message.sent 77", "2 message.ack 77"}));
}

TEST(JournalEvents, OffOrFilteredKindsWriteNothingAndTheOutboxSurvivesAReopen)
{
    TempDir dir;
    {
        SendJournal journal;
        ASSERT_TRUE(journal.Open(dir.file("j.sqlite")));
        journal.Record("1", State::Sent, "5511", QString(), "true_5511@c.us_AAA");
        EXPECT_TRUE(kindsOf(journal).isEmpty());
        journal.SetEvents(true, {"message.failed", " message.ack "});
        journal.Record("2", State::Sent, "5522", QString(), "true_5522@c.us_BBB");
        journal.RecordAck("BBB", QString(), 2);
        journal.Record("3", State::Failed, "5533", "no");
    }
    SendJournal again;
    ASSERT_TRUE(again.Open(dir.file("j.sqlite")));
    EXPECT_EQ(kindsOf(again), (QStringList {"2 message.ack delivered", "3 message.failed"}));
    EXPECT_EQ(again.EventCounts().queued, 2);
}

TEST(EventSignature, IsTheHmacOfTimestampDotBody)
{
    // As Python's hmac.new(b"key", b"1700000000." + body, hashlib.sha256) computes it.
    EXPECT_EQ(EventDelivery::Signature("key", "1700000000", R"({"kind":"message.sent"})"),
              "sha256=e0c9d2e14c82bc490fc264f3b5e92e549997e5aafa8f0bbf66f893f8130dc692");
    EXPECT_EQ(EventDelivery::RetrySeconds(1, 5, 900), 5);
    EXPECT_EQ(EventDelivery::RetrySeconds(3, 5, 900), 20);
    EXPECT_EQ(EventDelivery::RetrySeconds(40, 5, 900), 900);
}

namespace {

struct ReceiverCase
{
    const char *name;
    WebhookReceiver::Behaviour first; // for the first second; then up
    bool failuresSeen;
};

class Delivery : public ::testing::TestWithParam<ReceiverCase>
{
};

} // namespace

TEST_P(Delivery, EveryEventArrivesSignedInOrderPerMessageAndOnlyFailuresRepeat)
{
    const ReceiverCase c = GetParam();
    TempDir dir;
    SendJournal journal;
    ASSERT_TRUE(journal.Open(dir.file("j.sqlite")));
    journal.SetEvents(true);
    WebhookReceiver receiver("s3cret");
    receiver.setBehaviour(c.first, 300);
    EventDelivery::Options o;
    o.url = QUrl(receiver.url());
    o.secret = "s3cret";
    o.timeoutSeconds = 1;
    o.firstRetrySeconds = 1;
    o.maxRetrySeconds = 2;
    o.pollMs = 100;
    EventDelivery delivery(journal, o);
    int failures = 0;
    QObject::connect(&delivery, &EventDelivery::failed, [&] { ++failures; });
    delivery.start();
    for (int i = 1; i <= 3; ++i) {
        const QString id = QString::number(i), key = QStringLiteral("K%1").arg(i);
        journal.Record(id, State::Sent, "55" + id, QString(), "true_55" + id + "@c.us_" + key);
        journal.RecordAck(key, QString(), 2);
        journal.RecordAck(key, QString(), 3);
        delivery.kick();
    }
    const qint64 total = 9;
    QTimer::singleShot(1200, &receiver, [&] { receiver.setBehaviour(WebhookReceiver::Behaviour::Up); });
    ASSERT_TRUE(waitUntil([&] { return receiver.accepted().size() == total && !delivery.busy(); }, 30000))
        << receiver.requests().size() << " requests";
    const auto counts = journal.EventCounts();
    EXPECT_EQ(counts.delivered, total);
    EXPECT_EQ(counts.queued, 0);
    for (const auto &r : receiver.requests())
        EXPECT_TRUE(r.signatureValid) << r.body.constData();
    // In order per message.
    QHash<QString, QStringList> perMessage;
    for (const auto &r : receiver.accepted())
        perMessage[r.outgoingId] << r.kind + (r.body.contains("\"read\"") ? ":read" : r.body.contains("\"delivered\"") ? ":delivered" : "");
    for (const char *id : {"1", "2", "3"})
        EXPECT_EQ(perMessage[id], (QStringList {"message.sent", "message.ack:delivered", "message.ack:read"})) << id;
    // A repeat only of what was not answered 200 before.
    QSet<QString> ok;
    for (const auto &r : receiver.requests()) {
        EXPECT_FALSE(ok.contains(r.eventId)) << "delivered twice";
        if (r.answered == 200)
            ok.insert(r.eventId);
    }
    EXPECT_EQ(failures > 0, c.failuresSeen);
}

INSTANTIATE_TEST_SUITE_P(Receivers, Delivery,
                         ::testing::Values(ReceiverCase {"Up", WebhookReceiver::Behaviour::Up, false},
                                           ReceiverCase {"Slow", WebhookReceiver::Behaviour::Slow, false},
                                           ReceiverCase {"Fails500", WebhookReceiver::Behaviour::Fail500, true},
                                           ReceiverCase {"Resets", WebhookReceiver::Behaviour::Reset, true},
                                           ReceiverCase {"NeverAnswers", WebhookReceiver::Behaviour::Silent, true},
                                           ReceiverCase {"Gone", WebhookReceiver::Behaviour::Gone, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DeliveryFailures, AWrongSecretIsVisibleAndAnOldEventIsGivenUpButKept)
{
    TempDir dir;
    SendJournal journal;
    ASSERT_TRUE(journal.Open(dir.file("j.sqlite")));
    journal.SetEvents(true);
    WebhookReceiver receiver("the receiver's own");
    EventDelivery::Options o;
    o.url = QUrl(receiver.url());
    o.secret = "another";
    o.maxAgeHours = 0; // given up at the first failure
    o.pollMs = 100;
    EventDelivery delivery(journal, o);
    QStringList errors;
    QObject::connect(&delivery, &EventDelivery::failed, [&](const QString &, const QString &error, bool dead) {
        errors << error + (dead ? " dead" : "");
    });
    journal.Record("1", State::Sent, "5511", QString(), "true_5511@c.us_AAA");
    delivery.start();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first(), "HTTP 401 dead");
    auto counts = journal.EventCounts();
    EXPECT_EQ(counts.dead, 1);
    EXPECT_EQ(counts.queued, 0);
    EXPECT_EQ(journal.Events(QDateTime::fromSecsSinceEpoch(0), 10).first().lastError, "HTTP 401");
    EXPECT_EQ(journal.RedeliverDead(), 1);
    EXPECT_EQ(journal.EventCounts().queued, 1);
}

// The operator's listing of the outbox, without the console.
TEST(EventsListing, PrintsTheOutboxFromATimeOn)
{
    TempDir dir;
    {
        SendJournal journal;
        ASSERT_TRUE(journal.Open(dir.file("SendJournal.sqlite")));
        journal.SetEvents(true);
        journal.Record("1", State::Sent, "5511", QString(), "true_5511@c.us_AAA");
        journal.Record("2", State::Failed, "5522", "bad number");
        const auto first = journal.NextEvent(QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(first);
        journal.MarkEventDelivered(first->seq);
    }
    const auto list = [&](const QStringList &extra) {
        QProcess p;
        p.start(ProcessRunner::binaryDir() + "/src/services/dovrelay-call",
                QStringList {"events", dir.file("SendJournal.sqlite")} + extra);
        p.waitForFinished(20000);
        QList<QJsonObject> lines;
        for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        return std::make_pair(p.exitCode(), lines);
    };
    const auto [code, lines] = list({});
    EXPECT_EQ(code, 0);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]["kind"].toString(), "message.sent");
    EXPECT_EQ(lines[0]["state"].toString(), "delivered");
    EXPECT_EQ(lines[1]["state"].toString(), "queued");
    EXPECT_EQ(lines[1]["event"].toObject()["reason"].toString(), "bad number");
    const QString later = QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODate);
    EXPECT_TRUE(list({"--since", later}).second.isEmpty());
    EXPECT_EQ(list({"--since", "yesterday"}).first, 1);
}

TEST_F(JournalFixture, SessionChangesAreEventsOfTheirOwnWithoutAMessageId)
{
    ASSERT_TRUE(journal.RecordSessionStatus("offline", "the phone is not reachable"));
    ASSERT_TRUE(journal.RecordSessionStatus("online", QString()));
    const auto events = journal.Events(QDateTime::fromSecsSinceEpoch(0), 10);
    ASSERT_EQ(events.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(events[0].body).object();
    EXPECT_EQ(first.value("kind").toString(), "session.status");
    EXPECT_EQ(first.value("status").toString(), "offline");
    EXPECT_EQ(first.value("reason").toString(), "the phone is not reachable");
    EXPECT_FALSE(first.contains("outgoingId"));
}
