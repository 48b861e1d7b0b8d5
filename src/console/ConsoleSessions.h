#pragma once

#include <QByteArray>
#include <QHash>
#include <chrono>

/// Sessions of the console's pages: a random id the page keeps in its tab (sessionStorage) and sends
/// as a header, never in a cookie, so no other server of the same host ever receives it. A session
/// ends when it has not been used for the idle time, at its maximum age, or when its page ends it.
class ConsoleSessions
{
public:
    using Clock = std::chrono::steady_clock;

    ConsoleSessions(std::chrono::milliseconds idle, std::chrono::milliseconds maxAge)
        : m_idle(idle), m_maxAge(maxAge)
    {
    }

    /// A new session; empty when no random id could be had.
    QByteArray open();
    /// True for a live session, whose idle time starts again; an expired one is forgotten.
    bool use(const QByteArray &id);
    void end(const QByteArray &id);
    int count() const { return int(m_sessions.size()); }
    std::chrono::milliseconds idle() const { return m_idle; }
    std::chrono::milliseconds maxAge() const { return m_maxAge; }

private:
    struct Session
    {
        Clock::time_point opened;
        Clock::time_point used;
    };
    void forgetExpired(Clock::time_point now);
    QHash<QByteArray, Session>::iterator find(const QByteArray &id);

    std::chrono::milliseconds m_idle;
    std::chrono::milliseconds m_maxAge;
    QHash<QByteArray, Session> m_sessions;
};
