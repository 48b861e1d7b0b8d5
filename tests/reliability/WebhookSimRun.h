#pragma once

#include "SimulatorProcess.h"
#include "TempDir.h"

#include <QJsonObject>
#include <QList>

#include <memory>

/// The webhook receiver simulator as its own process: it checks every signature, records every
/// request, and behaves (up, slow N, 500, reset, silent, gone) as its control file says, switched
/// while a program runs.
struct WebhookSimRun
{
    TempDir dir;
    std::unique_ptr<SimulatorProcess> process;

    explicit WebhookSimRun(const QString &behaviour, const QByteArray &secret);
    void setBehaviour(const QString &behaviour) const;
    QString url() const;
    /// Every request in the order it came: eventId, kind, outgoingId, signatureValid, answered, body.
    QList<QJsonObject> requests() const;
};
