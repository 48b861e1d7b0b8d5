// Webhook receiver simulator: checks every signature, records every event as a JSON line, and is up,
// slow, failing or gone as its control file says. Prints its port on the first line of stdout.
#include "WebhookReceiver.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QByteArray secret;
    QString record, control;
    QString behaviour = QStringLiteral("up");
    int slowMs = 1500;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const auto value = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == "--secret")
            secret = value().toUtf8();
        else if (a == "--record")
            record = value();
        else if (a == "--control")
            control = value();
        else if (a == "--behaviour")
            behaviour = value();
        else if (a == "--slow-ms")
            slowMs = value().toInt();
        else {
            std::fprintf(stderr,
                         "usage: dovrelay-webhook-sim --secret S [--record FILE] [--control FILE]\n"
                         "       [--behaviour up|slow|500|reset|silent|gone] [--slow-ms N]\n");
            return 2;
        }
    }
    const auto b = WebhookReceiver::BehaviourNamed(behaviour);
    if (secret.isEmpty() || !b) {
        std::fprintf(stderr, "dovrelay-webhook-sim: --secret is needed and --behaviour must be a known one\n");
        return 2;
    }
    WebhookReceiver receiver(secret);
    if (receiver.port() == 0) {
        std::fprintf(stderr, "dovrelay-webhook-sim: cannot listen on 127.0.0.1\n");
        return 1;
    }
    receiver.setBehaviour(*b, slowMs);
    receiver.setRecordFile(record);
    receiver.setControlFile(control);
    std::printf("%d\n", receiver.port());
    std::fflush(stdout);
    return app.exec();
}
