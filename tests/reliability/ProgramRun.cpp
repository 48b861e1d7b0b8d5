#include "ProgramRun.h"

#include "ConsoleLogText.h"
#include "ProcessRunner.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>

using namespace ProcessRunner;

namespace {

// A file that cannot be opened reads as empty. Callers rely on this when a record does not exist
// yet, or when a process ends between the listing of /proc and the reading of its entry.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

ProgramRun::ProgramRun(Options options) : m_options(std::move(options))
{
    QJsonArray queue;
    // The index, not the id, makes the destination: i = 3 gives 5511987650003. restartBusiness()
    // and deliveryProblems() build the same number again, so the three must change together.
    for (int i = 0; i < m_options.messages; ++i)
        queue.append(QJsonObject {{"OutgoingID", m_options.firstId + i},
                                  {"MessageBody", QStringLiteral("message %1").arg(m_options.firstId + i)},
                                  {"Destination", QStringLiteral("55119876%1").arg(50000 + i, 5, 10, QChar('0'))}});
    m_dir.write("queue.json", QJsonDocument(queue).toJson());
    m_business = std::make_unique<SimulatorProcess>(
        "sim/business/dovrelay-business-sim",
        QStringList {"--queue", m_dir.file("queue.json"), "--record", m_dir.file("business.jsonl"), "--user", "demo",
                     "--password", "demo", "--entity-id", "1000"} +
            m_options.businessArguments);
    // Kept apart from the simulator object, because restartBusiness() must bring the service back
    // on the port the program was started with.
    m_businessPort = m_business->port();
    m_page = std::make_unique<SimulatorProcess>("sim/webclient/dovrelay-websim",
                                                QStringList {"--record", m_dir.file("page.jsonl")} +
                                                    m_options.pageArguments);

    QDir(m_dir.path()).mkdir("program");
    m_programDir = m_dir.file("program");
    // A name of its own: the program ends other processes named Dovrelay at start, and other runs
    // on this machine must neither end this one nor be ended by it.
    m_exe = copyExecutable(binaryDir() + "/src/app/Dovrelay", m_programDir, "DovrelayReliabilityRun");
    // Only the copy in the program folder is changed; the script in the build tree stays as it is
    // for other runs.
    QByteArray script = readFile(binaryDir() + "/sim/webclient/js.abr");
    if (m_options.bridgeScript)
        script = m_options.bridgeScript(script);
    QFile js(m_programDir + "/js.abr");
    if (js.open(QIODevice::WriteOnly))
        js.write(script);
    js.close();
    QFile settings(m_programDir + "/Settings.ini");
    if (settings.open(QIODevice::WriteOnly)) {
        // The extra lines go at the end of the text, so they belong to the section that is open
        // there. Each gets its line ending here and must not bring one.
        QString text = quickSettings(m_page->baseUrl(), m_options.delaySeconds);
        for (const QString &line : m_options.extraSettings)
            text += line + "\r\n";
        settings.write(text.toUtf8());
    }
}

ProgramRun::~ProgramRun()
{
    // Done in the body, before the members are destroyed, so that the program ends while the
    // simulators and the folder it uses still exist.
    kill();
}

bool ProgramRun::start()
{
    if (m_program.state() != QProcess::NotRunning)
        return false;
    QProcessEnvironment env = childEnvironment();
    env.insert("DOVRELAY_KEY_FILE", m_dir.file("secret.key"));
    // The per-user values ("LastSent" and its pause) of this run only.
    env.insert("XDG_CONFIG_HOME", m_dir.file("config"));
    // Written once the message loop runs, which is after the lock was taken.
    const QString ready = m_dir.file("ready");
    env.insert("DOVRELAY_READY_FILE", ready);
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList arguments = !m_options.arguments.isEmpty()
                                      ? m_options.arguments
                                      : unattendedArguments(QStringLiteral("http://127.0.0.1:%1").arg(m_businessPort));
    const QString secondInstance = m_programDir + "/test.txt";
    // Another copy of the program holding the single-instance lock makes this one end at once and
    // leave "test.txt": start again once the other has gone.
    for (int attempt = 0; attempt < 150; ++attempt) {
        QFile::remove(secondInstance);
        QFile::remove(ready);
        m_program.start(m_exe, arguments);
        if (!m_program.waitForStarted())
            return false;
        waitUntil([&] {
            return QFile::exists(ready) || QFile::exists(secondInstance) || m_program.state() == QProcess::NotRunning;
        }, 20000);
        if (!QFile::exists(secondInstance))
            return true;
        m_program.waitForFinished(10000);
        m_output += m_program.readAll();
        waitUntil([] { return false; }, 2000);
    }
    return false;
}

bool ProgramRun::waitForEnd(int ms)
{
    // The state is asked first because waitForFinished() also answers false for a process that has
    // already ended.
    const bool ended = m_program.state() == QProcess::NotRunning || m_program.waitForFinished(ms);
    m_output += m_program.readAll();
    if (!ended)
        kill();
    return ended;
}

void ProgramRun::kill()
{
    if (m_program.state() == QProcess::NotRunning)
        return;
    // This signals the program's own process only and gives it no chance to tidy up. The wait that
    // follows brings the state back to NotRunning, which start() requires.
    m_program.kill();
    m_program.waitForFinished(10000);
    m_output += m_program.readAll();
}

QList<QJsonObject> ProgramRun::pageCalls(const QString &fn) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &call : jsonLines(readFile(m_dir.file("page.jsonl"))))
        if (call.value("fn").toString() == fn)
            out << call;
    return out;
}

QList<QByteArray> ProgramRun::businessRecord() const
{
    QList<QByteArray> lines = readFile(m_dir.file("business.jsonl")).split('\n');
    // The line break after the last entry leaves an empty piece when splitting, which would
    // otherwise count as a request.
    lines.removeAll(QByteArray());
    return lines;
}

QMap<int, QList<QJsonObject>> ProgramRun::reports() const
{
    QMap<int, QList<QJsonObject>> out;
    for (const QJsonObject &r : jsonLines(readFile(m_dir.file("business.jsonl"))))
        if (r.value("operation").toString() == "Outgoing_set")
            out[r.value("params").toObject().value("OutgoingId").toInt()] << r.value("params").toObject();
    return out;
}

QString ProgramRun::consoleLog() const
{
    return consoleLogText(m_programDir);
}

// Reads the parent of every process first, then climbs from each one towards the root. With the
// program at 100, a child 120 and its child 130, the climb from 130 passes 120, reaches 100 and
// lists 130. The program itself is not in the list, and when it is not running its id is 0, which
// no climb reaches.
QList<qint64> ProgramRun::descendants() const
{
    const qint64 root = m_program.processId();
    QMap<qint64, qint64> parent;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        for (const QByteArray &line : readFile("/proc/" + entry + "/status").split('\n'))
            if (line.startsWith("PPid:"))
                parent[pid] = line.mid(5).trimmed().toLongLong();
    }
    QList<qint64> out;
    for (auto it = parent.begin(); it != parent.end(); ++it) {
        // A process that vanished during the scan has no entry, so value() gives 0 and the climb
        // stops there.
        for (qint64 p = it.value(); p > 1; p = parent.value(p)) {
            if (p == root) {
                out << it.key();
                break;
            }
        }
    }
    return out;
}

QList<qint64> ProgramRun::rendererPids() const
{
    return pagePids(false);
}

QList<qint64> ProgramRun::rendererAndZygotePids() const
{
    return pagePids(true);
}

QList<qint64> ProgramRun::pagePids(bool withZygotes) const
{
    // Renderers are forked by a zygote and may keep its command line. With the sandbox on, the
    // zygote that forks them sits under a first one (the namespace's init), itself the program's or
    // its browser's child; without it there is one zygote. A renderer forks nothing.
    const QList<qint64> below = descendants();
    const auto parentOf = [](qint64 pid) {
        for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
            if (line.startsWith("PPid:"))
                return line.mid(5).trimmed().toLongLong();
        return qint64(0);
    };
    const auto zygote = [](qint64 pid) {
        return readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("--type=zygote");
    };
    QSet<qint64> parents;
    for (const qint64 pid : below)
        parents.insert(parentOf(pid));
    QList<qint64> out;
    for (const qint64 pid : below) {
        const QByteArray cmd = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const bool forked = zygote(pid) && zygote(parentOf(pid));
        if (cmd.contains("--type=renderer") || (forked && (withZygotes || !parents.contains(pid))))
            out << pid;
    }
    return out;
}

// Memory shared between processes is counted once for each of them, so the sum can exceed what is
// really in use. A line such as "VmRSS: 12345 kB" adds 12345; a process without that line adds
// nothing.
qint64 ProgramRun::memoryKb() const
{
    if (m_program.state() == QProcess::NotRunning)
        return 0;
    qint64 total = 0;
    QList<qint64> pids = descendants(); // a named list: a temporary would be gone inside the loop
    pids << m_program.processId();
    for (const qint64 pid : pids)
        for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
            if (line.startsWith("VmRSS:"))
                total += line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return total;
}

void ProgramRun::stopBusiness()
{
    m_business.reset();
}

// With sameKnobs the given knobs are ignored and those of the last restart are used again.
bool ProgramRun::restartBusiness(const QStringList &knobs, bool sameKnobs)
{
    if (!sameKnobs)
        m_businessKnobs = knobs;
    // The old simulator goes first: it holds the port, and reports() below should read a record it
    // no longer adds to.
    m_business.reset();
    QSet<int> done;
    // Kept in a variable because each call builds a new map, and begin() and end() must come from
    // the same one.
    const auto all = reports();
    for (auto it = all.begin(); it != all.end(); ++it)
        for (const QJsonObject &r : it.value())
            if (r.value("Status").toInt() != 0)
                done.insert(it.key());
    QJsonArray queue;
    // Counting over all messages keeps each id with its destination. With ids 9001 to 9005, a Sent
    // report for 9001 and only a status 0 for 9002, the new queue holds 9002 to 9005.
    for (int i = 0; i < m_options.messages; ++i)
        if (!done.contains(m_options.firstId + i))
            queue.append(QJsonObject {{"OutgoingID", m_options.firstId + i},
                                      {"MessageBody", QStringLiteral("message %1").arg(m_options.firstId + i)},
                                      {"Destination", QStringLiteral("55119876%1").arg(50000 + i, 5, 10, QChar('0'))}});
    m_dir.write("queue.json", QJsonDocument(queue).toJson());
    // The port the program was given stays; a port just freed may take a moment to bind again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        m_business = std::make_unique<SimulatorProcess>(
            "sim/business/dovrelay-business-sim",
            QStringList {"--port", QString::number(m_businessPort), "--queue", m_dir.file("queue.json"), "--record",
                         m_dir.file("business.jsonl"), "--user", "demo", "--password", "demo", "--entity-id", "1000"} +
                m_options.businessArguments + m_businessKnobs);
        if (m_business->started())
            return true;
        waitUntil([] { return false; }, 500);
    }
    return false;
}

namespace {

// Blocks until the reply has finished or 10 seconds have passed. A failed request finishes too,
// and the caller is not told the difference.
void postJson(const QString &url, const QJsonObject &body)
{
    QNetworkAccessManager net;
    QNetworkRequest request {QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = net.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // With the loop as its context, the timer is dropped when the loop goes out of scope, so it
    // cannot fire into a loop that is gone.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
}

} // namespace

void ProgramRun::pageKnobs(const QJsonObject &knobs) const
{
    postJson(m_page->baseUrl() + "/knobs.json", knobs);
}

void ProgramRun::pageEvent(const QJsonObject &event) const
{
    postJson(m_page->baseUrl() + "/events", event);
}

QStringList deliveryProblems(const ProgramRun &run, bool killed)
{
    QStringList problems;
    QMap<QString, int> received; // chat id -> sends the page recorded
    for (const QJsonObject &call : run.pageCalls("WAPI.sendMessageToID"))
        received[call.value("args").toArray().at(0).toString()] += 1;
    const auto reports = run.reports();
    for (int i = 0; i < run.messageCount(); ++i) {
        const int id = run.firstId() + i;
        const QString chat = QStringLiteral("55119876%1@c.us").arg(50000 + i, 5, 10, QChar('0'));
        const int sends = received.value(chat);
        const QList<QJsonObject> list = reports.value(id);
        int sentReports = 0;
        bool finalReport = false;
        for (const QJsonObject &r : list) {
            sentReports += r.value("Status").toInt() == -1;
            finalReport |= r.value("Status").toInt() != 0; // 0: not connected, stays queued
        }
        if (sends > 1)
            problems << QStringLiteral("%1 sent %2 times").arg(id).arg(sends);
        if (sentReports > 1 && !killed)
            problems << QStringLiteral("%1 reported Sent %2 times").arg(id).arg(sentReports);
        if (sentReports > 0 && sends == 0)
            problems << QStringLiteral("%1 reported Sent without a send the page recorded").arg(id);
        // A send whose outcome the program could not tell is accepted when a report with status 1
        // says "unknown". That report is not 0, so it also counts as the final one below.
        if (sends > 0 && sentReports == 0) {
            bool unknown = false;
            for (const QJsonObject &r : list)
                unknown |= r.value("Status").toInt() == 1 && r.value("ErrorMessage").toString().contains("unknown");
            if (!unknown)
                problems << QStringLiteral("%1 went out but was not reported Sent or unknown").arg(id);
        }
        // Reached with no report at all as well as with nothing but status 0.
        if (!finalReport)
            problems << QStringLiteral("%1 has no final report (lost)").arg(id);
    }
    return problems;
}
