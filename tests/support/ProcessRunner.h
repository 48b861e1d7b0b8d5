#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

/// Helpers for tests that run real processes (the program, the simulators).
namespace ProcessRunner {

/// Folder of the build tree (set by CTest), for finding built executables.
QString binaryDir();

/// Copies a built executable into `dir` (the program works next to its executable) and answers the copy.
QString copyExecutable(const QString &builtPath, const QString &dir, const QString &name = QString());

/// Environment for a child process: offscreen platform, and the sandbox off only when running as root.
QProcessEnvironment childEnvironment();

/// A copy of /bin/sleep under another name, for processes that look like a leftover program.
QString sleeperNamed(const QString &dir, const QString &name);

/// Starts `program 120` through a shell that exits at once, so the process is no descendant of this
/// one; returns once it runs under its own name.
long startDetachedSleeper(const QString &program);

bool processAlive(long pid);

/// The browser engine the run is for: DOVRELAY_TEST_ENGINE ("embedded" when unset).
QString testEngine();
/// The "Settings.ini" lines of section [Dovrelay] that pick that engine (CRLF ended; empty for embedded).
QString engineSettingLines();
/// Processes still running whose command line holds `needle` (a test's own program folder).
QList<long> processesMentioning(const QString &needle);

/// Waits until `predicate` holds or `timeoutMs` passes, processing events meanwhile.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs);

/// The JSON objects of a record file written one per line (the simulators' records); blank lines skipped.
QList<QJsonObject> jsonLines(const QByteArray &bytes);

} // namespace ProcessRunner
