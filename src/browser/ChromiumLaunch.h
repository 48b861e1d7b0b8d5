#pragma once

#include "BrowserNetwork.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

/// The system's Chromium as a process: which binary runs, with which switches, on which profile, and
/// what of its processes the engine watches (the zygotes its renderers come from, the page's renderer).
class ChromiumLaunch
{
public:
    struct Options
    {
        QString executable;  // empty: searched on PATH
        QString profileDir;  // the browser's own profile (the login survives restarts)
        bool headless = true;
        QString headlessShell; // started for `headless` when `executable` is empty; empty: the full browser
        QString userAgent;   // empty: the browser's own, without its headless token
        // How long a new browser may take to answer before it counts as unusable.
        int startAnswerMs = 14000;
        BrowserNetwork network; // the network settings at creation; UpdatePreferences brings new ones
    };

    /// The executable to start: `configured` when set, else the first of the usual names on PATH.
    /// Empty (and `error`) when none is found.
    static QString FindExecutable(const QString &configured, QString *error);
    /// The browser binary to start for `options`: the headless shell when asked for and found, else
    /// FindExecutable's; a distribution's launcher script gives way to the binary it runs (the script
    /// adds switches and crash handlers of its own). `note` says when the shell was not found.
    static QString ProgramFor(const Options &options, QString *error, QString *note = nullptr);
    /// The binary a known launcher script runs, else `path` itself.
    static QString RealBinary(const QString &path);
    /// The command line for `options` and the network switches; `shell`: the program is a headless shell.
    static QStringList Arguments(const Options &options, const QStringList &networkSwitches,
                                 bool shell = false);
    /// Whether `program` is a headless shell (no browser interface, always headless).
    static bool IsHeadlessShell(const QString &program);

    /// A browser that was killed leaves its single-instance folder behind in the temporary folder;
    /// removed when no browser of ours runs on `profileDir`.
    static void RemoveLeftSingletonFolder(const QString &profileDir);
    /// The zygotes of a running browser that has started a renderer: their pids and command lines.
    static QHash<qint64, QByteArray> Zygotes(qint64 browserPid);
    /// Whether each of `zygotes` still runs as it did (a gone zygote cannot start renderers again).
    static bool ZygotesIntact(const QHash<qint64, QByteArray> &zygotes);
    /// The renderer of the browser's page, 0 when none runs.
    static qint64 PageRenderer(qint64 browserPid);
};
