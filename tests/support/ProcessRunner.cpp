#include "ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMultiHash>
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
    // The embedded engine's module goes with the program, as in a portable program folder.
    const QString module = QFileInfo(builtPath).absolutePath() + QStringLiteral("/dovrelay-webengine.so");
    if (QFile::exists(module) && !QFile::exists(dir + QStringLiteral("/dovrelay-webengine.so")) &&
        !QFile::copy(module, dir + QStringLiteral("/dovrelay-webengine.so")))
        return {};
    return target;
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform already chosen in the caller's environment wins.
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
    // The program path arrives as "$0", which spares any quoting inside the script. Its output
    // goes to /dev/null so that the sleeper does not hold the shell's pipe open, and "echo $!"
    // reports its pid.
    sh.start("/bin/sh", {"-c", "\"$0\" 120 >/dev/null 2>&1 & echo $!", program});
    sh.waitForFinished(5000);
    const long pid = sh.readAllStandardOutput().trimmed().toLong();
    const QString name = QFileInfo(program).fileName();
    // Until the forked child has executed the program, its exe link still names the shell. The
    // wait is at most 500 times 10 ms, about 5 seconds, and the pid is returned even if the name
    // never showed up.
    for (int i = 0; i < 500; ++i) {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith("/" + name))
            break;
        QThread::msleep(10);
    }
    return pid;
}

bool processAlive(long pid)
{
    // Signal 0 delivers nothing and just checks that the pid exists and may be signalled; a zombie
    // not yet reaped still counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

QString quickSettings(const QString &pageUrl, int delaySeconds)
{
    return QStringLiteral("[Settings]\r\ndelayBetweenMessagesInSeconds=%1\r\n[Dovrelay]\r\nWebClientUrl=%2/\r\n")
               .arg(delaySeconds)
               .arg(pageUrl) +
           engineSettingLines();
}

QString prepareProgramFolder(const QString &folder, const QString &bridgeScript, const QString &settings,
                             const QString &name)
{
    QDir().mkpath(folder);
    const QString exe = copyExecutable(binaryDir() + QStringLiteral("/src/app/Dovrelay"), folder, name);
    // The script is copied with QFile::copy() too, so an old one must be removed, while
    // Settings.ini is truncated by opening it for writing.
    QFile::remove(folder + QStringLiteral("/js.abr"));
    QFile ini(folder + QStringLiteral("/Settings.ini"));
    if (exe.isEmpty() || !QFile::copy(bridgeScript, folder + QStringLiteral("/js.abr")) ||
        !ini.open(QIODevice::WriteOnly) || ini.write(settings.toUtf8()) < 0)
        return {};
    return exe;
}

QStringList unattendedArguments(const QString &serviceUrl, const QString &switchName)
{
    return {switchName, QStringLiteral("soapurl=") + serviceUrl, QStringLiteral("entityid=1000"),
            QStringLiteral("username=demo"), QStringLiteral("password=demo")};
}

ProgramExit runToEnd(const QString &exe, const QStringList &arguments, const QString &keyFolder, int ms)
{
    QProcess program;
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("DOVRELAY_KEY_FILE"), keyFolder + QStringLiteral("/secret.key"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(exe, arguments);
    ProgramExit out;
    // When the program cannot start, `ended` stays false and the output carries the error text
    // instead.
    if (!program.waitForStarted()) {
        out.output = program.errorString().toUtf8();
        return out;
    }
    out.ended = program.waitForFinished(ms);
    out.output = program.readAll();
    // After a timeout the status and code keep their defaults, CrashExit and -1, and the output is
    // what had arrived before the kill.
    if (!out.ended) {
        program.kill();
        program.waitForFinished(10000);
        return out;
    }
    out.status = program.exitStatus();
    out.code = program.exitCode();
    return out;
}

QList<QJsonObject> jsonLines(const QByteArray &bytes)
{
    QList<QJsonObject> out;
    // A line that is not a JSON object yields an empty object, so the list still has one entry per
    // non-blank line.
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

QList<QPair<QString, QString>> ProcessRunner::engineSettings()
{
    const QString engine = testEngine();
    if (engine == u"embedded")
        return {};
    if (engine == u"headless-shell")
        return {{QStringLiteral("BrowserEngine"), QStringLiteral("chromium")}};
    // The full browser, not the headless shell that engine prefers.
    return {{QStringLiteral("BrowserEngine"), engine}, {QStringLiteral("BrowserHeadlessShell"), QString()}};
}

QString ProcessRunner::engineSettingLines()
{
    QString lines;
    for (const auto &[key, value] : engineSettings())
        lines += key + u'=' + value + QStringLiteral("\r\n");
    return lines;
}

bool ProcessRunner::separateBrowser()
{
    return testEngine() != u"embedded";
}

QList<long> ProcessRunner::processTree(long root)
{
    QMultiHash<long, long> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const long pid = entry.toLong(&ok);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!ok || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields.at(1).toLong(), pid);
    }
    QList<long> out;
    QList<long> todo{root};
    while (!todo.isEmpty()) {
        for (const long child : children.values(todo.takeLast())) {
            out << child;
            todo << child;
        }
    }
    return out;
}

QList<long> ProcessRunner::processesMentioning(const QString &needle)
{
    QList<long> found;
    // The arguments in cmdline are separated by NUL bytes, so the needle must lie within a single
    // argument to be found.
    const QByteArray wanted = needle.toLocal8Bit();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const long pid = entry.toLong(&ok);
        // Entries of /proc that are not numbers are not processes.
        if (!ok)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(wanted))
            found.append(pid);
    }
    return found;
}
