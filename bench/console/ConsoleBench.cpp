// bench_console [lines] [pump-ms] [kind] [runs]: a page of the web client simulator writes `lines`
// console lines at once (default 10 000 battery answers, the commonest answer with a record); the
// console window takes each in, logs it, parses the envelope and its record and dispatches it. After
// one warm-up flood (a tenth of the lines, at most 1000, not counted) it floods `runs` times (default
// 5) and prints the lines dispatched per second of each run with their min / median / max, and the
// resident memory of the program and its browser processes after the last line. `pump-ms` is the wait
// every record construction makes (10 in the program; 0 shows the intake's own cost). Console logging
// is on, as in the program.
#include "ConsoleOwner.h"
#include "ProgramSettings.h"
#include "IniFile.h"
#include "TCEFConfig.h"
#include "TClassPadrao.h"
#include "TFrmConsole.h"
#include "VIdeverConfig.h"
#include "VIdeverJS.h"
#include "WebClientSim.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <unistd.h>

namespace {

class BenchOwner : public QObject, public IConsoleOwner
{
public:
    BenchOwner() : config(this), js(ProgramSettings(), this) {}
    QObject *OwnerObject() override { return this; }
    TStatusType Status() const override { return TStatusType::Server_Disconnected; }
    bool TestConnect() override { return false; }
    VIdeverJS *InjectJS() override { return &js; }
    VIdeverConfig *Config() override { return &config; }
    void RaiseAfterInjectJs() override {}
    bool HasOnGetQrCode() const override { return false; }
    void RaiseGetQrCode(QObject *, const TResultQRCodeClass &) override {}
    void RaiseGetAllContactList(const TRetornoAllContacts &) override {}
    void RaiseGetAllGroupList(const TRetornoAllGroups &) override {}
    void RaiseGetInviteGroup(const QString &) override {}
    void RaiseGetAllGroupContacts(const TClassAllGroupContacts &) override {}
    VIdeverConfig config;
    VIdeverJS js;
};

// done() is asked again after every wake-up, so it has to be cheap: during the flood it runs
// between batches of console lines. The result tells whether it held before the deadline.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    // Blocks in the event loop until something happens; the tick bounds each wait.
    QTimer tick;
    tick.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Resident set and proportional set (shared pages divided among their users), in KiB.
struct Memory
{
    qint64 rss = 0;
    qint64 pss = 0;
};

// For "VmRSS:    1234 kB" the name is cut off, the rest trimmed and its first word read, giving
// 1234. A file that cannot be opened counts as 0, so a process that ends during the scan adds
// nothing.
qint64 fieldKiB(const QString &file, const QByteArray &name)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

Memory memoryOf(qint64 pid)
{
    return {fieldKiB(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:"),
            fieldKiB(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:")};
}

// The second field of stat is the program name in parentheses and may itself hold spaces or
// parentheses, so fields are counted from the last one. In "42 (a) b) S 7 ..." the text after it
// is "S 7 ...", whose word 1 is the parent, 7. A process that has gone gives -1.
qint64 parentOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return stat.mid(close + 2).split(' ').value(1).toLongLong();
}

// Climbs from parent to parent. The climb ends at process 1, at 0, or at the -1 of a process that
// has gone, so it needs no other stop. The search starts at the parent, so a process is not its
// own descendant.
bool isDescendant(qint64 pid, qint64 self)
{
    for (qint64 p = parentOf(pid); p > 1; p = parentOf(p))
        if (p == self)
            return true;
    return false;
}

// Entries such as "self" have a command line too, but their names convert to 0, which has no stat
// file, so isDescendant() rejects them. A renderer that has ended but is not yet reaped has an
// empty command line and no longer counts.
int renderers()
{
    int n = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains("--type=renderer") &&
            isDescendant(entry.toLongLong(), ::getpid()))
            ++n;
    }
    return n;
}

// This process and every process below it (the browser's helpers).
Memory treeMemory(int *count)
{
    const qint64 self = ::getpid();
    Memory total = memoryOf(self);
    *count = 1;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // /proc also holds names that are not process numbers; the conversion filters them out.
        // This process is already in the total.
        qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        for (qint64 p = parentOf(pid); p > 1; p = parentOf(p)) {
            if (p == self) {
                const Memory m = memoryOf(pid);
                // Summed over processes, the resident set counts a shared page once for every
                // process that maps it, while the proportional set counts it about once in all.
                total.rss += m.rss;
                total.pss += m.pss;
                ++*count;
                break;
            }
        }
    }
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int pumpMs = argc > 2 ? std::atoi(argv[2]) : 10;
    const QString kind = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("battery");
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    QTemporaryDir dir;
    WebClientSim::Options options;
    options.root = QStringLiteral(DOVRELAY_WEBSIM_DIR);
    options.knobs.insert(QStringLiteral("record"), false);
    WebClientSim sim(options);
    QString error;
    if (!sim.listen(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        platform::IniFile ini((dir.path() + "/Settings.ini").toStdString());
        ini.writeString("Dovrelay", "WebClientUrl",
                        QStringLiteral("http://127.0.0.1:%1/").arg(sim.port()).toStdString());
    }
    QFile::copy(QStringLiteral(DOVRELAY_WEBSIM_DIR "/js.abr"), dir.path() + "/js.abr");
    GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
    GlobalCEFApp->SetStartWaitForTesting(0);
    if (!GlobalCEFApp->StartMainProcess())
        return 1;
    GlobalCEFApp->SetLogConsoleActive(true);
    TClassPadrao::SetConstructionPumpMs(pumpMs);

    int dispatched = 0;
    {
        BenchOwner owner;
        auto *console = new TFrmConsole(nullptr, TFrmConsole::Setup::Of(ProgramSettings::load(dir.path())));
        console->OnNotificationCenter = [&](TTypeHeader, const QString &, const TClassPadrao *) {};
        console->SetOwnerForm(&owner);
        console->show();
        console->Connect();
        bool pageReady = false;
        QElapsedTimer loading;
        loading.start();
        // One question to the page at a time.
        bool answered = true;
        waitUntil(
            [&] {
                if (answered) {
                    answered = false;
                    console->ExecuteJSForResult(QStringLiteral("window.__sim && __sim.phase === 'code'"),
                                                [&](const QVariant &v) {
                                                    pageReady = v.toBool();
                                                    answered = true;
                                                });
                }
                return pageReady;
            },
            30000);
        if (!pageReady) {
            std::fprintf(stderr, "the page did not load\n");
            return 1;
        }
        std::printf("page ready after %.2f s\n", loading.nsecsElapsed() / 1e9);
        QObject::connect(console, &TFrmConsole::lineHandled, [&](const QString &line) {
            if (!line.startsWith(QLatin1String("sim:")))
                ++dispatched;
        });
        int procs = 0;
        const Memory before = treeMemory(&procs);
        // One flood of `count` lines; the seconds until the last was dispatched, or -1 on a timeout.
        const auto flood = [&](int count) {
            dispatched = 0;
            QElapsedTimer clock;
            clock.start();
            console->ExecuteJS(QStringLiteral("__sim.flood(%1, '%2', 0);").arg(count).arg(kind), true);
            const bool all = waitUntil([&] { return dispatched >= count; }, 3600 * 1000);
            return all ? clock.nsecsElapsed() / 1e9 : -1.0;
        };
        // The first flood pays for the page's and the log's first use.
        flood(std::clamp(lines / 10, 1, 1000));
        std::vector<double> rates;
        for (int r = 0; r < runs; ++r) {
            const double seconds = flood(lines);
            if (seconds < 0) {
                std::printf("run %d: %d of %d lines dispatched (timed out)\n", r + 1, dispatched, lines);
                return 1;
            }
            rates.push_back(lines / seconds);
            std::printf("run %d: lines %d dispatched %d in %.3f s: %.0f lines/s (construction wait %d ms)\n", r + 1,
                        lines, dispatched, seconds, rates.back(), pumpMs);
            std::fflush(stdout);
        }
        std::sort(rates.begin(), rates.end());
        std::printf("lines/s over %d runs of %d lines (construction wait %d ms): min %.0f median %.0f max %.0f\n", runs,
                    lines, pumpMs, rates.front(), rates[rates.size() / 2], rates.back());
        const Memory after = treeMemory(&procs);
        std::printf(
            "memory of %d processes, resident (proportional): %.1f (%.1f) MiB before, %.1f (%.1f) MiB "
            "after %d runs\n",
            procs, before.rss / 1024.0, before.pss / 1024.0, after.rss / 1024.0, after.pss / 1024.0, runs);
        std::fflush(stdout);
        console->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The browser tears the page down on its own threads; the profile may go once its renderer has.
    waitUntil([] { return renderers() == 0; }, 10000);
    GlobalCEFApp.reset();
    return 0;
}
