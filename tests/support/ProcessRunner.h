#pragma once

#include "WaitUntil.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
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

/// The browser engine the run is for: DOVRELAY_TEST_ENGINE ("embedded" when unset; "chromium": the
/// system's full Chromium headless; "headless-shell": that engine's default, its headless shell).
QString testEngine();
/// The [Dovrelay] settings, key and value, that pick that engine (none for embedded).
QList<QPair<QString, QString>> engineSettings();
/// The same as "Settings.ini" lines (CRLF ended; empty for embedded).
QString engineSettingLines();
/// The engine runs a browser of its own beside the program.
bool separateBrowser();
/// The processes below `root` (children, theirs, ...), from one pass over /proc. A headless shell's
/// helpers do not name the profile on their command lines: their tree finds them.
QList<long> processTree(long root);
/// Processes still running whose command line holds `needle` (a test's own program folder).
QList<long> processesMentioning(const QString &needle);

using ::waitUntil;

/// The "Settings.ini" of a quick test run: the web client page at `pageUrl` and the pause
/// `delaySeconds`, plus the lines that pick the test's browser engine (CRLF ended).
QString quickSettings(const QString &pageUrl, int delaySeconds = 0);

/// A program folder for one run: a copy of the built program (named `name`, default "Dovrelay"), the
/// bridge script `bridgeScript` copied in as "js.abr", and `settings` as "Settings.ini". Answers the
/// copy's path, empty when a file could not be written.
QString prepareProgramFolder(const QString &folder, const QString &bridgeScript, const QString &settings,
                             const QString &name = QString());

/// An unattended run's command line against the business simulator at `serviceUrl` with its demo account;
/// `switchName` is the spelling of "-autosend" the run uses (any letter case is accepted).
QStringList unattendedArguments(const QString &serviceUrl, const QString &switchName = QStringLiteral("-AUTOSEND"));

struct ProgramExit
{
    bool ended = false; ///< by itself, within the time given
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QByteArray output; ///< stdout and stderr
};
/// Runs `exe` with `arguments` (its key file "secret.key" in `keyFolder`) until it ends, killed after `ms`.
ProgramExit runToEnd(const QString &exe, const QStringList &arguments, const QString &keyFolder, int ms);

/// The JSON objects of a record file written one per line (the simulators' records); blank lines skipped.
QList<QJsonObject> jsonLines(const QByteArray &bytes);

} // namespace ProcessRunner
