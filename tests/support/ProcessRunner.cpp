#include "ProcessRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace ProcessRunner {

QString binaryDir()
{
    const QString fromCTest = qEnvironmentVariable("DOVRELAY_BINARY_DIR");
    return fromCTest.isEmpty() ? QStringLiteral(DOVRELAY_BUILD_TREE) : fromCTest;
}

QString copyExecutable(const QString &builtPath, const QString &dir, const QString &name)
{
    const QString target = dir + "/" + (name.isEmpty() ? QFileInfo(builtPath).fileName() : name);
    QFile::remove(target);
    if (!QFile::copy(builtPath, target))
        return {};
    QFile::setPermissions(target, QFile::permissions(builtPath) | QFileDevice::ExeOwner);
    return target;
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return env;
}

QString sleeperNamed(const QString &dir, const QString &name)
{
    const QString path = dir + "/" + name;
    QFile::copy("/bin/sleep", path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

long startDetachedSleeper(const QString &program)
{
    QProcess sh;
    sh.start("/bin/sh", {"-c", "\"$0\" 120 >/dev/null 2>&1 & echo $!", program});
    sh.waitForFinished(5000);
    const long pid = sh.readAllStandardOutput().trimmed().toLong();
    const QString name = QFileInfo(program).fileName();
    for (int i = 0; i < 500; ++i) {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith("/" + name))
            break;
        QThread::msleep(10);
    }
    return pid;
}

bool processAlive(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QList<QJsonObject> jsonLines(const QByteArray &bytes)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : bytes.split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

} // namespace ProcessRunner

QString ProcessRunner::testEngine()
{
    const QString engine = qEnvironmentVariable("DOVRELAY_TEST_ENGINE").trimmed().toLower();
    return engine.isEmpty() ? QStringLiteral("embedded") : engine;
}

QString ProcessRunner::engineSettingLines()
{
    return testEngine() == u"embedded" ? QString() : QStringLiteral("BrowserEngine=%1\r\n").arg(testEngine());
}

QList<long> ProcessRunner::processesMentioning(const QString &needle)
{
    QList<long> found;
    const QByteArray wanted = needle.toLocal8Bit();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const long pid = entry.toLong(&ok);
        if (!ok)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(wanted))
            found.append(pid);
    }
    return found;
}
