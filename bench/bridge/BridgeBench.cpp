// bench_bridge [runs]: the built js.abr in real Qt WebEngine pages, each run in a fresh profile.
//  - ready: from the call that injects js.abr into the simulator's stand-in page (the stand-in page
//    library is ready at once) until WAPI.isReady() answers true, polled every 5 ms;
//  - memory: the renderer's PSS (/proc/PID/smaps_rollup) on a blank page, and its growth 3 s after
//    injecting the adapter alone, and on another blank page after injecting the whole js.abr (library
//    bundle included); each page in its own profile and renderer.
// Prints min / median / max over the runs.
#include "VIdeverJS.h"
#include "WebClientSim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// The condition is tested before the clock, so one that already holds succeeds at once. Processing
// events between tests is what lets page callbacks and load signals arrive on this thread. The
// deadline is checked between passes, so a condition that runs the event loop itself, as a poll
// through eval() does, can overrun ms.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Turns the asynchronous runJavaScript() into a blocking call by running the event loop until the
// result callback has fired. A script that has not answered within 20 s gives an invalid QVariant,
// which reads as false through toBool().
QVariant eval(QWebEnginePage &page, const QString &script)
{
    QVariant out;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant &v) {
        out = v;
        done = true;
    });
    waitUntil([&] { return done; }, 20000);
    return out;
}

// The kernel reports the figure in kB: a line "Pss:   20480 kB" is cut to "20480 kB", then to
// 20480, and divided into 20.0. The colon in the prefix keeps lines such as "Pss_Anon:" from
// matching. An unreadable file or a missing line gives -1.
double pssMB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The signal is connected before load() so that it cannot be missed. A load that finishes with ok
// false leaves the flag false, so a failed page is reported after the full 20 s.
bool open(QWebEnginePage &page, const QUrl &url)
{
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    page.load(url);
    return waitUntil([&] { return loaded; }, 20000);
}

// Samples stay in the order they were added, because main() reads values.last() as the sample of
// the current run; text() therefore sorts a copy.
struct Figures
{
    QList<double> values;
    void add(double v) { values << v; }
    // The median is the element at size / 2: index 2 of 5 samples, and for 4 samples also index 2,
    // the upper of the two middle ones.
    QString text(const char *unit) const
    {
        QList<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.isEmpty())
            return QStringLiteral("-");
        return QStringLiteral("%1 / %2 / %3 %4")
            .arg(v.first(), 0, 'f', 1).arg(v.at(v.size() / 2), 0, 'f', 1).arg(v.last(), 0, 'f', 1).arg(QLatin1String(unit));
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (::getuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QFile file(QStringLiteral(DOVRELAY_BRIDGE_DIR "/js.abr"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no js.abr in %s\n", DOVRELAY_BRIDGE_DIR);
        return 1;
    }
    const QStringList lines = VIdeverJS::DecodeLines(file.readAll());
    const QString whole = lines.join(QLatin1Char('\n'));
    const QString early = VIdeverJS::DocumentStartScript(lines);
    QString adapterOnly = whole;
    adapterOnly.remove(early);

    WebClientSim::Options options;
    options.root = QStringLiteral(DOVRELAY_WEBSIM_DIR);
    options.standIn = true;
    WebClientSim sim(options);
    QString error;
    if (!sim.listen(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The library already past the login code: the figure is the adapter's way to ready, not a login.
    const QUrl standInPage(QStringLiteral("http://127.0.0.1:%1/?standIn.qr=false").arg(sim.port()));

    Figures ready, blank, withAdapter, withBundle, adapterGrowth, bundleGrowth;
    for (int run = 0; run < runs; ++run) {
        {
            QWebEngineProfile profile;
            QWebEnginePage page(&profile);
            if (!open(page, standInPage))
                return 1;
            QElapsedTimer clock;
            clock.start();
            page.runJavaScript(whole);
            if (!waitUntil([&] { return eval(page, QStringLiteral("window.WAPI && window.WAPI.isReady()")).toBool(); }, 20000))
                return 1;
            ready.add(clock.nsecsElapsed() / 1e6);
        }
        {
            QWebEngineProfile profile;
            QWebEnginePage page(&profile);
            if (!open(page, QUrl(QStringLiteral("about:blank"))))
                return 1;
            settle(1000);
            const double before = pssMB(page.renderProcessPid());
            blank.add(before);
            eval(page, adapterOnly);
            settle(3000);
            withAdapter.add(pssMB(page.renderProcessPid()));
            adapterGrowth.add(withAdapter.values.last() - before);
        }
        {
            QWebEngineProfile profile;
            QWebEnginePage page(&profile);
            if (!open(page, QUrl(QStringLiteral("about:blank"))))
                return 1;
            settle(1000);
            const double before = pssMB(page.renderProcessPid());
            eval(page, whole);
            settle(3000);
            withBundle.add(pssMB(page.renderProcessPid()));
            bundleGrowth.add(withBundle.values.last() - before);
        }
    }
    std::printf("bridge script: %lld lines, %lld characters; %d runs (min / median / max)\n",
                static_cast<long long>(lines.size()), static_cast<long long>(whole.size()), runs);
    std::printf("  injection to ready (stand-in page)    %s\n", qPrintable(ready.text("ms")));
    std::printf("  renderer PSS, blank page              %s\n", qPrintable(blank.text("MB")));
    std::printf("  renderer PSS, adapter only            %s\n", qPrintable(withAdapter.text("MB")));
    std::printf("  renderer PSS, whole js.abr (bundle)   %s\n", qPrintable(withBundle.text("MB")));
    std::printf("  growth by the adapter alone           %s\n", qPrintable(adapterGrowth.text("MB")));
    std::printf("  growth by the whole js.abr            %s\n", qPrintable(bundleGrowth.text("MB")));
    return 0;
}
