#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

/// A simulator started as a real process on loopback; it prints its port on the first line of stdout.
class SimulatorProcess
{
public:
    /// `relativeExe` is the simulator's path inside the build tree, e.g. "sim/business/dovrelay-business-sim".
    SimulatorProcess(const QString &relativeExe, const QStringList &arguments);
    ~SimulatorProcess();

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};
