#include "BridgeWorld.h"

#include "Dialogs.h"
#include "IniFile.h"
#include "LocalizedTexts.h"
#include "SimulatorProcess.h"
#include "TCEFConfig.h"
#include "TFrmConsole.h"
#include "VIdeverAdjusteNumber.h"
#include "VIdeverConfig.h"
#include "VIdeverJS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Owning pointer, null before the first get() and again after tearDown(); a get() after that would
// build a new world.
BridgeWorld *s_world = nullptr;

class WorldEnvironment : public testing::Environment
{
public:
    void TearDown() override { BridgeWorld::tearDown(); }
};

// Registered during static initialisation, hence before RUN_ALL_TESTS. GoogleTest takes ownership
// of the environment object, so nothing here deletes it.
const auto *s_env = testing::AddGlobalTestEnvironment(new WorldEnvironment);

const char *statusName(TStatusType s)
{
    // Indexed by the numeric value of the status, so the order must match TStatusType, and a
    // status added there needs its name at the same position here.
    static const char *const names[] = {
        "Inject_Initialized",       "Inject_Initializing",         "Inject_Destroying",
        "Inject_Destroy",           "Server_Disconnected",         "Server_Disconnecting",
        "Server_Connected",         "Server_ConnectedDown",        "Server_Connecting",
        "Server_ConnectingNoPhone", "Server_ConnectingReaderCode", "Server_TimeOut"};
    return names[int(s)];
}

} // namespace

BridgeWorld &BridgeWorld::get()
{
    if (!s_world)
        s_world = new BridgeWorld;
    return *s_world;
}

void BridgeWorld::tearDown()
{
    delete s_world;
    s_world = nullptr;
}

BridgeWorld::BridgeWorld()
{
    // The simulator comes first because its port is needed for the URL in Settings.ini and for the
    // knobs.
    m_sim =
        std::make_unique<SimulatorProcess>(QStringLiteral("sim/webclient/dovrelay-websim"), QStringList());
    EXPECT_TRUE(m_sim->started());
    // The simulator's own bridge script is the "js.abr" of the program folder.
    EXPECT_TRUE(QFile::copy(QStringLiteral(DOVRELAY_WEBSIM_DIR "/js.abr"), m_dir.file("js.abr")));
    {
        // The block ends the life of this IniFile before TCEFConfig is created on the same folder.
        platform::IniFile ini(m_dir.file("Settings.ini").toStdString());
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/?titleGap=30&qrRefresh=0&pollMs=0").arg(m_sim->port());
        ini.writeString("Dovrelay", "WebClientUrl", url.toStdString());
    }
    // The port is passed explicitly because s_world is still null while this constructor runs:
    // with the default 0, setSimKnobs would call get() and start building a second world.
    setSimKnobs(QJsonObject{{"scan", 100}}, m_sim->port());
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    GlobalCEFApp = std::make_unique<TCEFConfig>(m_dir.path());
    GlobalCEFApp->SetStartWaitForTesting(0);
    GlobalCEFApp->StartMainProcess();
    m_panel = std::make_unique<QWidget>();
    m_panel->resize(1000, 620);
    m_panel->show();
    // No test waits on an operator.
    Dialogs::setHandler([](const Dialogs::Request &r) {
        // ADD_FAILURE marks the running test as failed but does not stop it; the Ok returned below
        // lets the caller go on.
        ADD_FAILURE() << "unexpected message box: " << r.text.toStdString();
        return QMessageBox::Ok;
    });
}

void setSimKnobs(const QJsonObject &knobs, int port)
{
    // Port 0 stands for the shared world's simulator, which is started here if no test has needed
    // it yet.
    if (port == 0)
        port = BridgeWorld::get().simPort();
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/knobs.json").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = net.post(request, QJsonDocument(knobs).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    // The reply belongs to the local manager, so it is deleted while net still exists.
    delete reply;
}

int BridgeWorld::simPort() const
{
    return m_sim->port();
}

BridgeWorld::~BridgeWorld()
{
    // Pages go before the profile they live on.
    m_panel.reset();
    // Objects released with deleteLater would otherwise wait for a later event loop, after the
    // configuration below is gone. The simulator is a member and ends after this body, so it
    // outlasts the pages.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GlobalCEFApp.reset();
    Dialogs::setHandler({});
}

// The bridge is the context object, so the connections end with it. The lambdas hold this
// recorder's address, so it must not be moved or destroyed while the bridge can still emit.
BridgeRecorder::BridgeRecorder(VIdever &bridge)
{
    // A status is kept twice: as a value in statuses, and as text such as
    // "status:Server_Connected" in events, where its order relative to "connected" or
    // "initialized" can be checked.
    QObject::connect(&bridge, &VIdever::OnGetStatus, &bridge, [this, &bridge](QObject *) {
        statuses << bridge.Status();
        events << QStringLiteral("status:") + QLatin1String(statusName(bridge.Status()));
    });
    QObject::connect(&bridge, &VIdever::OnConnected, &bridge, [this](QObject *) { events << "connected"; });
    QObject::connect(&bridge, &VIdever::OnDisconnected, &bridge,
                     [this](QObject *) { events << "disconnected"; });
    QObject::connect(&bridge, &VIdever::OnDisconnectedBrute, &bridge,
                     [this](QObject *) { events << "brute"; });
    QObject::connect(&bridge, &VIdever::OnAfterInitialize, &bridge,
                     [this](QObject *) { events << "initialized"; });
    QObject::connect(&bridge, &VIdever::OnErroAndWarning, &bridge,
                     [this](QObject *, const QString &e, const QString &i) { errors << e + " | " + i; });
}

std::unique_ptr<VIdever> makeBridge()
{
    BridgeWorld &world = BridgeWorld::get();
    auto bridge = std::make_unique<VIdever>(ProgramSettings::load(GlobalCEFApp->ProgramDir()));
    bridge->SetConsoleParent(world.panel());
    bridge->InjectJS()->AutoUpdateTimeOut = 20;
    bridge->Config()->SetAutoDelay(30);
    bridge->Config()->SetReceiveAttachmentAuto(false);
    bridge->Config()->SetZoom(0);
    bridge->Config()->SetSecondsMonitor(1);
    bridge->Config()->SetShowRandom(false);
    bridge->AjustNumber().SetLengthPhone(8);
    bridge->AjustNumber().SetDDIDefault(55);
    bridge->SetFormQrCodeType(TFormQrCodeType::Ft_Http);
    bridge->SetLanguageInject(TLanguageInject::TL_English);
    return bridge;
}

bool loginAndWait(VIdever &bridge)
{
    bridge.FormQrCodeStart(true);
    // Without a console no login can follow, so this answers at once instead of using up the wait.
    if (!bridge.Console())
        return false;
    return waitUntil([&] { return bridge.Status() == TStatusType::Inject_Initialized; }, 60000);
}

QVariant pageEval(VIdever &bridge, const QString &script)
{
    QVariant result;
    // A separate flag is needed because a script may legitimately answer an invalid QVariant,
    // which would look the same as no answer yet.
    bool answered = false;
    if (!bridge.Console())
        return result;
    bridge.Console()->ExecuteJSForResult(script, [&](const QVariant &v) {
        result = v;
        answered = true;
    });
    waitUntil([&] { return answered; }, 20000);
    return result;
}

QJsonArray pageCalls(VIdever &bridge)
{
    // The list travels as JSON text. A page without the simulator object gives [], and a missing
    // answer gives an empty string that also parses to an empty array, so an empty result alone
    // does not prove that the page was reached.
    const QString json =
        pageEval(bridge, QStringLiteral("JSON.stringify((window.__sim && window.__sim.calls) || [])"))
            .toString();
    return QJsonDocument::fromJson(json.toUtf8()).array();
}

QJsonArray pageCallsOf(VIdever &bridge, const QString &fn)
{
    QJsonArray out;
    for (const auto &v : pageCalls(bridge))
        if (v.toObject().value("fn").toString() == fn)
            out.append(v);
    return out;
}
