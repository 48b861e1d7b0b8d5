// The whole program through a queue with faults on a schedule: the business service slow, failing
// with HTTP 500, a SOAP fault, broken JSON and gone for a while; the page logging out, answering
// garbage and losing its renderer; and the program itself killed with SIGKILL at random points and
// started again. Whatever happens, no message goes out twice, none is reported "Sent" without a
// send the page recorded, and every message ends sent and reported, or reported failed/unknown.
// Its events go to a receiver that fails part of the time: at the end each sent message's
// message.sent and each of its acks has arrived exactly once after dedupe, and nothing else.
//
// Short form by default (100 messages); DOVRELAY_SOAK_MESSAGES=1000 runs the long form, and
// DOVRELAY_SOAK_SEED repeats a schedule of kills.
#include "ProcessRunner.h"
#include "ProgramRun.h"
#include "SendJournal.h"
#include "WebhookSimRun.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <gtest/gtest.h>

namespace {

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct Segment
{
    const char *name;
    QStringList business;  // business simulator knobs, for the first kFaultWindowMs of the segment
    QJsonObject pageEvent; // posted once the segment has finished a message
    bool killRenderer = false;
    bool serviceGone = false; // the service stops for kServiceGoneMs once a message has finished
};

constexpr int kFaultWindowMs = 15000;
constexpr int kServiceGoneMs = 30000;
// The service shows this many of the oldest queued messages, as a business system that queues more
// as others go out; every start then loads one short page instead of the whole queue.
constexpr int kQueueWindow = 20;
// The events receiver during each start, in turn: up half of the time, failing in its ways between.
const char *const kReceiverModes[] = {"up", "500", "up", "reset", "slow 1500", "up", "silent", "gone"};

// Messages that have a final report: sent (-1) or failed/unknown (1).
int finishedCount(const ProgramRun &run)
{
    int done = 0;
    const auto reports = run.reports();
    for (auto it = reports.begin(); it != reports.end(); ++it)
        for (const QJsonObject &r : it.value())
            if (r.value("Status").toInt() != 0) {
                ++done;
                break;
            }
    return done;
}

void pause(int ms)
{
    ProcessRunner::waitUntil([] { return false; }, ms);
}

} // namespace

TEST(Soak, FaultsAndKillsLoseNothingAndDoubleNothing)
{
    const int messages = envInt("DOVRELAY_SOAK_MESSAGES", 100);
    const quint32 seed =
        quint32(envInt("DOVRELAY_SOAK_SEED", int(QRandomGenerator::global()->bounded(1 << 30))));
    std::printf("soak: %d messages, seed %u\n", messages, seed);
    QRandomGenerator random(seed);

    const QByteArray secret = "soak-events";
    WebhookSimRun receiver("up", secret);
    ASSERT_TRUE(receiver.process->started());
    ProgramRun::Options options;
    options.messages = messages;
    options.businessArguments << "--queue-window" << QString::number(kQueueWindow);
    // The send loop's waits at a quarter of their length: the same steps, faults and kills in less
    // time (the waits themselves are tested at their real lengths elsewhere).
    options.extraSettings << "SupervisorHeartbeatSeconds=2"
                          << "SupervisorAnswerSeconds=3"
                          << "SupervisorRecoverySeconds=60"
                          << "TestTimeScalePercent=25"
                          << "EventsUrl=" + receiver.url() << "EventsSecret=" + QString::fromUtf8(secret)
                          << "EventsTimeoutSeconds=3";
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.restartBusiness({}));

    const QList<Segment> schedule{
        {"plain", {}, {}},
        {"service slow", {"--slow", "1500"}, {}},
        {"page logs out", {}, QJsonObject{{"do", "logout"}}},
        {"reports fail with HTTP 500", {"--http500", "--fault-on", "Outgoing_set"}, {}},
        {"page answers garbage", {}, QJsonObject{{"do", "knob"}, {"name", "garbage"}, {"value", "mixed"}}},
        {"queue answers a SOAP fault", {"--soap-fault", "soak fault", "--fault-on", "Outgoing_get"}, {}},
        {"renderer killed", {}, {}, true},
        {"queue answers broken JSON", {"--broken-json", "--fault-on", "Outgoing_get"}, {}},
        {"service gone for a while", {}, {}, false, true},
    };
    // One pass of the schedule per 300 messages; the rest of the queue goes out in one plain run.
    const int faultRounds = int(schedule.size()) * ((messages + 299) / 300);

    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = qint64(messages) * 30000 + 600000;
    int starts = 0;
    int killed = 0;
    qint64 memoryAfterFirst = 0; // in the last run, once it has finished 100 messages
    qint64 memoryAtEnd = 0;      // in the last run, once every message has finished
    int lastRunFinished = 0;
    while (finishedCount(run) < messages && clock.elapsed() < limitMs) {
        const bool fault = starts < faultRounds;
        const Segment &segment = fault ? schedule.at(starts % schedule.size()) : schedule.first();
        ++starts;
        if (!segment.business.isEmpty()) {
            ASSERT_TRUE(run.restartBusiness(segment.business)) << segment.name;
        }
        receiver.setBehaviour(kReceiverModes[(starts - 1) % std::size(kReceiverModes)]);
        ASSERT_TRUE(run.start()) << segment.name;
        const int before = finishedCount(run);
        // Killed once it has finished a random number of messages and its fault has passed, at a
        // random moment after that; a segment whose fault keeps it from finishing any ends after a while.
        const int quota = 1 + int(random.bounded(qMax(2, kQueueWindow / 2)));
        bool injected = false;
        bool faultCleared = segment.business.isEmpty();
        QElapsedTimer segmentClock;
        segmentClock.start();
        while (run.process().state() != QProcess::NotRunning && (!fault || segmentClock.elapsed() < 180000) &&
               clock.elapsed() < limitMs) {
            if (!faultCleared && segmentClock.elapsed() > kFaultWindowMs) {
                faultCleared = true;
                ASSERT_TRUE(run.restartBusiness({}));
            }
            const int finished = finishedCount(run);
            const int done = finished - before;
            if (!injected && done >= 1) {
                injected = true;
                if (!segment.pageEvent.isEmpty())
                    run.pageEvent(segment.pageEvent);
                if (segment.killRenderer)
                    for (const qint64 pid : run.rendererPids())
                        ::kill(pid_t(pid), SIGKILL);
                if (segment.serviceGone) {
                    run.stopBusiness();
                    pause(kServiceGoneMs);
                    ASSERT_TRUE(run.restartBusiness({}, true));
                }
            }
            if (fault && done >= quota && faultCleared)
                break;
            if (!fault) {
                if (memoryAfterFirst == 0 && done >= 100)
                    memoryAfterFirst = run.memoryKb();
                if (finished >= messages && memoryAtEnd == 0)
                    memoryAtEnd = run.memoryKb();
                lastRunFinished = done;
            }
            pause(250);
        }
        if (run.process().state() != QProcess::NotRunning) {
            if (fault)
                pause(int(random.bounded(1500)));
            run.kill();
            ++killed;
        }
        std::printf("soak: start %d (%s): %d finished after %lld s\n", starts,
                    fault ? segment.name : "plain run", finishedCount(run), clock.elapsed() / 1000);
        std::fflush(stdout);
    }
    // The last run ends by itself once the queue is empty.
    run.waitForEnd(60000);
    // One more start with the receiver up: what the outbox kept is delivered at once.
    receiver.setBehaviour("up");
    ASSERT_TRUE(run.start());
    EXPECT_TRUE(run.waitForEnd(180000));
    std::printf("soak: %d of %d messages finished in %lld s over %d starts, %d of them ended by SIGKILL\n",
                finishedCount(run), messages, clock.elapsed() / 1000, starts, killed);
    if (memoryAfterFirst > 0 && memoryAtEnd > 0) {
        std::printf(
            "soak: resident memory of all processes in the last run (%d messages): after 100 %lld kB, "
            "at the end %lld kB (%+.1f %%)\n",
            lastRunFinished, memoryAfterFirst, memoryAtEnd,
            100.0 * double(memoryAtEnd - memoryAfterFirst) / double(memoryAfterFirst));
        // Only a long last run says anything about growth.
        if (lastRunFinished >= 300) {
            EXPECT_LE(memoryAtEnd, memoryAfterFirst * 11 / 10);
        }
    }

    EXPECT_EQ(finishedCount(run), messages);
    EXPECT_EQ(deliveryProblems(run, true).join('\n').toStdString(), "");

    // The journal agrees: no message it holds is left between asking the page and an outcome, and
    // every message journaled as reported was received by the page exactly once.
    SendJournal journal;
    ASSERT_TRUE(journal.Open(run.programDir() + "/" + SendJournal::kFileName));
    EXPECT_TRUE(journal.Unfinished().isEmpty());
    QMap<QString, int> pageSends;
    for (const QJsonObject &call : run.pageCalls("WAPI.sendMessageToID"))
        pageSends[call.value("args").toArray().at(0).toString()] += 1;
    for (int i = 0; i < messages; ++i) {
        const int id = run.firstId() + i;
        const auto entry = journal.Find(QString::number(id));
        ASSERT_TRUE(entry) << id;
        const QString chat = QStringLiteral("55119876%1@c.us").arg(50000 + i, 5, 10, QChar('0'));
        if (entry->state == SendJournal::State::Reported) {
            EXPECT_EQ(pageSends.value(chat), 1) << id << " journaled reported";
        }
        EXPECT_NE(entry->state, SendJournal::State::Listed) << id;
    }

    // Events: every one the outbox holds reached the receiver and was taken; after dedupe by
    // eventId, each sent message has one message.sent and one event per ack the journal holds.
    const char *ackNames[] = {"failed", nullptr, nullptr, "delivered", "read", "played"};
    QSet<QString> outboxIds;
    for (const SendJournal::OutboxEvent &e : journal.Events(QDateTime::fromSecsSinceEpoch(0), 1000000)) {
        EXPECT_TRUE(e.deliveredAt.isValid()) << e.kind.toStdString() << " " << e.subject.toStdString();
        outboxIds << e.eventId;
    }
    QSet<QString> accepted;
    QMap<QString, int> sentEvents;
    QMap<QString, QStringList> ackEvents;
    int failedDeliveries = 0;
    for (const QJsonObject &r : receiver.requests()) {
        const QString id = r.value("eventId").toString();
        EXPECT_TRUE(r.value("signatureValid").toBool()) << id.toStdString();
        EXPECT_TRUE(outboxIds.contains(id)) << "an event the journal does not hold: " << id.toStdString();
        if (r.value("answered").toInt() != 200) {
            ++failedDeliveries;
            continue;
        }
        if (accepted.contains(id))
            continue; // a repeat after a failed delivery or a kill
        accepted << id;
        const QJsonObject e = QJsonDocument::fromJson(r.value("body").toString().toUtf8()).object();
        const QString outgoingId = e.value("outgoingId").toString();
        if (e.value("kind") == "message.sent")
            ++sentEvents[outgoingId];
        else if (e.value("kind") == "message.ack")
            ackEvents[outgoingId] << e.value("ack").toString() + "/" + e.value("reader").toString();
    }
    std::printf("soak: %lld events, %d deliveries failed on the way\n", qint64(outboxIds.size()), failedDeliveries);
    EXPECT_EQ(accepted, outboxIds);
    for (int i = 0; i < messages; ++i) {
        const QString id = QString::number(run.firstId() + i);
        const auto entry = journal.Find(id);
        ASSERT_TRUE(entry) << id.toStdString();
        const bool sent = entry->state == SendJournal::State::Sent || entry->state == SendJournal::State::Reported;
        EXPECT_EQ(sentEvents.value(id), sent ? 1 : 0) << id.toStdString();
        QStringList expected;
        for (const SendJournal::AckRecord &a : journal.Acks(id))
            if (a.ack >= -1 && a.ack <= 4 && ackNames[a.ack + 1])
                expected << QString::fromLatin1(ackNames[a.ack + 1]) + "/" + a.reader;
        QStringList got = ackEvents.value(id);
        expected.sort();
        got.sort();
        EXPECT_EQ(got, expected) << id.toStdString();
    }
}
