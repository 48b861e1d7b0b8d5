#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

/// The business simulator as a child process on a free loopback port, stopped with SIGTERM.
class SimProcess
{
public:
    /// Starts it with `arguments`, the record file `recordFile` and, when not empty, `queueFile`.
    SimProcess(const QString &queueFile, const QString &recordFile, const QStringList &arguments = {});
    ~SimProcess();

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

    /// Sends SIGTERM and answers the exit code (-1 when it did not end cleanly).
    int stop();

    /// The recorded requests, one JSON object text per line.
    std::vector<std::string> records() const;

private:
    QProcess m_process;
    QString m_recordFile;
    int m_port = 0;
};
