#include "SendJournal.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

const char *const kStates[] = {"listed", "sending", "sent", "reported", "failed", "unknown"};

std::optional<SendJournal::State> stateFromName(const QString &name)
{
    for (int i = 0; i < 6; ++i)
        if (name == QLatin1String(kStates[i]))
            return static_cast<SendJournal::State>(i);
    return std::nullopt;
}

} // namespace

SendJournal::SendJournal() : m_connection("journal-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

SendJournal::~SendJournal()
{
    if (QSqlDatabase::contains(m_connection)) {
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
    };
    for (const char *sql : setup) {
        if (!q.exec(QString::fromLatin1(sql))) {
            m_lastError = q.lastError().text();
            return false;
        }
    }
    q.prepare("DELETE FROM sends WHERE changed_at < ?");
    q.addBindValue(QDateTime::currentDateTimeUtc().addDays(-kKeepDays).toString(Qt::ISODateWithMs));
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    m_open = true;
    return true;
}

bool SendJournal::Record(const QString &outgoingId, State state, const QString &destination, const QString &note)
{
    if (!m_open) {
        m_lastError = QStringLiteral("the send journal is not open");
        return false;
    }
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString column = StateName(state) + "_at";
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare("INSERT INTO sends (outgoing_id, state, destination, note, " + column + ", changed_at)"
              " VALUES (:id, :state, :destination, :note, :now, :now)"
              " ON CONFLICT(outgoing_id) DO UPDATE SET state = :state,"
              " destination = COALESCE(NULLIF(:destination, ''), destination), note = :note, " + column + " = :now,"
              " changed_at = :now");
    q.bindValue(":id", outgoingId);
    q.bindValue(":state", StateName(state));
    q.bindValue(":destination", destination);
    q.bindValue(":note", note);
    q.bindValue(":now", now);
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    return true;
}

std::optional<SendJournal::Entry> SendJournal::Find(const QString &outgoingId) const
{
    if (!m_open)
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare("SELECT state, destination, note FROM sends WHERE outgoing_id = ?");
    q.addBindValue(outgoingId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const auto state = stateFromName(q.value(0).toString());
    if (!state)
        return std::nullopt;
    return Entry {outgoingId, *state, q.value(1).toString(), q.value(2).toString()};
}

QList<SendJournal::Entry> SendJournal::Unfinished() const
{
    QList<Entry> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec("SELECT outgoing_id, state, destination, note FROM sends WHERE state IN ('sending', 'sent')"
                " ORDER BY changed_at"))
        return out;
    while (q.next())
        out << Entry {q.value(0).toString(), *stateFromName(q.value(1).toString()), q.value(2).toString(),
                      q.value(3).toString()};
    return out;
}
