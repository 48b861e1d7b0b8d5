#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

/// The sender as the web console sees it: a snapshot of its state when the console asks.
struct ConsoleStatus
{
    bool online = false;
    /// The connection text of the main window ("ONLINE", "OFFLINE", "Closing...").
    QString connection;
    QString account;
    /// The browser engine ("embedded", "chromium").
    QString engine;
    QString programVersion;
    QString bridgeVersion;
    qint64 uptimeSeconds = 0;
    QString lastError;
    /// Seconds left of the pause between two messages; nullopt when no pause runs.
    std::optional<int> pauseRemainingSeconds;
    /// Sending held by the operator (pause / resume).
    bool sendingPaused = false;
    /// A login is needed: the QR code is to be scanned.
    bool loginNeeded = false;
    /// Whether messages can go out now, and in one line what the sender does or why nothing is sent.
    bool sendingActive = false;
    QString sendingText;
    /// An unattended run (-autosend): a logout ends it.
    bool unattended = false;
};

/// One row of the current message list.
struct ConsoleRow
{
    QString outgoingId;
    QString destination;
    QString text;
    /// The row's status text ("Not Send", "Send", an error text).
    QString state;
};

/// One message of the send journal.
struct ConsoleJournalEntry
{
    QString outgoingId;
    /// listed, sending, sent, reported, failed, unknown
    QString state;
    QString destination;
    QString note;
    /// WhatsApp's id of the sent message and its latest acknowledgement, once known.
    QString messageId;
    std::optional<int> ack;
    QDateTime changedAt;
};

struct ConsoleJournalQuery
{
    /// Only messages whose id, WhatsApp id or destination contains this text; empty: all.
    QString search;
    int limit = 100;
    /// Entries to skip, latest first (paging).
    int offset = 0;
};

struct ConsoleJournalPage
{
    QList<ConsoleJournalEntry> entries;
    /// Entries that match in all.
    int total = 0;
};

/// What GET /metrics reports.
struct ConsoleCounters
{
    quint64 listed = 0;
    quint64 sent = 0;
    quint64 failed = 0;
    quint64 unknown = 0;
    quint64 reportsFailed = 0;
    /// Page recoveries by cause (renderer gone, heartbeat missed, ...).
    QMap<QString, quint64> recoveries;
    quint64 queueLength = 0;
    bool sendingPaused = false;
    std::optional<int> pauseRemainingSeconds;
    /// Resident memory of the page's renderer; nullopt when not known.
    std::optional<qint64> rendererMemoryBytes;
    /// nullopt before the first send of this run.
    std::optional<qint64> secondsSinceLastSend;
    bool online = false;
    /// The business's receiver of events; all zero and left out when events are off.
    bool eventsOn = false;
    quint64 eventsQueued = 0;
    quint64 eventsDelivered = 0;
    quint64 eventsFailing = 0;
    quint64 eventsDead = 0;
    std::optional<qint64> oldestQueuedEventSeconds;
};

struct ConsoleHealth
{
    /// Logged in and able to send.
    bool ok = false;
    /// Why not (or what is fine), one line.
    QString reason;
};

enum class ConsoleAction
{
    Logout,
    ReloadQueue,
    Pause,
    Resume,
    /// The events given up are queued for the receiver again.
    RedeliverEvents
};

/// One event of the outbox for the business's receiver.
struct ConsoleEvent
{
    QString eventId;
    QString kind;
    QString outgoingId;
    /// queued, delivered, dead
    QString state;
    int attempts = 0;
    QDateTime createdAt;
    QString lastError;
};

/// The events page: the outbox's state, its latest events and every dead one.
struct ConsoleEvents
{
    bool on = false;
    QString url;
    quint64 queued = 0;
    quint64 delivered = 0;
    quint64 dead = 0;
    std::optional<QDateTime> lastDelivered;
    QString lastError;
    QList<ConsoleEvent> events;
};

struct ConsoleActionResult
{
    bool done = false;
    /// Shown to the operator: what happened, or why it did not.
    QString message;
};

/// What the web console reads and asks of the sender. Called on the main thread only, from the event
/// loop; an answer must not wait on the page or the service.
class ConsoleDataSource
{
public:
    virtual ~ConsoleDataSource() = default;

    virtual ConsoleStatus status() const = 0;
    /// The login QR code while a login is needed; a null image otherwise.
    virtual QImage qrCode() const = 0;
    virtual QList<ConsoleRow> rows() const = 0;
    /// Latest change first.
    virtual ConsoleJournalPage journal(const ConsoleJournalQuery &query) const = 0;
    virtual ConsoleCounters counters() const = 0;
    virtual ConsoleHealth health() const = 0;
    virtual ConsoleActionResult perform(ConsoleAction action) = 0;
    /// Off unless the sender posts events.
    virtual ConsoleEvents events() const { return {}; }
};
