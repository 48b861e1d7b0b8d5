#pragma once

#include <QDateTime>
#include <QString>

/// Appends one entry to the hourly console log ("ConsoleMessage" + yymmdd_HH + ".log" in
/// GlobalCEFApp's LogConsole folder) while console logging is on. An entry is written with one
/// append and the file is closed again, so a crash loses at most the entry being written, and
/// entries of several threads never mix. Any failure loses the entry silently; never throws.
void AppendConsoleLog(const QString &PText, const QString &PKind = QString());

/// The same at a given local time (tests).
void AppendConsoleLogAt(const QDateTime &now, const QString &PText, const QString &PKind);

/// Whether entries are written now (GlobalCEFApp exists, logging is on and has a folder).
bool ConsoleLogOn();

/// The file an entry written at `now` goes to, or empty while logging is off.
QString ConsoleLogFileName(const QDateTime &now);
