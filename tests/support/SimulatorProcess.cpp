/*
 * Starts the simulator, blocks until it prints its port, and stops it on destruction, by force
 * after three seconds.
 */
#include "SimulatorProcess.h"

#include "ProcessRunner.h"

SimulatorProcess::SimulatorProcess(const QString &relativeExe, const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(ProcessRunner::binaryDir() + "/" + relativeExe, arguments);
    if (!m_process.waitForStarted(5000))
        return;
    // An exit before the first full line ends the wait; toInt() then gives 0 and started() is
    // false.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(5000);
    m_port = m_process.readLine().trimmed().toInt();
}

SimulatorProcess::~SimulatorProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
