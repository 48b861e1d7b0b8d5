#include "StartUp.h"

#include "ExecutablePath.h"
#include "ProgramSettings.h"
#include "LocalizedTexts.h"
#include "InstanceLock.h"
#include "LoadEmbeddedEngine.h"
#include "ProgramFolder.h"
#include "ProgramArguments.h"
#include "NetworkPrefs.h"
#include "NoticeBox.h"
#include "PageHandle.h"
#include "PageSupervisor.h"
#include "TFrmConfigNetWork.h"
#include "StaleInstances.h"
#include "StopRequests.h"
#include "Terminal.h"
#include "TCEFConfig.h"
#include "TestSendRun.h"
#include "Tfrminifile.h"
#include "Tfrmmain.h"
#include "RelayCore.h"
#include "VIdever.h"
#include "VIdeverAdjusteNumber.h"
#include "VIdeverConfig.h"
#include "VIdeverJS.h"
#include "Dialogs.h"
#include "ConsoleLog.h"
#include "ExitCodes.h"
#include "RelayConsoleSource.h"
#include "SettingsFile.h"
#include "TerminalQrCode.h"
#include "WebConsole.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QDateTime>
#include <QDir>
#include <QDeadlineTimer>
#include <QThread>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// The resources live in a static library; Q_INIT_RESOURCE must stand outside any namespace.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {

// The values the main window's stored form gives the bridge component.
void configureBridge(VIdever *bridge, QWidget *panel)
{
    bridge->InjectJS()->AutoUpdateTimeOut = 20;
    VIdeverConfig *config = bridge->Config();
    config->SetAutoDelay(30);
    config->SetReceiveAttachmentAuto(false);
    config->SetZoom(0);
    config->SetSecondsMonitor(1);
    config->SetShowRandom(false);
    bridge->AjustNumber().SetLengthPhone(8);
    bridge->AjustNumber().SetDDIDefault(55);
    bridge->SetFormQrCodeType(TFormQrCodeType::Ft_Http);
    bridge->SetLanguageInject(TLanguageInject::TL_English);
    bridge->SetConsoleParent(panel);
}

void writeDiagnostic(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string &line : lines)
        out << line << "\r\n";
}

void applyStyle(QApplication &app)
{
    initAppResources();
    QFile sheet(QStringLiteral(":/styles/Windows10 Green.qss"));
    if (!sheet.open(QIODevice::ReadOnly))
        return; // default look
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

// Tests and the start-up benchmark learn when the message loop runs through a file they name.
void announceLoopStart()
{
    const QString path = qEnvironmentVariable("DOVRELAY_READY_FILE");
    if (path.isEmpty())
        return;
    QTimer::singleShot(0, [path] {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "\n");
    });
}

// Tests only: DOVRELAY_INSTANCE_SCOPE names an instance scope of its own, so that whole-program tests,
// each from its own folder, run side by side. Within a scope the rule is the account's: one lock, and
// the stale scan ends leftovers of the same program folder only. Unset: the account's rule.
QString instanceScope()
{
    QString scope = qEnvironmentVariable("DOVRELAY_INSTANCE_SCOPE").trimmed();
    for (QChar &c : scope)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_' && c != u'.')
            c = u'_';
    return scope;
}

std::string instanceMutexName(const QString &scope)
{
    return scope.isEmpty() ? std::string(kInstanceMutexName) : std::string(kInstanceMutexName) + "." + scope.toStdString();
}

// "-testsend": one message to the own number instead of the business queue.
int runTestSend(QApplication &app, const ProgramSettings &extra)
{
    auto *bridge = new VIdever(extra);
    TestSendRun run(bridge, extra.testSendLoginSeconds);
    configureBridge(bridge, run.Panel());
    bridge->Loaded();
    run.show();
    run.Start();
    announceLoopStart();
    return app.exec();
}

void tellConsoleProblem(const QString &text)
{
    std::fprintf(stderr, "Dovrelay: %s\n", text.toLocal8Bit().constData());
    AppendConsoleLog(text, QStringLiteral("WEB CONSOLE"));
}

// With a terminal on stdout, each new login QR code of a headless run is drawn there.
void printQrCodesOnTerminal(RelayConsoleSource &source)
{
    if (!platform::StdoutIsTerminal())
        return;
    QObject::connect(&source, &RelayConsoleSource::qrCodeChanged, &source, [](const QImage &image) {
        const QString text = TerminalQrCode::render(image);
        if (text.isEmpty())
            return;
        const QByteArray bytes = "\nScan this code with WhatsApp on the phone (Linked devices):\n" + text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    });
}

// A headless run has nobody to answer a box: each one is logged and answered as its default.
QMessageBox::StandardButton answerUnseen(const Dialogs::Request &request)
{
    std::fprintf(stderr, "Dovrelay: message: %s\n", request.text.toLocal8Bit().constData());
    AppendConsoleLog(request.text, QStringLiteral("MessageBox"));
    if (request.defaultButton != QMessageBox::NoButton)
        return request.defaultButton;
    for (const QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Yes})
        if (request.buttons.testFlag(b))
            return b;
    return QMessageBox::Ok;
}

// A headless run shows nothing: a window made for a widget all the same is a fault, and said.
class WindowWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::PlatformSurface || !watched->inherits("QWidgetWindow") ||
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() != QPlatformSurfaceEvent::SurfaceCreated)
            return false;
        QString name = watched->objectName();
        for (const QWidget *w : QApplication::topLevelWidgets())
            if (static_cast<QObject *>(w->windowHandle()) == watched)
                name = QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), w->windowTitle());
        const QString text = QStringLiteral("A window was made in a headless run: ") + name;
        std::fprintf(stderr, "Dovrelay: %s\n", text.toLocal8Bit().constData());
        AppendConsoleLog(text, QStringLiteral("Headless"));
        return false;
    }
};

void printUsage()
{
    std::printf("Usage: Dovrelay [-headless] [-autosend [soapurl=URL] [entityid=N] [username=NAME] [password=SECRET]]\n"
                "       Dovrelay -network\n"
                "       Dovrelay --help\n"
                "\n"
                "Without arguments the window opens for an operator. -autosend (any letter case) runs\n"
                "unattended: the given values are written into Settings.ini, the program logs in, sends\n"
                "the queue, reports every outcome and closes itself when the queue is empty, after one\n"
                "hour at the latest. A soapurl the service clients refuse, an entityid that is not a\n"
                "number or a value holding a line break closes the run. -network shows only the network\n"
                "window (exit code 1 when its settings could not be saved).\n"
                "\n"
                "-headless (anywhere on the line) shows no window at all: the web console (ConsolePort\n"
                "in Settings.ini), the console log and this terminal are the interface; message boxes\n"
                "are logged and answered as their default; a login QR code is drawn here when stdout\n"
                "is a terminal. It needs no display.\n"
                "\n"
                "Exit codes:\n");
    for (const ExitCodeText &c : kExitCodeTexts)
        std::printf("  %d  %s\n", ToInt(c.code), c.meaning);
}

} // namespace

SenderRun::SenderRun(const ProgramSettings &settings, bool headless, SenderBridge *bridge)
    : m_headless(headless), m_core(std::make_unique<RelayCore>(settings))
{
    m_core->SetBridge(bridge);
    startWebConsole(settings.chromiumEngine() ? QStringLiteral("chromium") : QStringLiteral("embedded"));
    if (headless) {
        QObject::connect(m_core.get(), &RelayCore::noticeRequested, m_core.get(),
                         [](const QString &text, RelayCore::Notice kind) { showNoticeBox(text, kind); });
        // No settings window to open, and nobody to fill one: the run ends, as a refused command
        // line does, with the missing values named.
        QObject::connect(m_core.get(), &RelayCore::settingsWanted, m_core.get(), [core = m_core.get()] {
            const QString text = QStringLiteral(
                "Settings.ini lacks the account (URL, Username, Password, EntityID): write them there, or "
                "give them after -autosend; a headless run opens no settings window, so it ends");
            std::fprintf(stderr, "Dovrelay: %s\n", text.toLocal8Bit().constData());
            AppendConsoleLog(text, QStringLiteral("Settings"));
            core->CloseAsRefused();
        });
        return;
    }
    m_window = std::make_unique<Tfrmmain>(*m_core);
    m_settingsWindow = std::make_unique<Tfrminifile>(*m_core, m_window.get());
    m_window->SetSettingsWindow(m_settingsWindow.get());
}

SenderRun::~SenderRun()
{
    // The console reads the core, the window draws it: both go first.
    m_console.reset();
    m_source.reset();
    m_settingsWindow.reset();
    m_window.reset();
    m_core.reset();
}

void SenderRun::start(const std::function<void()> &started)
{
    m_core->Start();
    if (started)
        started();
    if (m_window)
        m_window->show();
}

// The web console and what it reads, when Settings.ini turns it on. It never stops the sender: a
// console that cannot start is told and the program runs on without it.
void SenderRun::startWebConsole(const QString &engine)
{
    RelayCore &core = *m_core;
    // A headless run watches the login QR code for the terminal even without the console.
    if (m_headless)
        m_source = std::make_unique<RelayConsoleSource>(core, engine);
    const auto settings = SettingsFile::read(core.SettingsFileName());
    if (!settings)
        return;
    if (!settings->consolePortValid) {
        tellConsoleProblem(QStringLiteral("The web console stays off: ConsolePort in Settings.ini is no port number"));
        return;
    }
    if (settings->consolePort == 0)
        return;
    // Made at the first start with the console on, so that this start can show it once.
    ConsoleToken token = ConsoleToken::loadOrCreate(
        QDir(GlobalCEFApp->ProgramDir()).filePath(QString::fromLatin1(ConsoleToken::kFileName)));
    if (!token.isValid()) {
        tellConsoleProblem(QStringLiteral("The web console stays off: %1").arg(token.error()));
        return;
    }
    if (!m_source)
        m_source = std::make_unique<RelayConsoleSource>(core, engine);
    m_console = std::make_unique<WebConsole>(*m_source, std::move(token));
    WebConsoleOptions options;
    options.address = settings->consoleAddress;
    options.port = settings->consolePort;
    options.hostNames = settings->consoleHostNames;
    options.sessionIdle = std::chrono::minutes(settings->consoleSessionIdleMinutes);
    options.sessionMaxAge = std::chrono::hours(settings->consoleSessionHours);
    if (!m_console->start(options)) {
        tellConsoleProblem(QStringLiteral("The web console stays off: %1").arg(m_console->error()));
        m_console.reset();
        if (!m_headless)
            m_source.reset();
    }
}

int RunDovrelay(int argc, char **argv)
{
    QStringList own;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Taken out wherever it stands: the sender's own reading of the line (first argument
        // "-autosend", then its values) stays as it was.
        if (arg.compare(QLatin1String("-headless"), Qt::CaseInsensitive) == 0)
            headless = true;
        else
            own << arg;
    }
    // Answered before anything starts: no lock, no files, no runtime.
    if (!own.isEmpty() && (own.first() == QLatin1String("--help") || own.first() == QLatin1String("-h"))) {
        printUsage();
        return ToInt(ExitCode::Done);
    }
    if (headless && !own.isEmpty() && own.first().compare(QLatin1String("-network"), Qt::CaseInsensitive) == 0) {
        std::fprintf(stderr, "Dovrelay: -network is a window and cannot run with -headless\n");
        return ToInt(ExitCode::CommandLineRefused);
    }
    ProgramArguments::set(own);

    const std::string dir = platform::programDataDir();
    if (!QDir::setCurrent(QString::fromStdString(dir))) {
        std::fprintf(stderr, "Dovrelay: cannot open the program folder %s\n", dir.c_str());
        return ToInt(ExitCode::StartUpFailed);
    }

    // The lock comes first, so a second start never rebuilds the running sender's files or opens its
    // browser storage.
    std::vector<std::string> diagnostic {platform::joinPath(dir, "ConfVIdever.ini")};
    const QString scope = instanceScope();
    switch (platform::InstanceLock::acquire(instanceMutexName(scope))) {
    case platform::InstanceLock::Result::Acquired:
        break;
    case platform::InstanceLock::Result::NoHandle:
        diagnostic.push_back("??");
        break;
    case platform::InstanceLock::Result::AlreadyExists:
        diagnostic.push_back("Exists");
        writeDiagnostic(platform::joinPath(dir, "test.txt"), diagnostic);
        if (TestSendRun::Requested()) {
            std::fprintf(stdout, "Not sent: another Dovrelay runs for this account\n");
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // Asking the application to terminate has nothing to do here: no window exists yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        return TestSendRun::Requested() ? TestSendRun::kNoSession : ToInt(ExitCode::Done);
    }

    if (!platform::folderWritable(dir)) {
        std::fprintf(stderr, "Dovrelay: the program folder %s is not writable: %s\n", dir.c_str(), std::strerror(errno));
        return ToInt(ExitCode::StartUpFailed);
    }
    // The file is rebuilt at every start, but the network settings in it must last: a sender behind
    // a proxy has to come up through it after a restart.
    const auto network = StoredConfigNetWork(platform::joinPath(dir, "ConfVIdever.ini"));
    QFile::remove(QString::fromStdString(platform::joinPath(dir, "ConfVIdever.ini")));

    // Qt WebEngine runs its sub-processes from its own helper executable, so this process is always
    // the sender's main process; the sub-process branch of the start-up never runs here.
    static std::mutex runtimeLock;
    GlobalCEFApp = std::make_unique<TCEFConfig>();
    GlobalCEFApp->LL = &runtimeLock;
    // The extra section of Settings.ini, read once: every part gets its values from here.
    const ProgramSettings extra = ProgramSettings::load(GlobalCEFApp->ProgramDir());
    GlobalCEFApp->SetSettings(extra);
    if (!GlobalCEFApp->StartMainProcess()) {
        std::fprintf(stderr, "Dovrelay: the browser runtime cannot start (Qt WebEngine helper or resources missing)\n");
        GlobalCEFApp.reset();
        return ToInt(ExitCode::StartUpFailed);
    }

    // Qt WebEngine comes into this process only for the embedded engine: a run on the system's
    // Chromium never maps it.
    if (!extra.chromiumEngine()) {
        QString error;
        if (!LoadEmbeddedEngine(&error)) {
            std::fprintf(stderr, "Dovrelay: the browser runtime cannot start: %s\n", error.toLocal8Bit().constData());
            GlobalCEFApp.reset();
            return ToInt(ExitCode::StartUpFailed);
        }
    }
    const ProxySettings proxy = NetworkPrefs::RestoreAtStart(network);

    const bool networkOnly = !ProgramArguments::get().isEmpty() &&
                             ProgramArguments::get().first().compare(QLatin1String("-network"), Qt::CaseInsensitive) == 0;

    platform::KillStaleInstances(platform::executableFileName("Dovrelay"),
                                 scope.isEmpty() ? std::string() : platform::executableDir());
    SetTextAddresses(extra.componentUrl, extra.frameworkUrl);

    // Qt and Chromium see only the program name: the program's own arguments are not theirs.
    std::vector<char *> qtArgv {argv[0], nullptr};
    int qtArgc = 1;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt WebEngine needs a QApplication; a headless run makes no window, and on the offscreen
    // platform it needs no display either.
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int code = ToInt(ExitCode::Done);
    {
        QApplication app(qtArgc, qtArgv.data());
        QApplication::setApplicationName(QStringLiteral("Dovrelay"));
        applyStyle(app);
        {
            // Unattended runs log every message box and let none wait for ever.
            if (headless) {
                Dialogs::setHandler(answerUnseen);
                app.installEventFilter(new WindowWatch(&app));
            }
            else
                Dialogs::setLogger([](const QString &text) {
                std::fprintf(stderr, "Dovrelay: message: %s\n", text.toLocal8Bit().constData());
                AppendConsoleLog(text, QStringLiteral("MessageBox"));
            });
            if (!proxy.problem.isEmpty()) {
                const QString text = QStringLiteral("The network settings of ConfVIdever.ini are not used: %1")
                                         .arg(proxy.problem);
                std::fprintf(stderr, "Dovrelay: %s\n", text.toLocal8Bit().constData());
                GlobalCEFApp->SetLogConsoleActive(true);
                AppendConsoleLog(text, QStringLiteral("Proxy"));
            }
            if (networkOnly) {
                // Only the network window: what it saves goes in at the next start. Its texts in
                // the language the bridge gives the sender's windows.
                TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
                announceLoopStart();
                code = ConfigureNetWork(nullptr) ? 0 : 1;
                GlobalCEFApp->ReleaseProfile();
                GlobalCEFApp.reset();
                return code;
            }
            if (TestSendRun::Requested()) {
                code = runTestSend(app, extra);
            } else {
                // The page's console is never shown without a main window; its closing must not be
                // taken for the end of the program all the same.
                if (headless)
                    QApplication::setQuitOnLastWindowClosed(false);
                auto *bridge = new VIdever(extra);
                bridge->SetNoScreen(headless);
                configureBridge(bridge, nullptr);
                SenderRun run(extra, headless, bridge);
                // The real page gets a supervisor, and what the browser reports itself reaches the core.
                RelayCore &core = run.core();
                PageHandle *page = bridge->Page();
                // A separate browser that cannot start or talks nonsense is named, as an incomplete
                // script is.
                QObject::connect(page, &PageHandle::BrowserProblem, &core, &RelayCore::ReportProblem);
                QObject::connect(page, &PageHandle::BrowserUnusable, &core, &RelayCore::BrowserUnusable);
                auto *supervisor = new PageSupervisor(
                    *bridge, *page, PageSupervisor::FromSettings(extra),
                    {[&core] { return core.SendStepRunning(); }, [&core] { return core.terminated(); }}, &core);
                QObject::connect(supervisor, &PageSupervisor::pauseWanted, &core, &RelayCore::SetSendingPaused);
                QObject::connect(supervisor, &PageSupervisor::runLost, &core, &RelayCore::EndRunAsLostConnection);
                // The page lives in the window's right-hand panel; without a window it has its own.
                if (run.window())
                    bridge->SetConsoleParent(run.window()->browserPanel);
                if (headless && run.consoleSource())
                    printQrCodesOnTerminal(*run.consoleSource());
                // A service stop or Ctrl+C closes as EXIT does, instead of ending the program in the
                // middle of a send step.
                platform::CatchStopRequests(&run.core(), [core = &run.core()] {
                    std::fprintf(stderr, "Dovrelay: asked to end by the system; closing\n");
                    core->Stop();
                });
                run.start([bridge] { bridge->Loaded(); });
                announceLoopStart();
                code = app.exec();
                if (code == 0)
                    code = ToInt(run.core().RunExitCode());
            }
            // A headless run's console has no main window to go with: what is left of it goes before
            // the runtime, as it would with the main window.
            if (headless)
                for (QWidget *w : QApplication::topLevelWidgets())
                    w->deleteLater();
        }
        // The one end of the program, whatever ended the loop (EXIT, the close timers, a stop from
        // the system, a refused start): the windows and their pages are gone above; the runtime
        // and its profile are freed only here. Freeing the profile while a page's renderer is still
        // winding down corrupts Qt WebEngine's memory, so the loop runs until the renderers (the
        // processes the helper's zygotes forked) have ended, 5 s at most; then the profile goes,
        // before the QApplication. Under the namespace sandbox a helper is that namespace's init,
        // and its one child is the zygote itself, not a renderer.
        const auto renderersLeft = [] {
            for (const long helper : platform::ChildProcesses(long(QCoreApplication::applicationPid()))) {
                const std::vector<long> zygotes =
                    platform::IsNamespaceInit(helper) ? platform::ChildProcesses(helper) : std::vector<long> {helper};
                for (const long zygote : zygotes)
                    if (!platform::ChildProcesses(zygote).empty())
                        return true;
            }
            return false;
        };
        QDeadlineTimer renderersGone(5000);
        do {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        } while (renderersLeft() && !renderersGone.hasExpired());
        if (GlobalCEFApp)
            GlobalCEFApp->ReleaseProfile();
    }
    GlobalCEFApp.reset();
    return code;
}
