#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

/// Wrong credentials by peer address: each peer has a budget of attempts that refills slowly, so a
/// guessing loop is held to the refill rate whatever its number of connections; and every failure
/// reaches the console log, as one line at once and then at most one summary line per peer and
/// interval.
class FailedAttempts : public QObject
{
public:
    struct Limits
    {
        int burst = 10;
        std::chrono::milliseconds refill{3000};
        std::chrono::milliseconds logInterval{60000};
    };

    explicit FailedAttempts(const Limits &limits, QObject *parent = nullptr);
    ~FailedAttempts() override;

    /// Seconds until `peer` may try again, its request then counted as refused without a look at its
    /// credentials; 0 when it may try now.
    int refusedFor(const QString &peer);
    /// A wrong token or session from `peer`; `what` names the request for the log.
    void failed(const QString &peer, const QString &what);
    /// Writes the summary lines now (also done every interval and at the end).
    void flush();

private:
    using Clock = std::chrono::steady_clock;
    struct Peer
    {
        double budget = 0;
        Clock::time_point refilled;
        int failedSinceLine = 0;
        int refusedSinceLine = 0;
        bool lineThisInterval = false;
    };
    Peer &peer(const QString &address);
    void refill(Peer &p, Clock::time_point now) const;

    Limits m_limits;
    QHash<QString, Peer> m_peers;
    QTimer m_flush;
};
