#include "ConsoleSession.h"

#include "ProgramSettings.h"
#include "IniFile.h"
#include "JsLiteral.h"
#include "LocalizedTexts.h"
#include "ProcessRunner.h"
#include "TCEFConfig.h"
#include "TClassPadrao.h"
#include "TFrmConsole.h"
#include "WebClientSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

ConsoleSession::ConsoleSession(const QString &query, const QJsonObject &knobs,
                               std::function<void(const QUrl &)> openExternally)
    : openExternally(std::move(openExternally))
{
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    WebClientSim::Options options;
    options.root = QStringLiteral(DOVRELAY_WEBSIM_DIR);
    options.knobs = knobs;
    sim = std::make_unique<WebClientSim>(options);
    QString error;
    EXPECT_TRUE(sim->listen(&error)) << error.toStdString();
    pageUrl = QStringLiteral("http://127.0.0.1:%1/").arg(sim->port());
    if (!query.isEmpty())
        pageUrl += QLatin1Char('?') + query;
    ensureRuntime();
    {
        platform::IniFile ini(programDir().file("Settings.ini").toStdString());
        ini.writeString("Dovrelay", "WebClientUrl", pageUrl.toStdString());
        ini.writeString("Dovrelay", "BrowserEngine", "embedded");
        for (const auto &[key, value] : ProcessRunner::engineSettings())
            ini.writeString("Dovrelay", key.toStdString(), value.toStdString());
    }
    TClassPadrao::SetConstructionPumpMs(1);

    owner = std::make_unique<TestOwner>();
    EXPECT_TRUE(owner->js->Ready());
    console = newConsole();
    owner->bind(console);
}

TFrmConsole *ConsoleSession::newConsole() const
{
    TFrmConsole::Setup setup = TFrmConsole::Setup::Of(ProgramSettings::load(programDir().path()));
    setup.openExternally = openExternally;
    setup.noScreen = noScreen;
    return new TFrmConsole(nullptr, std::move(setup));
}

// The console is a QPointer, so it is null here if the window has already freed itself. Otherwise
// its deferred deletion is run at once by sendPostedEvents. The wait is limited to 10 seconds and
// teardown goes on either way. The owner goes after the console that was bound to it.
ConsoleSession::~ConsoleSession()
{
    if (console)
        console->deleteLater();
    // Pages go before the profile they live on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitUntil([] { return renderers() == 0; }, 10000);
    TClassPadrao::SetConstructionPumpMs(10);
    owner.reset();
    sim.reset();
}

namespace {

// Frees the shared runtime while the application and its event loop still exist.
class RuntimeEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        waitUntil([] { return ConsoleSession::renderers() == 0; }, 10000);
        GlobalCEFApp.reset();
    }
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the object.
const ::testing::Environment *const kRuntimeEnvironment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

} // namespace

const TempDir &ConsoleSession::programDir()
{
    static const TempDir dir;
    return dir;
}

void ConsoleSession::ensureRuntime()
{
    // Later sessions reuse the configuration. If a test has reset the global in between, a new one
    // is made on the same folder.
    if (GlobalCEFApp)
        return;
    const TempDir &dir = programDir();
    QFile::copy(QStringLiteral(DOVRELAY_WEBSIM_DIR "/js.abr"), dir.file("js.abr"));
    GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
    GlobalCEFApp->SetStartWaitForTesting(0);
    EXPECT_TRUE(GlobalCEFApp->StartMainProcess());
    GlobalCEFApp->SetLogConsoleActive(true);
}

int ConsoleSession::renderers()
{
    const qint64 self = QCoreApplication::applicationPid();
    // The process name in the stat line stands in parentheses and may itself hold spaces or
    // parentheses, so fields are counted after the last one. From "1234 (a b) S 77 ..." the rest
    // is "S 77 ...", whose item 1 is the parent, 77. A process that has gone gives -1, which ends
    // the walk below.
    const auto parentOf = [](const QString &pid) -> qint64 {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray s = stat.readAll();
        return s.mid(s.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    };
    int n = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmd.open(QIODevice::ReadOnly) || !cmd.readAll().contains("--type=renderer"))
            continue;
        // Renderers are started by the browser's zygote, which is our child.
        for (qint64 p = parentOf(entry); p > 1; p = parentOf(QString::number(p))) {
            if (p == self) {
                ++n;
                break;
            }
        }
    }
    return n;
}

void ConsoleSession::connect(TFormQrCodeType type)
{
    console->show();
    console->Connect();
    console->StartQrCode(type, true);
}

bool ConsoleSession::login()
{
    // The guard on window.__sim lets the wait start before the page has defined its simulator
    // object.
    if (!waitUntil([&] { return eval(QStringLiteral("window.__sim && __sim.phase")).toString() == "code"; }))
        return false;
    eval(QStringLiteral("__sim.scan()"));
    return waitUntil([&] { return owner->status == TStatusType::Inject_Initialized; }, 30000);
}

// Answers an invalid QVariant when there is no connected console and also when no answer comes
// within 10 seconds, so callers see false, 0 or an empty string in these cases.
QVariant ConsoleSession::eval(const QString &script)
{
    struct State
    {
        bool done = false;
        QVariant result;
    };
    // Shared with the callback, because an answer may come after the wait has given up and this
    // function has returned.
    auto state = std::make_shared<State>();
    if (!console || !console->Conectado())
        return {};
    console->ExecuteJSForResult(script, [state](const QVariant &v) {
        state->result = v;
        state->done = true;
    });
    waitUntil([&] { return state->done; }, 10000);
    return state->result;
}

void ConsoleSession::pageLog(const QString &line)
{
    // The trailing true gives the script a value of its own, as console.log returns undefined.
    eval(QStringLiteral("console.log(") + JsLiteral(line) + QStringLiteral("), true"));
}

QList<QJsonObject> ConsoleSession::calls(const QString &fn) const
{
    QList<QJsonObject> out;
    for (const QByteArray &line : sim->records()) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("fn").toString() == fn)
            out << o;
    }
    return out;
}

bool ConsoleSession::close()
{
    if (!console)
        return true;
    bool closed = false;
    QObject::connect(console, &TFrmConsole::closed, [&] { closed = true; });
    QCoreApplication::postEvent(console, new QEvent(TFrmConsole::WM_CONSOLE_CLOSE));
    if (!waitUntil([&] { return closed; }, 15000))
        return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // True needs more than the closed signal: the window must also have been deleted, which clears
    // the QPointer.
    return console.isNull();
}
