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
    // Looked up by a constant-time comparison: the lookup's timing tells nothing of the ids.
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (ConsoleToken::equal(id, it.key())) {
            it->used = now;
            return true;
        }
    }
    return false;
}

void ConsoleSessions::end(const QByteArray &id)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (ConsoleToken::equal(id, it.key())) {
            m_sessions.erase(it);
            return;
        }
    }
}

void ConsoleSessions::forgetExpired(Clock::time_point now)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (now - it->used >= m_idle || now - it->opened >= m_maxAge)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}
