#pragma once

#include "SimulatorProcess.h"
#include "TempDir.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

/// One whole-program run: the real executable in a program folder of its own, unattended, against
/// the business service simulator and the web client simulator on loopback, with the records of both.
class ProgramRun
{
public:
    struct Options
    {
        int messages = 5;
        int firstId = 9001;
        int delaySeconds = 0;
        /// Extra "key=value" lines of the [Dovrelay] section of "Settings.ini".
        QStringList extraSettings;
        /// Arguments of the web client simulator after the record file.
        QStringList pageArguments{"--knob", "scan=300"};
        /// Arguments of the business simulator after the queue, record and account.
        QStringList businessArguments;
        /// The program's arguments; empty: an unattended run against the business simulator.
        QStringList arguments;
        /// Changes the program's copy of the simulator's bridge script.
        std::function<QByteArray(QByteArray)> bridgeScript;
    };

    explicit ProgramRun(Options options);
    ~ProgramRun();

    bool simulatorsStarted() const { return m_business && m_business->started() && m_page->started(); }
    const SimulatorProcess &page() const { return *m_page; }
    /// Starts the program (again, after a kill: same folder, same journal, same page login).
    bool start();
    /// Waits for the program to end by itself; false (and the program killed) after `ms`.
    bool waitForEnd(int ms);
    void kill();
    QProcess &process() { return m_program; }
    QString programOutput() const { return QString::fromUtf8(m_output); }

    /// The page's recorded calls named `fn`.
    QList<QJsonObject> pageCalls(const QString &fn) const;
    /// Every request the service recorded, one JSON line each.
    QList<QByteArray> businessRecord() const;
    /// The service's Outgoing_set reports by message id, in order.
    QMap<int, QList<QJsonObject>> reports() const;
    /// Every console log entry the program wrote, in file order.
    QString consoleLog() const;
    /// Starts the business simulator again on the same port with the options' arguments and `knobs`,
    /// serving only the messages that have no final report yet (the queue of a new simulator starts full).
    bool restartBusiness(const QStringList &knobs, bool sameKnobs = false);
    void stopBusiness();
    /// Resident memory of the program and all its processes, in kB.
    qint64 memoryKb() const;
    /// The program's page renderer processes (Chromium renderers below the program's process).
    QList<qint64> rendererPids() const;
    /// The renderers and the zygote that forks them: afterwards no renderer can be started.
    QList<qint64> rendererAndZygotePids() const;
    /// Posts a phone-side event to the web client simulator.
    void pageEvent(const QJsonObject &event) const;
    /// Merges knobs into the web client simulator's; they apply from the page's next load.
    void pageKnobs(const QJsonObject &knobs) const;
    QString dir() const { return m_dir.path(); }
    QString programDir() const { return m_programDir; }
    int messageCount() const { return m_options.messages; }
    int firstId() const { return m_options.firstId; }

private:
    QList<qint64> pagePids(bool withZygotes) const;

    Options m_options;
    TempDir m_dir;
    QString m_programDir;
    QString m_exe;
    std::unique_ptr<SimulatorProcess> m_business;
    QStringList m_businessKnobs;
    int m_businessPort = 0;
    QList<qint64> descendants() const;
    std::unique_ptr<SimulatorProcess> m_page;
    QProcess m_program;
    QByteArray m_output;
};

/// Nothing lost, nothing doubled: every message the page received went out once and was reported
/// "Sent" once; every message reported "Sent" was received by the page; every message has a report.
/// Answers the problems found, empty when none. A program killed between a report and its journal
/// entry reports "Sent" again at the next start: `killed` allows that repeat.
QStringList deliveryProblems(const ProgramRun &run, bool killed = false);
