#pragma once

#include <QDateTime>
#include <QString>

/// Keeping the console log private and bounded; the entries themselves are written by AppendConsoleLog.
namespace ConsoleLogUpkeep {

/// Runs of Base64 (also the body of a data URI) longer than `limit` characters become their first
/// characters and "...[n chars]", so a QR image or a file does not fill the log.
QString ShortenLongRuns(const QString &text, int limit = 256);

/// Days a log file is kept: "ConsoleLogDays" of section "Dovrelay" in "Settings.ini", default 14;
/// 0 keeps every file.
int RetentionDays();

/// Deletes the "ConsoleMessage*.log" files of `folder` last written more than `days` days before `now`.
void PurgeOld(const QString &folder, int days, const QDateTime &now);

/// Call before appending: when the hour's file is new to this caller (`lastFile`), it is created
/// readable by the owner only (or narrowed to that) and files past the retention are deleted.
void BeforeAppend(QString &lastFile, const QDateTime &now = QDateTime::currentDateTime());

/// The same with the process-wide last file: what every writer of the browser host calls first.
void BeforeAppend();

} // namespace ConsoleLogUpkeep
