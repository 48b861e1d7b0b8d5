/*
 * Keeps the console's sessions in a table from id to the times of opening and last use. Opening
 * and using a session first sweep out the expired ones, so no timer is needed and use() cannot
 * revive a stale entry.
 */
#include "ConsoleSessions.h"

#include "ConsoleToken.h"

QByteArray ConsoleSessions::open()
{
    const Clock::time_point now = Clock::now();
    forgetExpired(now);
    const QByteArray id = ConsoleToken::randomHex();
    if (!id.isEmpty())
        m_sessions.insert(id, Session{now, now});
    return id;
}

bool ConsoleSessions::use(const QByteArray &id)
{
    const Clock::time_point now = Clock::now();
    forgetExpired(now);
    const auto it = find(id);
    if (it == m_sessions.end())
        return false;
    // Only the idle time starts again; `opened` stays, so the maximum age ends even a session in
    // constant use.
    it->used = now;
    return true;
}

void ConsoleSessions::end(const QByteArray &id)
{
    if (const auto it = find(id); it != m_sessions.end())
        m_sessions.erase(it);
}

QHash<QByteArray, ConsoleSessions::Session>::iterator ConsoleSessions::find(const QByteArray &id)
{
    // A constant-time comparison of each id: the lookup's timing tells nothing of the ids.
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
        if (ConsoleToken::equal(id, it.key()))
            return it;
    return m_sessions.end();
}

void ConsoleSessions::forgetExpired(Clock::time_point now)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // Reaching either limit exactly already ends the session.
        if (now - it->used >= m_idle || now - it->opened >= m_maxAge)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}
