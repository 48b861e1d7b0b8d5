#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;
namespace PageSendReport {
struct Incoming;
}
class QSqlQuery;

/// The durable record of every queued message this sender has touched, so that a crash or a kill
/// never leads to a message being sent twice or reported wrongly. SQLite in WAL mode: every write
/// survives a crash or kill of the program; a state that decides what a restart does (sending, sent,
/// failed, unknown) is also synchronised to the disk before the step it guards begins, which takes the
/// writes before it along. What a power loss can take back of the rest (listed, reported, acks) makes
/// a restart list again or report "Sent" once more, never send again.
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
        /// WhatsApp's id of the sent message; the furthest acknowledgement of it by any reader (-1
        /// error when nothing further came, 0 clock, 1 sent, 2 received, 3 read, 4 played), nullopt
        /// before the first.
        QString messageId;
        std::optional<int> ack;
        /// Unknown outcomes only: the service has been told.
        bool reported = false;
        /// When the state last changed (UTC).
        QDateTime changedAt;
        /// The account's entity id the message was sent under; none in rows of older journals.
        std::optional<qint32> entityId;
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
    /// `messageId` (WhatsApp's id) is kept once known; an empty one leaves the stored id.
    /// `whatsAppAt`: WhatsApp's own time of the change where the page gave one (its event names it).
    bool Record(const QString &outgoingId, State state, const QString &destination = QString(),
                const QString &note = QString(), const QString &messageId = QString(),
                const QDateTime &whatsAppAt = QDateTime());
    /// An unknown outcome has reached the service (its state stays Unknown).
    bool MarkReported(const QString &outgoingId);
    /// One acknowledgement of an own message, by its message id proper (`messageKey`, the middle
    /// part of the serialized id: acks of group and LID chats name the message in other forms) and,
    /// in groups, the reader. Each level is kept once per reader; an ack that comes before its
    /// message's id is journaled is kept and joins it then. True when it is new and belongs to a
    /// journaled message; false (without an error) otherwise.
    bool RecordAck(const QString &messageKey, const QString &reader, int ack);
    struct AckRecord
    {
        QString reader;
        int ack = 0;
        QDateTime at;
    };
    /// The acknowledgements of a message, in the order they came.
    QList<AckRecord> Acks(const QString &outgoingId) const;
    /// WhatsApp's result of a send whose outcome was unknown, come after the wait: sent (with its
    /// id; still to be reported as sent only when the unknown outcome had not reached the service)
    /// or failed. False when the message is not in the state Unknown.
    bool RecordLateResult(const QString &outgoingId, bool sent, const QString &messageId, const QString &note);
    std::optional<Entry> Find(const QString &outgoingId) const;
    /// Messages whose last state is Sending or Sent, or Unknown not yet reported: a run ended
    /// before their outcome was reported.
    QList<Entry> Unfinished() const;
    /// Read only, for a console: at most `limit` entries from `offset` on, the latest change first;
    /// with a `search`, only the messages whose id, WhatsApp id or destination holds that text (taken
    /// literally). `total` receives how many entries match in all.
    QList<Entry> Recent(const QString &search, int limit, int offset = 0, int *total = nullptr) const;

    static QString StateName(State state);

    /// The account's entity id, kept with each message journaled from now on.
    void SetEntityId(std::optional<qint32> entityId);
    /// A customer's message to this account, kept once (a second report of it is ignored), and its
    /// `message.incoming` event in the same transaction. The queue's message id it answers (empty
    /// when it quotes none of ours) when it is new; nullopt when seen before or not written.
    std::optional<QString> RecordIncoming(const PageSendReport::Incoming &message);

    /// The outbox of events for the business's receiver, kept in this database and written in the
    /// same transaction as the journal change that causes each one, so that none is lost or
    /// invented. Off (nothing written) until switched on; `kinds` empty: every kind.
    void SetEvents(bool on, const QStringList &kinds = QStringList());
    bool EventsOn() const { return m_eventsOn; }
    struct OutboxEvent
    {
        qint64 seq = 0;
        QString eventId;
        QString kind;
        /// Events of one subject (the queue's message id) are delivered in order.
        QString subject;
        QByteArray body;
        int attempts = 0;
        QDateTime createdAt;
        QDateTime nextAt;
        QDateTime deliveredAt;
        QDateTime deadAt;
        QString lastError;
    };
    /// A change of the WhatsApp session (online, offline, login_needed, logged_out) for the receiver.
    bool RecordSessionStatus(const QString &status, const QString &reason);
    /// The oldest event due at `now` whose subject has no earlier event still to deliver.
    std::optional<OutboxEvent> NextEvent(const QDateTime &now) const;
    bool MarkEventDelivered(qint64 seq);
    /// A failed delivery: tried again at `nextAt`, or given up (`dead`) and kept visible.
    bool MarkEventFailed(qint64 seq, const QString &error, const QDateTime &nextAt, bool dead);
    /// Events waiting for a retry are due now (a new start tries at once).
    bool RetryWaitingEventsNow();
    /// Dead events are queued again (a fresh age); the number of them.
    int RedeliverDead();
    struct OutboxCounts
    {
        qint64 queued = 0;
        qint64 delivered = 0;
        /// Queued ones that failed at least once.
        qint64 failing = 0;
        qint64 dead = 0;
        std::optional<QDateTime> oldestQueued;
        std::optional<QDateTime> lastDelivered;
        QString lastError;
    };
    OutboxCounts EventCounts() const;
    /// Events created at or after `since`, oldest first, at most `limit`.
    QList<OutboxEvent> Events(const QDateTime &since, int limit) const;
    /// For a console: the dead events, then the latest ones, at most `limit`.
    QList<OutboxEvent> RecentEvents(int limit) const;

private:
    bool addEvent(const QString &kind, const QString &subject, const QString &source, QJsonObject fields,
                  bool ofMessage = true);
    bool addAckEvents(const QString &messageKey);
    bool recordStateEvent(const QString &outgoingId, State state, std::optional<State> previous,
                          const QString &messageKey, const QDateTime &whatsAppAt);
    bool begin();
    bool commit();
    void rollback();
    bool migrate(QSqlQuery &q);
    bool fail(const QSqlQuery &q);
    /// sends.ack from the acks kept for the message id proper.
    /// `known`: the key is a journaled message's.
    bool foldAcks(const QString &messageKey, bool *known = nullptr);

    /// The connection's synchronous level, FULL or NORMAL, set before a write that needs it.
    bool sync(bool full);
    bool m_full = true;
    QString m_connection;
    QString m_path;
    QString m_lastError;
    bool m_open = false;
    bool m_eventsOn = false;
    QStringList m_eventKinds;
    std::optional<qint32> m_entityId;
};
