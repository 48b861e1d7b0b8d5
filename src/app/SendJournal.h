#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

/// The durable record of every queued message this sender has touched, so that a crash or a kill
/// never leads to a message being sent twice or reported wrongly. SQLite in WAL mode with full
/// synchronous writes: a state is on disk before the step it guards begins.
class SendJournal
{
public:
    enum class State { Listed, Sending, Sent, Reported, Failed, Unknown };

    struct Entry
    {
        QString outgoingId;
        State state = State::Listed;
        QString destination;
        QString note;
    };

    static constexpr const char *kFileName = "SendJournal.sqlite";
    static constexpr int kKeepDays = 30;

    SendJournal();
    ~SendJournal();
    SendJournal(const SendJournal &) = delete;
    SendJournal &operator=(const SendJournal &) = delete;

    /// Opens (or creates) the journal file and prunes rows older than kKeepDays. False with
    /// LastError() when it cannot be opened.
    bool Open(const QString &path);
    bool IsOpen() const { return m_open; }
    QString LastError() const { return m_lastError; }
    QString FileName() const { return m_path; }

    /// Each answers false (with LastError) when the state could not be written.
    bool Record(const QString &outgoingId, State state, const QString &destination = QString(),
                const QString &note = QString());
    std::optional<Entry> Find(const QString &outgoingId) const;
    /// Messages whose last state is Sending or Sent: a run ended before their outcome was reported.
    QList<Entry> Unfinished() const;

    static QString StateName(State state);

private:
    QString m_connection;
    QString m_path;
    QString m_lastError;
    bool m_open = false;
};
