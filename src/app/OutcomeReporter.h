#pragma once

#include "SoapOptions.h"

#include <QString>

#include <chrono>

/// What the service needs to know the sender: its base URL and the account.
struct ServiceAccount
{
    QString url;
    QString userName;
    QString password;
    qint32 entityId = 0;
};

/// The status update of one message (Outgoing_set): made on a worker of its own and waited for
/// without processing events, at most the given time.
class OutcomeReporter
{
public:
    struct Outcome
    {
        qint32 id = 0;
        int status = 0; // -1 sent, 0 not sent, 1 failed
        QString text;
        QString destination;
    };

    explicit OutcomeReporter(std::chrono::milliseconds wait) : m_wait(wait) {}

    /// The failure's text, or empty when the report arrived.
    QString report(const ServiceAccount &account, const services::SoapOptions &options, const Outcome &outcome) const;

private:
    std::chrono::milliseconds m_wait;
};
