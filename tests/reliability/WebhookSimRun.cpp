/*
 * Runs the webhook simulator as a child process and steers it through its own temporary folder: a
 * control file written here, a record file read back.
 */
#include "WebhookSimRun.h"

#include <QJsonDocument>

WebhookSimRun::WebhookSimRun(const QString &behaviour, const QByteArray &secret)
{
    // The control file is written before the process is created, so the first behaviour is already
    // there when the simulator starts.
    setBehaviour(behaviour);
    process = std::make_unique<SimulatorProcess>(
        "sim/webhooks/dovrelay-webhook-sim",
        QStringList {"--secret", QString::fromUtf8(secret), "--record", dir.file("events.jsonl"), "--control",
                     dir.file("control")});
}

void WebhookSimRun::setBehaviour(const QString &behaviour) const
{
    dir.write("control", behaviour.toUtf8());
}

QString WebhookSimRun::url() const
{
    return process->baseUrl() + "/hook";
}

QList<QJsonObject> WebhookSimRun::requests() const
{
    QList<QJsonObject> out;
    for (const QByteArray &line : dir.read("events.jsonl").split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}
