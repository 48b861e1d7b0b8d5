/*
 * Runs the business simulator as a child process and takes its port from the first line it prints.
 * The constructor returns only when that line is there or the wait has failed, which leaves the
 * port at 0. stop() terminates the child, or kills it after 10 seconds, and the destructor calls
 * it too.
 */
#include "SimProcess.h"

#include "ProcessRunner.h"

#include <QFile>

SimProcess::SimProcess(const QString &queueFile, const QString &recordFile, const QStringList &arguments)
    : m_recordFile(recordFile)
{
    QStringList args = arguments;
    args << "--record" << recordFile;
    if (!queueFile.isEmpty())
        args << "--queue" << queueFile;
    m_process.start(ProcessRunner::binaryDir() + "/sim/business/dovrelay-business-sim", args);
    if (!m_process.waitForStarted(10000))
        return;
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    m_port = m_process.readLine().trimmed().toInt();
}

SimProcess::~SimProcess()
{
    stop();
}

int SimProcess::stop()
{
    // A second stop() only reports the stored result, so the destructor may follow an explicit
    // call.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

std::vector<std::string> SimProcess::records() const
{
    std::vector<std::string> lines;
    QFile file(m_recordFile);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // Splitting leaves an empty piece after the last newline, which is skipped so that the size
    // equals the number of requests.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines.push_back(line.toStdString());
    return lines;
}
