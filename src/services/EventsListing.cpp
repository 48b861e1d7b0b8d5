#include "EventsListing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <ostream>

int ListEvents(const std::string &journalFile, const std::string &since, std::ostream &out, std::ostream &err)
{
    const QString path = QString::fromStdString(journalFile);
    if (!QFileInfo(path).isFile()) {
        err << "no send journal at " << journalFile << '\n';
        return 1;
    }
    QDateTime from = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    if (!since.empty()) {
        from = QDateTime::fromString(QString::fromStdString(since), Qt::ISODateWithMs);
        if (!from.isValid()) {
            err << "--since needs a time such as 2027-01-03T08:00:00Z, not \"" << since << "\"\n";
            return 1;
        }
        // A time that names no zone is read as UTC, the journal's own.
        if (from.timeSpec() == Qt::LocalTime)
            from.setTimeSpec(Qt::UTC);
    }
    int code = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "events-listing");
        db.setDatabaseName(path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        QSqlQuery q(db);
        if (!db.open() ||
            !q.prepare("SELECT seq, event_id, kind, subject, attempts, created_at, delivered_at, dead_at, last_error, body"
                       " FROM events WHERE created_at >= ? ORDER BY seq")) {
            err << "cannot read the events of " << journalFile << ": "
                << (db.isOpen() ? q.lastError() : db.lastError()).text().toStdString() << '\n';
            code = 1;
        } else {
            q.addBindValue(from.toUTC().toString(Qt::ISODateWithMs));
            if (!q.exec()) {
                err << "cannot read the events of " << journalFile << ": " << q.lastError().text().toStdString() << '\n';
                code = 1;
            }
            while (code == 0 && q.next()) {
                const QString state = !q.value(6).isNull() ? "delivered" : !q.value(7).isNull() ? "dead" : "queued";
                QJsonObject line {{"seq", q.value(0).toLongLong()}, {"eventId", q.value(1).toString()},
                                  {"kind", q.value(2).toString()},  {"outgoingId", q.value(3).toString()},
                                  {"state", state},                 {"attempts", q.value(4).toInt()},
                                  {"createdAt", q.value(5).toString()}};
                if (!q.value(6).isNull())
                    line.insert("deliveredAt", q.value(6).toString());
                if (!q.value(8).isNull())
                    line.insert("lastError", q.value(8).toString());
                line.insert("event", QJsonDocument::fromJson(q.value(9).toString().toUtf8()).object());
                out << QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() << '\n';
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("events-listing");
    return code;
}
