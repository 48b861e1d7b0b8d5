#include "EventDelivery.h"
#include "ProcessRunner.h"
#include "SendJournal.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "WebhookReceiver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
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
