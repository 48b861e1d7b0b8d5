// The Chromium engine on its own: bad browsers and bad protocol messages, and the life of a real
// Chromium page (scripts and their values, the browser killed and started again, nothing left behind).
#include "ChromiumBrowser.h"
#include "DevToolsPipe.h"
#include "ProcessRunner.h"
#include "TempDir.h"
#include "WebClientSim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace ProcessRunner;

namespace {

QString writeScript(const TempDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.file(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

struct BadBrowser
{
    const char *name;
    QByteArray script;      // shell script body; empty: `executable` as it stands
    const char *executable; // used when script is empty
    const char *expected;   // part of the problem text
};

void PrintTo(const BadBrowser &b, std::ostream *os)
{
    *os << b.name;
}

class BadBrowsers : public ::testing::TestWithParam<BadBrowser>
{
};

TEST_P(BadBrowsers, AreNamedClearlyNeverCountAsCreatedAndLeaveNothingBehind)
{
    const BadBrowser &bad = GetParam();
    TempDir dir;
    QString reported;
    {
        ChromiumBrowser::Options options;
        options.executable = bad.script.isEmpty() ? QString::fromLatin1(bad.executable)
                                                  : writeScript(dir, QStringLiteral("fake-browser"), bad.script);
        options.profileDir = dir.file("profile");
        options.startAnswerMs = 1500;
        ChromiumBrowser browser(nullptr, options);
        QObject::connect(&browser, &BrowserRuntime::ProblemReported, [&](const QString &text) { reported = text; });
        browser.SetDefaultUrl(QUrl("about:blank"));
        browser.CreateBrowser();
        EXPECT_TRUE(waitUntil([&] { return browser.LastProblem().contains(QLatin1String(bad.expected)); }, 8000))
            << browser.LastProblem().toStdString();
        EXPECT_FALSE(browser.Initialized());
        EXPECT_EQ(reported, browser.LastProblem());
    }
    EXPECT_TRUE(waitUntil([&] { return processesMentioning(dir.path()).isEmpty(); }, 3000));
}

INSTANTIATE_TEST_SUITE_P(
    Chromium, BadBrowsers,
    ::testing::Values(
        BadBrowser{"Missing", {}, "/nonexistent/chromium", "was not found or cannot be run"},
        BadBrowser{"NotABrowserTrue", {}, "/bin/true", "ended (exit code 0) before its page answered"},
        BadBrowser{"NotABrowserSleep", {}, "/bin/sleep", "ended (exit code 1) before its page answered"},
        BadBrowser{"ExitsAtOnce", "echo 'cannot open display' >&2; exit 3", nullptr, "ended (exit code 3)"},
        BadBrowser{"NeverAnswers", "exec sleep 30", nullptr, "did not answer on its DevTools pipe within 1.5 s"},
        BadBrowser{"GarbageOnThePipe", "printf 'garbage\\000' >&4; exec sleep 30", nullptr,
                   "not a JSON object"}),
    [](const ::testing::TestParamInfo<BadBrowser> &info) { return std::string(info.param.name); });

// Which binary starts: the headless shell for a headless browser when installed, else the full one;
// a distribution's launcher script gives way to its binary, an operator's own script does not.
TEST(ChromiumProgram, TheHeadlessShellOrTheFullBrowserAsTheirBinariesWithOurSwitchesOnly)
{
    const QString shellBinary = QStringLiteral("/usr/lib/chromium/chromium-headless-shell");
    const QString fullBinary = QStringLiteral("/usr/lib/chromium/chromium");
    if (!QFileInfo(shellBinary).isExecutable() || !QFileInfo(fullBinary).isExecutable())
        GTEST_SKIP() << "Debian's chromium and chromium-headless-shell are not installed";
    TempDir dir;
    const QString own = writeScript(dir, QStringLiteral("chromium"), "exec /usr/lib/chromium/chromium \"$@\"");
    struct Row
    {
        const char *name;
        QString executable;
        bool headless;
        QString shell;
        QString expected;
        bool noted; // says that the shell was not found
    };
    const Row rows[] = {
        {"shell for headless", {}, true, "chromium-headless-shell", shellBinary, false},
        {"shell missing", {}, true, "no-such-headless-shell", fullBinary, true},
        {"windowed", {}, false, "chromium-headless-shell", fullBinary, false},
        {"launcher named", "/usr/bin/chromium", true, "chromium-headless-shell", fullBinary, false},
        {"own script", own, true, "chromium-headless-shell", own, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChromiumBrowser::Options options;
        options.executable = row.executable;
        options.headless = row.headless;
        options.headlessShell = row.shell;
        QString error;
        QString note;
        EXPECT_EQ(ChromiumLaunch::ProgramFor(options, &error, &note), row.expected) << error.toStdString();
        EXPECT_EQ(note.contains(QLatin1String("was not found")), row.noted) << note.toStdString();
    }

    ChromiumBrowser::Options options;
    const QStringList shell = ChromiumLaunch::Arguments(options, {}, ChromiumLaunch::IsHeadlessShell(shellBinary));
    const QStringList full = ChromiumLaunch::Arguments(options, {}, ChromiumLaunch::IsHeadlessShell(fullBinary));
    for (const QStringList &args : {shell, full})
        EXPECT_TRUE(args.contains(QStringLiteral("--disable-crashpad-for-testing"))) << "no crash handler";
    EXPECT_TRUE(shell.contains(QStringLiteral("--disable-gpu")));
    EXPECT_FALSE(shell.contains(QStringLiteral("--headless=new")));
    EXPECT_TRUE(full.contains(QStringLiteral("--headless=new")));
    EXPECT_FALSE(full.contains(QStringLiteral("--disable-gpu")));
}

// A fake browser in Python; `commands(n)` reads the next n commands it is sent as JSON objects.
QString writePython(const TempDir &dir, const QString &name, const QByteArray &program)
{
    return writeScript(dir, name,
                       "exec python3 - <<'EOF'\n"
                       "import json, os, time\n"
                       "def commands(count):\n"
                       "    data = b''\n"
                       "    while data.count(b'\\0') < count:\n"
                       "        data += os.read(3, 65536)\n"
                       "    return [json.loads(m) for m in data.split(b'\\0')[:count]]\n" +
                           program + "\nEOF");
}

TEST(DevToolsPipe, AMessageOverTheBoundIsRefusedItsCommandAnsweredAndTheNextOnesStillArrive)
{
    TempDir dir;
    // The second command's reply is 40 MB long; then the first one's reply and an event.
    const QString fake = writePython(dir, QStringLiteral("flood"), R"py(
first, second = commands(2)
head = b'{"id":%d,"result":{"value":"' % second['id']
tail = b'"}}'
os.write(4, head + b'x' * ((40 << 20) - len(head) - len(tail)) + tail + b'\0')
os.write(4, b'{"id":%d,"result":{}}\0' % first['id'])
os.write(4, b'{"method":"After","params":{}}\0')
time.sleep(30))py");
    DevToolsPipe pipe;
    QStringList problems;
    QStringList log;
    QObject::connect(&pipe, &DevToolsPipe::ProtocolProblem, [&](const QString &t) { problems << t; });
    pipe.onEvent = [&](const QByteArray &method, const QByteArray &, const rapidjson::Value &) {
        log << QString::fromLatin1(method);
    };
    QString error;
    ASSERT_TRUE(pipe.Start(fake, {}, &error)) << error.toStdString();
    for (const char *name : {"first", "second"})
        pipe.Send("Runtime.evaluate", "{}", {}, [&, name](const rapidjson::Value *result, const QString &why) {
            log << QStringLiteral("%1: %2").arg(QLatin1String(name), result ? QStringLiteral("result") : why);
        });
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("After")); }, 20000));
    EXPECT_EQ(log.join(" | ").toStdString(), "second: message too long: 41943040 bytes | first: result | After");
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains("longer than 32 MB")) << problems[0].toStdString();
    EXPECT_TRUE(pipe.Running());
}

// The console window pumps events under the browser's signals. Messages that come in meanwhile are
// handed on after the one being handled, whole and in their order; a browser that ends meanwhile has
// what it wrote before its end handed on first.
TEST(DevToolsPipe, MessagesComingInWhileAHandlerPumpsEventsArriveWholeInOrderAndBeforeTheEnd)
{
    TempDir dir;
    // Three events, the last cut in two: its rest and a fourth come once the handler of the first asks.
    const QString more = writePython(dir, QStringLiteral("more"), R"py(
os.write(4, b'{"method":"A"}\0{"method":"B"}\0{"method":"C"')
commands(1)
os.write(4, b',"params":{}}\0{"method":"D"}\0')
print('written', flush=True)
time.sleep(30))py");
    // An event and the reply to a command; the browser ends once the handler of the event asks.
    const QString ends = writePython(dir, QStringLiteral("ends"), R"py(
command = commands(1)[0]
os.write(4, b'{"method":"A"}\0{"id":%d,"result":{}}\0' % command['id'])
commands(1))py");

    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the browser ends" : "more comes in");
        DevToolsPipe pipe;
        QStringList problems;
        QStringList log;
        QObject::connect(&pipe, &DevToolsPipe::ProtocolProblem, [&](const QString &t) { problems << t; });
        QObject::connect(&pipe, &DevToolsPipe::Ended, [&] { log << QStringLiteral("ended"); });
        pipe.onEvent = [&](const QByteArray &method, const QByteArray &, const rapidjson::Value &) {
            log << QString::fromLatin1(method);
            if (method != "A")
                return;
            pipe.Send("Go");
            EXPECT_TRUE(waitUntil([&] { return ending ? !pipe.Running() : pipe.OutputTail().contains("written"); },
                                  10000));
            QCoreApplication::processEvents();
        };
        QString error;
        ASSERT_TRUE(pipe.Start(ending ? ends : more, {}, &error)) << error.toStdString();
        if (ending)
            pipe.Send("Runtime.evaluate", "{}", {}, [&](const rapidjson::Value *result, const QString &why) {
                log << (result ? QStringLiteral("result") : why);
            });
        const QString last = ending ? QStringLiteral("ended") : QStringLiteral("D");
        ASSERT_TRUE(waitUntil([&] { return log.contains(last); }, 10000));
        EXPECT_EQ(log.join(" | ").toStdString(), ending ? "A | result | ended" : "A | B | C | D");
        EXPECT_EQ(problems.join(" | ").toStdString(), "");
    }
}

TEST(DevToolsPipe, CommandsToABrowserThatDoesNotReadNeverBlockAndAreAnsweredWhenItEnds)
{
    TempDir dir;
    const QString fake = writeScript(dir, QStringLiteral("deaf"), "sleep 2");
    DevToolsPipe pipe;
    QString error;
    ASSERT_TRUE(pipe.Start(fake, {}, &error)) << error.toStdString();
    QStringList answers;
    const QByteArray big = DevToolsParams().str("expression", QString(4 << 20, QLatin1Char('a'))).text();
    for (int i = 0; i < 3; ++i)
        pipe.Send("Runtime.evaluate", big, {}, [&](const rapidjson::Value *result, const QString &why) {
            answers << (result ? QStringLiteral("result") : why);
        });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }, 10000));
    EXPECT_EQ(answers, QStringList(3, QStringLiteral("the browser ended")));
}

TEST(DevToolsPipe, ABrowserThatClosedItsCommandEndIsAnErrorNotTheEndOfTheProgram)
{
    TempDir dir;
    // Closes the end it reads commands from, as a dying browser does, then lingers a little.
    const QString fake = writeScript(dir, QStringLiteral("closed"), "exec 3<&-; sleep 2");
    DevToolsPipe pipe;
    QString error;
    ASSERT_TRUE(pipe.Start(fake, {}, &error)) << error.toStdString();
    const QByteArray fd3 = QStringLiteral("/proc/%1/fd/3").arg(pipe.Pid()).toLocal8Bit();
    struct stat st;
    ASSERT_TRUE(waitUntil([&] { return ::lstat(fd3.constData(), &st) != 0; }, 5000));
    QStringList answers;
    pipe.Send("Runtime.evaluate", DevToolsParams().str("expression", QStringLiteral("1")).text(), {},
              [&](const rapidjson::Value *result, const QString &why) {
                  answers << (result ? QStringLiteral("result") : why);
              });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }, 10000));
    EXPECT_EQ(answers.value(0), QStringLiteral("the browser ended"));
}

// ---- a real Chromium ------------------------------------------------------------------------------------

QString singletonFolder(const QString &profile)
{
    const QString target = QFileInfo(profile + QStringLiteral("/SingletonSocket")).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
}

class RealChromium : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (ChromiumLaunch::FindExecutable(
                testEngine() == u"headless-shell" ? QStringLiteral("chromium-headless-shell") : QString(),
                nullptr)
                .isEmpty())
            GTEST_SKIP() << "no Chromium installed";
        WebClientSim::Options options;
        options.root = QStringLiteral(DOVRELAY_WEBSIM_DIR);
        sim = std::make_unique<WebClientSim>(options);
        QString error;
        ASSERT_TRUE(sim->listen(&error)) << error.toStdString();
        host.setLayout(new QVBoxLayout);
        host.resize(800, 500);
        host.show();
    }

    QVariant eval(ChromiumBrowser &browser, const QString &script, bool await = false)
    {
        bool done = false;
        QVariant value;
        auto take = [&](const QVariant &v) {
            value = v;
            done = true;
        };
        if (await)
            browser.EvaluateAwaitingPromise(script, take);
        else
            browser.ExecuteJavaScriptForResult(script, take);
        EXPECT_TRUE(waitUntil([&] { return done; }, 10000)) << script.toStdString();
        return value;
    }

    // The full browser, or its headless shell for that test engine.
    ChromiumBrowser::Options realOptions() const
    {
        ChromiumBrowser::Options options;
        options.profileDir = dir.file("profile");
        if (testEngine() == u"headless-shell")
            options.headlessShell = QStringLiteral("chromium-headless-shell");
        return options;
    }

    TempDir dir;
    QWidget host;
    std::unique_ptr<WebClientSim> sim;
};

TEST_F(RealChromium, PageScriptsValuesAndTheBrowserKilledAndStartedAgain)
{
    ChromiumBrowser::Options options = realOptions();
    auto browser = std::make_unique<ChromiumBrowser>(&host, options);
    QSignalSpy loads(browser.get(), &BrowserRuntime::LoadFinished);
    QSignalSpy titles(browser.get(), &BrowserRuntime::TitleChange);
    QSignalSpy ended(browser.get(), &BrowserRuntime::RenderProcessEnded);
    QStringList lines;
    QObject::connect(browser.get(), &BrowserRuntime::ConsoleMessage, [&](const QString &l) { lines << l; });
    browser->SetDefaultUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(sim->port())));
    browser->CreateBrowser();
    ASSERT_TRUE(waitUntil([&] { return browser->Initialized() && !loads.isEmpty(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return !titles.isEmpty(); }, 5000));
    EXPECT_EQ(titles.first().first().toString(), QStringLiteral("Web client - log in"));
    ASSERT_TRUE(browser->View());

    // Values as the embedded engine hands them over; a script that throws gives an empty value.
    const QVariantMap map = eval(*browser, "({a: 1, b: [true, 'x'], c: 1.5})").toMap();
    EXPECT_EQ(map.value("a").toInt(), 1);
    EXPECT_EQ(map.value("b").toList(), (QVariantList{true, QStringLiteral("x")}));
    EXPECT_DOUBLE_EQ(map.value("c").toDouble(), 1.5);
    EXPECT_FALSE(eval(*browser, "(() => { throw new Error('no'); })()").isValid());
    EXPECT_EQ(eval(*browser, "new Promise(r => setTimeout(() => r(5), 10))", true).toInt(), 5);
    EXPECT_EQ(eval(*browser, "navigator.userAgent").toString().contains("HeadlessChrome"), false);
    browser->ExecuteJavaScript("console.log('one', 2, {k: 1}, null, undefined)", QUrl(), 0);
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }, 5000));
    EXPECT_EQ(lines.last(), QStringLiteral("one 2 Object null undefined"));

    // The browser killed: a renderer that ended; the next reload starts it again on the same page.
    const qint64 first = browser->BrowserPid();
    ASSERT_GT(first, 0);
    EXPECT_GT(browser->RenderProcessPid(), 0);
    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
    EXPECT_TRUE(ended.first().first().toBool());
    EXPECT_FALSE(eval(*browser, "1").isValid());
    const qsizetype loadsBefore = loads.size();
    browser->ReloadIgnoreCache();
    ASSERT_TRUE(waitUntil([&] { return loads.size() > loadsBefore; }, 20000));
    EXPECT_NE(browser->BrowserPid(), first);
    EXPECT_EQ(eval(*browser, "location.port").toString(), QString::number(sim->port()));

    // Closed: the close events, then no process of its profile once it is gone.
    const QList<long> tree = processTree(long(browser->BrowserPid())) << long(browser->BrowserPid());
    // The folder of the full browser's single-instance socket, outside the profile (the shell has none).
    const QString socketFolder = singletonFolder(dir.file("profile"));
    QSignalSpy closed(browser.get(), &BrowserRuntime::Close);
    browser->CloseBrowser(true);
    ASSERT_TRUE(waitUntil([&] { return !closed.isEmpty(); }, 5000));
    browser.reset();
    EXPECT_TRUE(waitUntil([&] { return processesMentioning(dir.file("profile")).isEmpty(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return std::none_of(tree.begin(), tree.end(), processAlive); }, 5000));
    EXPECT_TRUE(socketFolder.isEmpty() || !QFileInfo::exists(socketFolder)) << "nothing left in the temporary folder";
}

// The page closes itself: the next reload opens a new page in the same browser, and the reload after
// that reloads it.
TEST_F(RealChromium, APageThatClosedItselfComesBackWithTheNextReloadAndTheOneAfter)
{
    ChromiumBrowser::Options options = realOptions();
    ChromiumBrowser browser(&host, options);
    QSignalSpy loads(&browser, &BrowserRuntime::LoadFinished);
    QSignalSpy ended(&browser, &BrowserRuntime::RenderProcessEnded);
    browser.SetDefaultUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(sim->port())));
    browser.CreateBrowser();
    ASSERT_TRUE(waitUntil([&] { return browser.Initialized() && !loads.isEmpty(); }, 20000));
    const qint64 pid = browser.BrowserPid();

    // As a page closes its window (its script may not: the browser opened it), over its own session.
    browser.SendInput("Page.close", "{}");
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
    for (const char *round : {"the reload after the close", "the reload after that"}) {
        SCOPED_TRACE(round);
        eval(browser, "window.__before = 1"); // none after the close: no page
        const qsizetype loadsBefore = loads.size();
        browser.ReloadIgnoreCache();
        ASSERT_TRUE(waitUntil([&] { return loads.size() > loadsBefore; }, 20000));
        EXPECT_EQ(eval(browser, "String([location.port, window.__before])").toString().toStdString(),
                  QString::number(sim->port()).toStdString() + ",");
        EXPECT_EQ(browser.BrowserPid(), pid);
    }
}

// Chromium runs document-start scripts in every frame: a frame of the page's own origin, with a title
// of its own that it changes, gets neither the page's script nor a say in the page's title.
TEST_F(RealChromium, AFrameOfThePageRunsNoneOfItsScriptAndItsTitleIsNotThePages)
{
    TempDir site;
    const auto write = [&](const char *name, const QByteArray &body) {
        QFile f(site.file(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    };
    write("index.html", "<!doctype html><title>Top</title><iframe src=\"frame.html\"></iframe>");
    write("frame.html", "<!doctype html><title>Inner</title><script>document.title = 'Inner again';</script>");
    WebClientSim::Options siteOptions;
    siteOptions.root = site.path();
    WebClientSim server(siteOptions);
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();

    ChromiumBrowser::Options options = realOptions();
    ChromiumBrowser browser(&host, options);
    QSignalSpy loads(&browser, &BrowserRuntime::LoadFinished);
    QStringList titles;
    QObject::connect(&browser, &BrowserRuntime::TitleChange, [&](const QString &t) { titles << t; });
    browser.SetDefaultUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())));
    browser.SetDocumentStartScript(QStringLiteral("window.__started = (window.__started || 0) + 1;"));
    browser.CreateBrowser();
    ASSERT_TRUE(waitUntil([&] { return browser.Initialized() && !loads.isEmpty(); }, 20000));
    ASSERT_EQ(eval(browser, "frames[0].document.title").toString(), QStringLiteral("Inner again"));
    EXPECT_EQ(eval(browser, "String([window.__started, frames[0].__started])").toString().toStdString(), "1,");

    // A title set after the frame's: every title the frame reported came before it.
    browser.ExecuteJavaScript(QStringLiteral("document.title = 'Top again'"), QUrl(), 0);
    ASSERT_TRUE(waitUntil([&] { return titles.contains(QStringLiteral("Top again")); }, 5000))
        << titles.join(u'|').toStdString();
    EXPECT_EQ(titles.join(u'|').toStdString(), "Top|Top again");
}

// Renderers killed: the same browser reloads the page. Its zygotes killed too (the process killer
// may take any of them): Chromium cannot launch a renderer again, so the reload starts a new browser.
TEST_F(RealChromium, ARendererKilledAndThenItsZygotesKilledEachComeBackWithTheNextReload)
{
    ChromiumBrowser::Options options = realOptions();
    auto browser = std::make_unique<ChromiumBrowser>(&host, options);
    QSignalSpy loads(browser.get(), &BrowserRuntime::LoadFinished);
    QSignalSpy ended(browser.get(), &BrowserRuntime::RenderProcessEnded);
    browser->SetDefaultUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(sim->port())));
    browser->CreateBrowser();
    ASSERT_TRUE(waitUntil([&] { return browser->Initialized() && !loads.isEmpty(); }, 20000));
    const qint64 first = browser->BrowserPid();

    const auto killTypes = [&](const QList<QByteArray> &types) {
        QList<long> killed;
        for (const long pid : processTree(long(browser->BrowserPid()))) {
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
            const QByteArray line = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            for (const QByteArray &type : types)
                if (line.contains("--type=" + type + '\0') || line.contains("--type=" + type + ' ')) {
                    ::kill(pid_t(pid), SIGKILL);
                    killed << pid;
                }
        }
        return killed;
    };
    // As the console does: every end of the renderer is answered with a reload.
    QObject::connect(browser.get(), &BrowserRuntime::RenderProcessEnded, browser.get(), [&] {
        QTimer::singleShot(0, browser.get(), [&] { browser->ReloadIgnoreCache(); });
    });
    const auto answersOnItsPage = [&] {
        const QString expected = QString::number(sim->port());
        auto port = std::make_shared<QString>();
        QElapsedTimer asked;
        // Asked again every half second: a question put to a renderer that is gone gets no answer.
        return waitUntil(
            [&, port] {
                if (!asked.isValid() || asked.elapsed() > 500) {
                    asked.start();
                    browser->ExecuteJavaScriptForResult("location.port",
                                                        [port](const QVariant &v) { *port = v.toString(); });
                }
                return *port == expected;
            },
            30000);
    };
    ASSERT_TRUE(answersOnItsPage());

    for (const bool zygotes : {false, true}) {
        SCOPED_TRACE(zygotes ? "renderers and zygotes killed" : "renderers killed");
        ended.clear();
        const QList<QByteArray> types = zygotes ? QList<QByteArray>{"renderer", "zygote"} : QList<QByteArray>{"renderer"};
        ASSERT_FALSE(killTypes(types).isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
        ASSERT_TRUE(answersOnItsPage());
        if (zygotes)
            EXPECT_NE(browser->BrowserPid(), first);
        else
            EXPECT_EQ(browser->BrowserPid(), first);
    }

    const QList<long> tree = processTree(long(browser->BrowserPid())) << long(browser->BrowserPid());
    const QString socketFolder = singletonFolder(dir.file("profile"));
    browser.reset();
    EXPECT_TRUE(waitUntil([&] { return processesMentioning(dir.file("profile")).isEmpty(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return std::none_of(tree.begin(), tree.end(), processAlive); }, 5000));
    EXPECT_TRUE(socketFolder.isEmpty() || !QFileInfo::exists(socketFolder))
        << "a browser ended by force leaves nothing in the temporary folder";
}

} // namespace
