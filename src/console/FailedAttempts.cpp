/*
 * Limits wrong credentials with a budget per peer address and sums them up in the log. A caller
 * asks refusedFor before it looks at credentials and reports a wrong one with failed, which takes
 * one attempt; a right one costs nothing. Budgets are refilled from the elapsed time whenever a
 * peer is touched, while a timer runs flush to write summaries and drop idle peers.
 */
#include "FailedAttempts.h"

#include "ConsoleLog.h"

#include <cmath>

namespace {
const QString kLogKind = QStringLiteral("WEB CONSOLE");
}

FailedAttempts::FailedAttempts(const Limits &limits, QObject *parent) : QObject(parent), m_limits(limits)
{
    m_flush.setInterval(m_limits.logInterval);
    connect(&m_flush, &QTimer::timeout, this, &FailedAttempts::flush);
    m_flush.start();
}

FailedAttempts::~FailedAttempts()
{
    // Counts not yet written would be lost with the object.
    flush();
}

// A new peer starts with the full burst. The reference points into the hash, so it must not be
// kept across an insert or erase.
FailedAttempts::Peer &FailedAttempts::peer(const QString &address)
{
    const Clock::time_point now = Clock::now();
    auto it = m_peers.find(address);
    if (it == m_peers.end())
        it = m_peers.insert(address, Peer{double(m_limits.burst), now, 0, 0, false});
    refill(*it, now);
    return *it;
}

void FailedAttempts::refill(Peer &p, Clock::time_point now) const
{
    const double elapsed = std::chrono::duration<double, std::milli>(now - p.refilled).count();
    // With a refill of 3000 ms, 1500 ms add half an attempt; the sum is capped at the burst.
    p.budget = qMin<double>(m_limits.burst, p.budget + elapsed / double(m_limits.refill.count()));
    p.refilled = now;
}

int FailedAttempts::refusedFor(const QString &address)
{
    Peer &p = peer(address);
    if (p.budget >= 1)
        return 0;
    ++p.refusedSinceLine;
    // Rounded up: a budget of 0.25 at 3000 ms per attempt lacks 2250 ms, told as 3 s. At least 1,
    // because 0 means the peer may try.
    return qMax(1, int(std::ceil((1 - p.budget) * double(m_limits.refill.count()) / 1000.0)));
}

void FailedAttempts::failed(const QString &address, const QString &what)
{
    Peer &p = peer(address);
    p.budget = qMax(0.0, p.budget - 1);
    if (!p.lineThisInterval) {
        p.lineThisInterval = true;
        AppendConsoleLog(QStringLiteral("Wrong access token or session from %1 (%2)").arg(address, what), kLogKind);
        return;
    }
    ++p.failedSinceLine;
}

void FailedAttempts::flush()
{
    const Clock::time_point now = Clock::now();
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        Peer &p = *it;
        refill(p, now);
        if (p.failedSinceLine > 0 || p.refusedSinceLine > 0) {
            AppendConsoleLog(QStringLiteral("%1 more wrong access tokens or sessions from %2, and %3 requests "
                                            "refused unread while its attempts were spent (one per %4 s)")
                                 .arg(p.failedSinceLine)
                                 .arg(it.key())
                                 .arg(p.refusedSinceLine)
                                 .arg(double(m_limits.refill.count()) / 1000.0),
                             kLogKind);
            p.failedSinceLine = 0;
            p.refusedSinceLine = 0;
            // The summary counts as this interval's line, so later failures are only counted until
            // a flush finds nothing to tell and clears the flag.
            p.lineThisInterval = true;
            ++it;
        } else if (!p.lineThisInterval && p.budget >= m_limits.burst) {
            // Nothing to tell and nothing held against it: forgotten, so the table stays small.
            it = m_peers.erase(it);
        } else {
            p.lineThisInterval = false;
            ++it;
        }
    }
}
