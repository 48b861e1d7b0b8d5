#include "SendJournal.h"

#include "PageSendReport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace {

// The order must match SendJournal::State, because the enum's value is the index here and
// stateFromName casts the index back. The words are also stored in the table and, with "_at"
// added, name its time columns, so renaming one breaks existing journals.
const char *const kStates[] = {"listed", "sending", "sent", "reported", "failed", "unknown"};

std::optional<SendJournal::State> stateFromName(const QString &name)
{
    // The bound is the length of kStates and has to grow with it.
    for (int i = 0; i < 6; ++i)
        if (name == QLatin1String(kStates[i]))
            return static_cast<SendJournal::State>(i);
    return std::nullopt;
}

const char *const kEntryColumns = "outgoing_id, state, destination, note, wa_id, ack, reported_at, changed_at, entity_id";

SendJournal::Entry entryFrom(const QSqlQuery &q, SendJournal::State state)
{
    SendJournal::Entry e;
    e.outgoingId = q.value(0).toString();
    e.state = state;
    e.destination = q.value(2).toString();
    e.note = q.value(3).toString();
    e.messageId = q.value(4).toString();
    if (!q.value(5).isNull())
        e.ack = q.value(5).toInt();
    e.reported = !q.value(6).isNull();
    e.changedAt = QDateTime::fromString(q.value(7).toString(), Qt::ISODateWithMs);
    if (!q.value(8).isNull())
        e.entityId = q.value(8).toInt();
    return e;
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The levels a receiver hears of: the clock and the server's own ack say nothing about the reader.
const char *ackName(int ack)
{
    switch (ack) {
    case -1: return "failed";
    case 2: return "delivered";
    case 3: return "read";
    case 4: return "played";
    default: return nullptr;
    }
}

const char *const kEventColumns =
    "seq, event_id, kind, subject, body, attempts, created_at, next_at, delivered_at, dead_at, last_error";

SendJournal::OutboxEvent eventFrom(const QSqlQuery &q)
{
    SendJournal::OutboxEvent e;
    e.seq = q.value(0).toLongLong();
    e.eventId = q.value(1).toString();
    e.kind = q.value(2).toString();
    e.subject = q.value(3).toString();
    e.body = q.value(4).toString().toUtf8();
    e.attempts = q.value(5).toInt();
    const auto at = [&](int i) {
        return q.value(i).isNull() ? QDateTime() : QDateTime::fromString(q.value(i).toString(), Qt::ISODateWithMs);
    };
    e.createdAt = at(6);
    e.nextAt = at(7);
    e.deliveredAt = at(8);
    e.deadAt = at(9);
    e.lastError = q.value(10).toString();
    return e;
}

} // namespace

bool SendJournal::migrate(QSqlQuery &q)
{
    if (!q.exec(QStringLiteral("PRAGMA table_info(sends)")))
        return fail(q);
    QStringList columns;
    while (q.next())
        columns << q.value(1).toString();
    const auto steps = [&](std::initializer_list<const char *> sqls) {
        for (const char *sql : sqls) {
            if (!q.exec(QString::fromLatin1(sql))) {
                fail(q);
                q.exec(QStringLiteral("ROLLBACK"));
                return false;
            }
        }
        return true;
    };
    // Journals written before WhatsApp's ids were kept lack these columns; they are added in place.
    if (!columns.contains(QLatin1String("wa_id")) &&
        !steps({
            "BEGIN",
            "ALTER TABLE sends ADD COLUMN wa_id TEXT",
            "ALTER TABLE sends ADD COLUMN ack INTEGER",
            "ALTER TABLE sends ADD COLUMN ack_at TEXT",
            // Earlier runs journaled an unknown outcome only once it had been reported.
            "UPDATE sends SET reported_at = COALESCE(reported_at, unknown_at, changed_at) WHERE state = 'unknown'",
            "CREATE INDEX IF NOT EXISTS sends_wa_id ON sends (wa_id)",
            "COMMIT",
        }))
        return false;
    // Rows written before the entity id was kept have none; their events name none.
    if (!columns.contains(QLatin1String("entity_id")) && !steps({"ALTER TABLE sends ADD COLUMN entity_id INTEGER"}))
        return false;
    // Acks are matched by the message id proper; journals written before keep theirs in wa_id only.
    if (columns.contains(QLatin1String("wa_key")))
        return true;
    if (!steps({"BEGIN", "ALTER TABLE sends ADD COLUMN wa_key TEXT"}))
        return false;
    if (!q.exec(QStringLiteral("SELECT outgoing_id, wa_id FROM sends WHERE wa_id IS NOT NULL"))) {
        fail(q);
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    QList<QPair<QString, QString>> keys;
    while (q.next())
        keys << qMakePair(q.value(0).toString(), PageSendReport::MessageKeyOf(q.value(1).toString()));
    for (const auto &k : std::as_const(keys)) {
        q.prepare(QStringLiteral("UPDATE sends SET wa_key = NULLIF(?, '') WHERE outgoing_id = ?"));
        q.addBindValue(k.second);
        q.addBindValue(k.first);
        if (!q.exec()) {
            fail(q);
            q.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    return steps({"CREATE INDEX IF NOT EXISTS sends_wa_key ON sends (wa_key)", "COMMIT"});
}

bool SendJournal::fail(const QSqlQuery &q)
{
    m_lastError = q.lastError().text();
    return false;
}

// Qt registers connections by name for the whole process; a fresh UUID keeps two journals from
// sharing one.
SendJournal::SendJournal() : m_connection("journal-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

SendJournal::~SendJournal()
{
    if (QSqlDatabase::contains(m_connection)) {
        // The handle is a temporary that ends with this statement; removeDatabase expects no copy
        // of it to be alive.
        QSqlDatabase::database(m_connection).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString SendJournal::StateName(State state)
{
    return QString::fromLatin1(kStates[static_cast<int>(state)]);
}

bool SendJournal::Open(const QString &path)
{
    m_path = path;
    m_open = false;
    m_full = true;
    QSqlDatabase db = QSqlDatabase::contains(m_connection) ? QSqlDatabase::database(m_connection, false)
                                                           : QSqlDatabase::addDatabase("QSQLITE", m_connection);
    if (!db.isValid()) {
        m_lastError = QStringLiteral("the SQLite driver of Qt is missing");
        return false;
    }
    db.setDatabaseName(path);
    if (!db.open()) {
        m_lastError = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    const char *setup[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=FULL",
        "CREATE TABLE IF NOT EXISTS sends ("
        " outgoing_id TEXT PRIMARY KEY, state TEXT NOT NULL, destination TEXT, note TEXT,"
        " listed_at TEXT, sending_at TEXT, sent_at TEXT, reported_at TEXT, failed_at TEXT, unknown_at TEXT,"
        " changed_at TEXT NOT NULL)",
        // Every level of every reader once; kept also before its message's id is known.
        "CREATE TABLE IF NOT EXISTS acks (wa_key TEXT NOT NULL, reader TEXT NOT NULL, ack INTEGER NOT NULL,"
        " at TEXT NOT NULL, PRIMARY KEY (wa_key, reader, ack))",
        // The receiver's outbox; `source` keeps an ack's event single however often the ack is seen.
        "CREATE TABLE IF NOT EXISTS events (seq INTEGER PRIMARY KEY AUTOINCREMENT, event_id TEXT NOT NULL UNIQUE,"
        " kind TEXT NOT NULL, subject TEXT NOT NULL, source TEXT UNIQUE, body TEXT NOT NULL,"
        " attempts INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, next_at TEXT NOT NULL,"
        " delivered_at TEXT, dead_at TEXT, last_error TEXT)",
        // The customers' messages seen, once each (their texts go to the receiver only, in the outbox).
        "CREATE TABLE IF NOT EXISTS incoming (wa_id TEXT PRIMARY KEY, wa_key TEXT NOT NULL, sender TEXT NOT NULL,"
        " type TEXT NOT NULL, wa_at TEXT, quoted_key TEXT, outgoing_id TEXT, at TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS events_pending ON events (subject, seq) WHERE delivered_at IS NULL AND dead_at IS NULL",
    };
    for (const char *sql : setup) {
        if (!q.exec(QString::fromLatin1(sql))) {
            m_lastError = q.lastError().text();
            return false;
        }
    }
    if (!migrate(q))
        return false;
    const QString cutoff = QDateTime::currentDateTimeUtc().addDays(-kKeepDays).toString(Qt::ISODateWithMs);
    q.prepare("DELETE FROM sends WHERE changed_at < ?");
    q.addBindValue(cutoff);
    if (!q.exec())
        return fail(q);
    q.prepare("DELETE FROM acks WHERE at < ?");
    q.addBindValue(cutoff);
    if (!q.exec())
        return fail(q);
    q.prepare("DELETE FROM incoming WHERE at < ?");
    q.addBindValue(cutoff);
    if (!q.exec())
        return fail(q);
    // Undelivered events stay until delivered or given up, whatever their age.
    q.prepare("DELETE FROM events WHERE (delivered_at IS NOT NULL OR dead_at IS NOT NULL) AND created_at < ?");
    q.addBindValue(cutoff);
    if (!q.exec())
        return fail(q);
    m_open = true;
    return true;
}

bool SendJournal::sync(bool full)
{
    if (m_full == full)
        return true;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(full ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        m_lastError = q.lastError().text();
        return false;
    }
    m_full = full;
    return true;
}

bool SendJournal::Record(const QString &outgoingId, State state, const QString &destination, const QString &note,
                         const QString &messageId, const QDateTime &whatsAppAt)
{
    if (!m_open) {
        m_lastError = QStringLiteral("the send journal is not open");
        return false;
    }
    if (!sync(state != State::Listed && state != State::Reported))
        return false;
    if (!begin())
        return false;
    const QString now = nowText();
    const QString column = StateName(state) + "_at";
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    std::optional<State> previous;
    q.prepare("SELECT state FROM sends WHERE outgoing_id = ?");
    q.addBindValue(outgoingId);
    if (!q.exec()) {
        fail(q);
        rollback();
        return false;
    }
    if (q.next())
        previous = stateFromName(q.value(0).toString());
    // A new unknown outcome is not reported yet (a row may carry an earlier report of the message).
    const QString reported = state == State::Unknown ? QStringLiteral(" reported_at = NULL,") : QString();
    q.prepare("INSERT INTO sends (outgoing_id, state, destination, note, wa_id, wa_key, entity_id, " + column +
              ", changed_at) VALUES (:id, :state, :destination, :note, NULLIF(:wa, ''), NULLIF(:key, ''), :entity, :now, :now)"
              " ON CONFLICT(outgoing_id) DO UPDATE SET state = :state,"
              " destination = COALESCE(NULLIF(:destination, ''), destination), note = :note,"
              " wa_id = COALESCE(NULLIF(:wa, ''), wa_id), wa_key = COALESCE(NULLIF(:key, ''), wa_key),"
              // The entity id the message goes out under; rows of older journals keep none.
              " entity_id = CASE WHEN :state = 'sending' THEN COALESCE(:entity, entity_id) ELSE entity_id END," +
              reported + " " + column + " = :now, changed_at = :now");
    q.bindValue(":id", outgoingId);
    q.bindValue(":state", StateName(state));
    q.bindValue(":destination", destination);
    q.bindValue(":note", note);
    q.bindValue(":wa", messageId);
    const QString key = PageSendReport::MessageKeyOf(messageId);
    q.bindValue(":key", key);
    q.bindValue(":entity", m_entityId ? QVariant(*m_entityId) : QVariant(QMetaType(QMetaType::Int)));
    q.bindValue(":now", now);
    if (!q.exec()) {
        fail(q);
        rollback();
        return false;
    }
    // Acks that came before the message's id was known.
    if (!key.isEmpty() && !foldAcks(key)) {
        rollback();
        return false;
    }
    if (m_eventsOn && !recordStateEvent(outgoingId, state, previous, key, whatsAppAt)) {
        rollback();
        return false;
    }
    return commit();
}

bool SendJournal::recordStateEvent(const QString &outgoingId, State state, std::optional<State> previous,
                                   const QString &messageKey, const QDateTime &whatsAppAt)
{
    const auto was = [&](std::initializer_list<State> states) {
        return previous && std::find(states.begin(), states.end(), *previous) != states.end();
    };
    QString kind;
    // Reported straight from Unknown: WhatsApp's late answer said sent.
    if ((state == State::Sent || state == State::Reported) && !was({State::Sent, State::Reported}))
        kind = QStringLiteral("message.sent");
    else if (state == State::Failed && !was({State::Failed}))
        kind = QStringLiteral("message.failed");
    else if (state == State::Unknown && !was({State::Unknown}))
        kind = QStringLiteral("message.unknown");
    if (!kind.isEmpty()) {
        const auto entry = Find(outgoingId);
        if (!entry)
            return false;
        QJsonObject fields;
        fields.insert("destination", entry->destination);
        if (entry->entityId)
            fields.insert("entityId", *entry->entityId);
        if (whatsAppAt.isValid())
            fields.insert("at", whatsAppAt.toUTC().toString(Qt::ISODateWithMs));
        if (!entry->messageId.isEmpty())
            fields.insert("messageId", entry->messageId);
        if (kind != QLatin1String("message.sent") && !entry->note.isEmpty())
            fields.insert("reason", entry->note);
        if (!addEvent(kind, outgoingId, QString(), fields))
            return false;
    }
    return messageKey.isEmpty() || addAckEvents(messageKey);
}

bool SendJournal::addEvent(const QString &kind, const QString &subject, const QString &source, QJsonObject fields,
                           bool ofMessage)
{
    if (!m_eventKinds.isEmpty() && !m_eventKinds.contains(kind, Qt::CaseInsensitive))
        return true;
    const QString eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString now = nowText();
    fields.insert("eventId", eventId);
    fields.insert("kind", kind);
    fields.insert("seenAt", now);
    if (ofMessage)
        fields.insert("outgoingId", subject);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare("INSERT OR IGNORE INTO events (event_id, kind, subject, source, body, created_at, next_at)"
              " VALUES (?, ?, ?, NULLIF(?, ''), ?, ?, ?)");
    q.addBindValue(eventId);
    q.addBindValue(kind);
    q.addBindValue(subject);
    q.addBindValue(source);
    q.addBindValue(QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
    q.addBindValue(now);
    q.addBindValue(now);
    return q.exec() || fail(q);
}

bool SendJournal::addAckEvents(const QString &messageKey)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare("SELECT s.outgoing_id, s.wa_id, a.reader, a.ack, s.entity_id FROM acks a JOIN sends s ON s.wa_key = a.wa_key"
              " WHERE a.wa_key = ? ORDER BY a.at, a.rowid");
    q.addBindValue(messageKey);
    if (!q.exec())
        return fail(q);
    struct Row { QString id, waId, reader; int ack; QVariant entity; };
    QList<Row> rows;
    while (q.next())
        rows << Row {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(), q.value(4)};
    for (const Row &r : std::as_const(rows)) {
        const char *name = ackName(r.ack);
        if (!name)
            continue;
        QJsonObject fields;
        fields.insert("messageId", r.waId);
        fields.insert("ack", QLatin1String(name));
        if (!r.entity.isNull())
            fields.insert("entityId", r.entity.toInt());
        if (!r.reader.isEmpty())
            fields.insert("reader", r.reader);
        const QString source = QStringLiteral("ack:%1:%2:%3").arg(messageKey, r.reader).arg(r.ack);
        if (!addEvent(QStringLiteral("message.ack"), r.id, source, fields))
            return false;
    }
    return true;
}

bool SendJournal::begin()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.transaction())
        return true;
    m_lastError = db.lastError().text();
    return false;
}

bool SendJournal::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.commit())
        return true;
    m_lastError = db.lastError().text();
    db.rollback();
    return false;
}

void SendJournal::rollback()
{
    QSqlDatabase::database(m_connection, false).rollback();
}

bool SendJournal::foldAcks(const QString &messageKey, bool *known)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The furthest level any reader reached; an error only when nothing further came.
    q.prepare("UPDATE sends SET (ack, ack_at) = (SELECT CASE WHEN MIN(ack) = -1 AND MAX(ack) < 2 THEN -1 ELSE MAX(ack) END,"
              " MAX(at) FROM acks WHERE wa_key = :key) WHERE wa_key = :key AND EXISTS (SELECT 1 FROM acks WHERE wa_key = :key)");
    q.bindValue(":key", messageKey);
    if (!q.exec())
        return fail(q);
    // The acks just kept make a journaled message's row change: the row is that message.
    if (known)
        *known = q.numRowsAffected() > 0;
    return true;
}

// Leaves the state as it is. That takes an unknown outcome out of Unfinished, but a "sent" row
// leaves it only when Record changes its state. True means the statement ran, even if no row has
// the id.
bool SendJournal::MarkReported(const QString &outgoingId)
{
    if (!m_open) {
        m_lastError = QStringLiteral("the send journal is not open");
        return false;
    }
    if (!sync(false))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare("UPDATE sends SET reported_at = ? WHERE outgoing_id = ?");
    q.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    q.addBindValue(outgoingId);
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    return true;
}

bool SendJournal::RecordAck(const QString &messageKey, const QString &reader, int ack)
{
    if (!m_open) {
        m_lastError = QStringLiteral("the send journal is not open");
        return false;
    }
    if (messageKey.isEmpty())
        return false;
    if (!sync(false))
        return false;
    if (!begin())
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare("INSERT OR IGNORE INTO acks (wa_key, reader, ack, at) VALUES (?, COALESCE(?, ''), ?, ?)");
    q.addBindValue(messageKey);
    q.addBindValue(reader);
    q.addBindValue(ack);
    q.addBindValue(nowText());
    if (!q.exec()) {
        fail(q);
        rollback();
        return false;
    }
    if (q.numRowsAffected() <= 0) {
        rollback();
        return false;
    }
    bool known = false;
    if (!foldAcks(messageKey, &known)) {
        rollback();
        return false;
    }
    // An ack of a message not journaled yet gets its event when the message's id is journaled.
    if (known && m_eventsOn && !addAckEvents(messageKey)) {
        rollback();
        return false;
    }
    return commit() && known;
}

QList<SendJournal::AckRecord> SendJournal::Acks(const QString &outgoingId) const
{
    QList<AckRecord> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare("SELECT a.reader, a.ack, a.at FROM acks a JOIN sends s ON s.wa_key = a.wa_key"
              " WHERE s.outgoing_id = ? ORDER BY a.at, a.rowid");
    q.addBindValue(outgoingId);
    if (!q.exec())
        return out;
    while (q.next())
        out << AckRecord {q.value(0).toString(), q.value(1).toInt(),
                          QDateTime::fromString(q.value(2).toString(), Qt::ISODateWithMs)};
    return out;
}

bool SendJournal::RecordLateResult(const QString &outgoingId, bool sent, const QString &messageId,
                                   const QString &note)
{
    const auto entry = Find(outgoingId);
    if (!entry || entry->state != State::Unknown)
        return false;
    if (!sent)
        return Record(outgoingId, State::Failed, QString(), note);
    // Told "unknown" already: not reported again. Not told yet: a restart reports it as sent.
    return Record(outgoingId, entry->reported ? State::Reported : State::Sent, QString(), note, messageId);
}

// An empty answer covers a closed journal, a failed query, a missing row and an unrecognised state
// name alike.
std::optional<SendJournal::Entry> SendJournal::Find(const QString &outgoingId) const
{
    if (!m_open)
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM sends WHERE outgoing_id = ?").arg(QLatin1String(kEntryColumns)));
    q.addBindValue(outgoingId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const auto state = stateFromName(q.value(1).toString());
    if (!state)
        return std::nullopt;
    return entryFrom(q, *state);
}

// Oldest change first: sends that began without a recorded outcome, sent messages not yet recorded
// as reported, and unknown outcomes without a report.
QList<SendJournal::Entry> SendJournal::Unfinished() const
{
    QList<Entry> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT %1 FROM sends WHERE state IN ('sending', 'sent')"
                               " OR (state = 'unknown' AND reported_at IS NULL) ORDER BY changed_at")
                    .arg(QLatin1String(kEntryColumns))))
        return out;
    // Dereferencing without a check holds only because the WHERE clause admits three names that
    // are all in kStates.
    while (q.next())
        out << entryFrom(q, *stateFromName(q.value(1).toString()));
    return out;
}

QList<SendJournal::Entry> SendJournal::Recent(const QString &search, int limit, int offset, int *total) const
{
    QList<Entry> out;
    if (total)
        *total = 0;
    if (!m_open || limit <= 0)
        return out;
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // instr, not LIKE: "%" and "_" in a search are plain characters.
    const bool filtered = !search.isEmpty();
    const QString where = filtered ? QStringLiteral(" WHERE instr(outgoing_id, ?) > 0 OR instr(wa_id, ?) > 0 OR "
                                                    "instr(destination, ?) > 0")
                                   : QString();
    const auto bindSearch = [&](QSqlQuery &q) {
        if (filtered)
            for (int i = 0; i < 3; ++i)
                q.addBindValue(search);
    };
    if (total) {
        QSqlQuery count(db);
        count.prepare(QStringLiteral("SELECT count(*) FROM sends") + where);
        bindSearch(count);
        if (count.exec() && count.next())
            *total = count.value(0).toInt();
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM sends%2 ORDER BY changed_at DESC, rowid DESC LIMIT ? OFFSET ?")
                  .arg(QLatin1String(kEntryColumns), where));
    bindSearch(q);
    q.addBindValue(limit);
    q.addBindValue(qMax(0, offset));
    if (!q.exec())
        return out;
    while (q.next())
        if (const auto state = stateFromName(q.value(1).toString()))
            out << entryFrom(q, *state);
    return out;
}

bool SendJournal::RecordSessionStatus(const QString &status, const QString &reason)
{
    if (!m_open || !m_eventsOn) {
        m_lastError = QStringLiteral("the send journal is not open");
        return false;
    }
    if (!sync(false))
        return false;
    QJsonObject fields {{"status", status}};
    if (!reason.isEmpty())
        fields.insert("reason", reason);
    // Its own subject: session events keep their order without waiting behind any message's.
    return addEvent(QStringLiteral("session.status"), QStringLiteral("session"), QString(), fields, false);
}

void SendJournal::SetEvents(bool on, const QStringList &kinds)
{
    m_eventsOn = on;
    m_eventKinds.clear();
    for (const QString &k : kinds)
        if (!k.trimmed().isEmpty())
            m_eventKinds << k.trimmed();
}

std::optional<SendJournal::OutboxEvent> SendJournal::NextEvent(const QDateTime &now) const
{
    if (!m_open)
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM events e WHERE delivered_at IS NULL AND dead_at IS NULL AND next_at <= ?"
                             " AND NOT EXISTS (SELECT 1 FROM events o WHERE o.subject = e.subject AND o.seq < e.seq"
                             " AND o.delivered_at IS NULL AND o.dead_at IS NULL) ORDER BY seq LIMIT 1")
                  .arg(QLatin1String(kEventColumns)));
    q.addBindValue(now.toUTC().toString(Qt::ISODateWithMs));
    if (!q.exec() || !q.next())
        return std::nullopt;
    return eventFrom(q);
}

bool SendJournal::MarkEventDelivered(qint64 seq)
{
    if (!m_open || !sync(false))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare("UPDATE events SET delivered_at = ?, attempts = attempts + 1 WHERE seq = ?");
    q.addBindValue(nowText());
    q.addBindValue(seq);
    return q.exec() || fail(q);
}

bool SendJournal::MarkEventFailed(qint64 seq, const QString &error, const QDateTime &nextAt, bool dead)
{
    if (!m_open || !sync(false))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare("UPDATE events SET attempts = attempts + 1, last_error = ?, next_at = ?, dead_at = ? WHERE seq = ?");
    q.addBindValue(error);
    q.addBindValue(nextAt.toUTC().toString(Qt::ISODateWithMs));
    q.addBindValue(dead ? QVariant(nowText()) : QVariant(QMetaType(QMetaType::QString)));
    q.addBindValue(seq);
    return q.exec() || fail(q);
}

bool SendJournal::RetryWaitingEventsNow()
{
    if (!m_open || !sync(false))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    const QString now = nowText();
    q.prepare("UPDATE events SET next_at = ? WHERE delivered_at IS NULL AND dead_at IS NULL AND next_at > ?");
    q.addBindValue(now);
    q.addBindValue(now);
    return q.exec() || fail(q);
}

int SendJournal::RedeliverDead()
{
    if (!m_open || !sync(false))
        return 0;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    const QString now = nowText();
    q.prepare("UPDATE events SET dead_at = NULL, attempts = 0, created_at = ?, next_at = ? WHERE dead_at IS NOT NULL");
    q.addBindValue(now);
    q.addBindValue(now);
    if (!q.exec()) {
        fail(q);
        return 0;
    }
    return q.numRowsAffected();
}

SendJournal::OutboxCounts SendJournal::EventCounts() const
{
    OutboxCounts c;
    if (!m_open)
        return c;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(QStringLiteral(
            "SELECT COALESCE(SUM(delivered_at IS NULL AND dead_at IS NULL), 0), COALESCE(SUM(delivered_at IS NOT NULL), 0),"
            " COALESCE(SUM(delivered_at IS NULL AND dead_at IS NULL AND attempts > 0), 0), COALESCE(SUM(dead_at IS NOT NULL), 0),"
            " MIN(CASE WHEN delivered_at IS NULL AND dead_at IS NULL THEN created_at END), MAX(delivered_at) FROM events")) &&
        q.next()) {
        c.queued = q.value(0).toLongLong();
        c.delivered = q.value(1).toLongLong();
        c.failing = q.value(2).toLongLong();
        c.dead = q.value(3).toLongLong();
        if (!q.value(4).isNull())
            c.oldestQueued = QDateTime::fromString(q.value(4).toString(), Qt::ISODateWithMs);
        if (!q.value(5).isNull())
            c.lastDelivered = QDateTime::fromString(q.value(5).toString(), Qt::ISODateWithMs);
    }
    if (q.exec(QStringLiteral("SELECT last_error FROM events WHERE last_error IS NOT NULL AND delivered_at IS NULL"
                              " ORDER BY next_at DESC LIMIT 1")) &&
        q.next())
        c.lastError = q.value(0).toString();
    return c;
}

QList<SendJournal::OutboxEvent> SendJournal::Events(const QDateTime &since, int limit) const
{
    QList<OutboxEvent> out;
    if (!m_open || limit <= 0)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM events WHERE created_at >= ? ORDER BY seq LIMIT ?")
                  .arg(QLatin1String(kEventColumns)));
    q.addBindValue(since.toUTC().toString(Qt::ISODateWithMs));
    q.addBindValue(limit);
    if (!q.exec())
        return out;
    while (q.next())
        out << eventFrom(q);
    return out;
}

QList<SendJournal::OutboxEvent> SendJournal::RecentEvents(int limit) const
{
    QList<OutboxEvent> out;
    if (!m_open || limit <= 0)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM events ORDER BY dead_at IS NULL, seq DESC LIMIT ?").arg(QLatin1String(kEventColumns)));
    q.addBindValue(limit);
    if (!q.exec())
        return out;
    while (q.next())
        out << eventFrom(q);
    return out;
}

void SendJournal::SetEntityId(std::optional<qint32> entityId)
{
    m_entityId = entityId;
}

std::optional<QString> SendJournal::RecordIncoming(const PageSendReport::Incoming &in)
{
    if (!m_open) {
        m_lastError = QStringLiteral("the send journal is not open");
        return std::nullopt;
    }
    if (!sync(false) || !begin())
        return std::nullopt;
    const auto abandon = [&](const QSqlQuery &q) {
        fail(q);
        rollback();
        return std::nullopt;
    };
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The quoted message is ours when the journal has sent it.
    QString outgoingId, quotedId = in.quotedId.startsWith(QLatin1String("true_")) ? in.quotedId : QString();
    QVariant entity;
    if (!in.quotedKey.isEmpty()) {
        q.prepare("SELECT outgoing_id, wa_id, entity_id FROM sends WHERE wa_key = ? ORDER BY changed_at DESC LIMIT 1");
        q.addBindValue(in.quotedKey);
        if (!q.exec())
            return abandon(q);
        if (q.next()) {
            outgoingId = q.value(0).toString();
            if (!q.value(1).toString().isEmpty())
                quotedId = q.value(1).toString();
            entity = q.value(2);
        }
    }
    const QString waAt = in.at.isValid() ? in.at.toUTC().toString(Qt::ISODateWithMs) : QString();
    q.prepare("INSERT OR IGNORE INTO incoming (wa_id, wa_key, sender, type, wa_at, quoted_key, outgoing_id, at)"
              " VALUES (?, ?, ?, ?, NULLIF(?, ''), NULLIF(?, ''), NULLIF(?, ''), ?)");
    for (const QString &v : {in.messageId, in.key, in.from, in.type, waAt, in.quotedKey, outgoingId, nowText()})
        q.addBindValue(v);
    if (!q.exec())
        return abandon(q);
    // Seen before (a second report of the same message): nothing new.
    if (q.numRowsAffected() <= 0) {
        rollback();
        return std::nullopt;
    }
    if (m_eventsOn) {
        QJsonObject fields {{"messageId", in.messageId}, {"from", in.from},
                            {"type", in.type == QLatin1String("chat") ? QStringLiteral("text") : in.type}};
        if (!in.text.isEmpty())
            fields.insert("text", in.text);
        if (!waAt.isEmpty())
            fields.insert("at", waAt);
        if (!quotedId.isEmpty())
            fields.insert("quotedMessageId", quotedId);
        if (!entity.isNull())
            fields.insert("entityId", entity.toInt());
        // A reply to one of ours follows that message's events; other messages keep the order of
        // their sender.
        const bool ofMessage = !outgoingId.isEmpty();
        if (!addEvent(QStringLiteral("message.incoming"), ofMessage ? outgoingId : QStringLiteral("in:") + in.from,
                      QStringLiteral("in:") + in.messageId, fields, ofMessage)) {
            rollback();
            return std::nullopt;
        }
    }
    if (!commit())
        return std::nullopt;
    return outgoingId;
}
