// bench_events [events]: a send journal holds `events` (default 2000) events of 1 message each, plus
// their acks; the delivery posts them to a receiver simulator process on loopback that checks each
// signature. Prints events per second, from the first post to the last answer.
#include "EventDelivery.h"
#include "SendJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(1, atoi(argv[1]) / 3) : 667;
    QTemporaryDir dir;
    SendJournal journal;
    if (!journal.Open(dir.filePath("j.sqlite")))
        return 1;
    journal.SetEvents(true);
    for (int i = 0; i < messages; ++i) {
        const QString id = QString::number(9000 + i), key = QStringLiteral("K%1").arg(i);
        journal.Record(id, SendJournal::State::Sent, "5511" + id, QString(), "true_5511" + id + "@c.us_" + key);
        journal.RecordAck(key, QString(), 2);
        journal.RecordAck(key, QString(), 3);
    }
    const qint64 total = journal.EventCounts().queued;
    QProcess receiver;
    receiver.start(QCoreApplication::applicationDirPath() + "/../../sim/webhooks/dovrelay-webhook-sim",
                   {"--secret", "bench"});
    if (!receiver.waitForStarted() || !receiver.waitForReadyRead(10000))
        return 1;
    const int port = receiver.readLine().trimmed().toInt();
    EventDelivery::Options o;
    o.url = QUrl(QStringLiteral("http://127.0.0.1:%1/events").arg(port));
    o.secret = "bench";
    EventDelivery delivery(journal, o);
    qint64 delivered = 0, failed = 0;
    QElapsedTimer clock;
    QObject::connect(&delivery, &EventDelivery::delivered, [&] {
        if (++delivered == total)
            app.quit();
    });
    QObject::connect(&delivery, &EventDelivery::failed, [&] { ++failed; });
    clock.start();
    delivery.start();
    QTimer::singleShot(300000, &app, &QCoreApplication::quit);
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("events delivered: %lld of %lld in %.2f s: %.0f events/s; failed deliveries: %lld\n",
                delivered, total, seconds, delivered / seconds, failed);
    receiver.kill();
    receiver.waitForFinished();
    return delivered == total ? 0 : 1;
}
