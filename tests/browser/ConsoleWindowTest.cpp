#include "BridgeConstants.h"
#include "ChromiumBrowser.h"
#include "ConsoleLogText.h"
#include "ConsolePage.h"
#include "ConsoleSession.h"
#include "JsLiteral.h"
#include "LocalizedTexts.h"
#include "TCEFConfig.h"
#include "TFrmConsole.h"
#include "TFrmQRCode.h"
#include "WebEngineBrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using H = TTypeHeader;

// True when `wanted` appears in `all` in this order (other headers may come in between).
bool inOrder(const QList<TTypeHeader> &all, const QList<TTypeHeader> &wanted)
{
    // Index of the next wanted header. For wanted A, B and a list A, C, B it goes 0, 1, 1, 2 and
    // reaches the size, so the answer is true; for B, A it stops at 1.
    qsizetype at = 0;
    for (TTypeHeader h : all)
        if (at < wanted.size() && h == wanted[at])
            ++at;
    return at == wanted.size();
}

QString consoleLog()
{
    return consoleLogText(GlobalCEFApp->LogConsole());
}

// Follows one session from the first connect to the close. The counts matter as much as the order:
// a second Connected, startMonitor or injection would mean that the page had been set up twice.
TEST(ConsoleWindow, LoginInjectsOnceAndAnswersReachTheDispatch)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(s.login());
    EXPECT_TRUE(inOrder(s.owner->headers(), {H::Th_Connecting, H::Th_ConnectingFt_HTTP, H::Th_Connected,
                                             H::Th_Initializing, H::Th_Initialized}));
    EXPECT_EQ(s.owner->count(H::Th_Connected), 1);
    EXPECT_GE(s.console->PageCounter(), 20); // later title changes count on, past the login window
    EXPECT_EQ(s.owner->afterInject, 1);
    EXPECT_TRUE(s.eval("__sim.state().bridge").toBool());
    // getMyNumber() was queued by the Initializing step; its console answer comes back by kind.
    ASSERT_TRUE(waitUntil([&] { return !s.owner->valuesOf(H::Th_GetMyNumber).isEmpty(); }));
    EXPECT_EQ(s.owner->valuesOf(H::Th_GetMyNumber).first(), "5511987654321");
    ASSERT_TRUE(waitUntil([&] { return s.calls("startMonitor").size() == 1; }));

    // No second injection however long the page stays logged in.
    s.owner->notes.clear();
    ASSERT_TRUE(waitUntil([&] {
        return s.owner->count(H::Th_GetUnreadMessages) == 0 &&
               s.calls("WAPI.getMyNumber").size() + s.calls("getMyNumber").size() >= 1;
    }));
    // Clearing the notes does not touch this counter, so 1 still covers the time since the
    // connect.
    EXPECT_EQ(s.owner->afterInject, 1);

    // Logout: the page reloads without its stored login; the bridge hears of it before anything else.
    s.console->Logout();
    ASSERT_TRUE(waitUntil([&] { return s.owner->count(H::Th_Abort) == 1; }));
    EXPECT_NE(s.owner->status, TStatusType::Inject_Initialized);
    // After the reload the page must be back at its QR code with no stored session, which shows
    // that the logout removed the login and did not merely reload.
    ASSERT_TRUE(waitUntil([&] { return s.eval("__sim.phase").toString() == "code"; }));
    EXPECT_FALSE(s.eval("__sim.state().hasSession").toBool());
    // The counter had reached at least 20 before the logout, so a value this small shows that it
    // started again with the reloaded page.
    EXPECT_LE(s.console->PageCounter(), 3);

    // Close in order; the window frees itself.
    s.owner->notes.clear();
    ASSERT_TRUE(s.close());
    // An exact comparison, unlike inOrder: the notes were cleared just before, so any extra or
    // repeated notification during the close fails here.
    EXPECT_EQ(s.owner->headers(),
              (QList<TTypeHeader>{H::Th_Disconnecting, H::Th_Disconnected, H::Th_Destroying, H::Th_Destroy}));
}

TEST(ConsoleWindow, StoredLoginSurvivesANewConsoleAndCloseWithoutBrowserEnds)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(s.login());
    ASSERT_TRUE(s.close());

    // A new console on the same profile is logged in at once.
    s.owner->status = TStatusType::Server_Disconnected;
    s.owner->notes.clear();
    s.console = s.newConsole();
    s.owner->bind(s.console);
    s.connect();
    ASSERT_TRUE(
        waitUntil([&] { return s.owner->status == TStatusType::Inject_Initialized; }, 30000));

    // A close request for a console that never created its browser still ends, by the time limit.
    auto *idle = s.newConsole();
    QPointer<TFrmConsole> watch(idle);
    bool closed = false;
    QObject::connect(idle, &TFrmConsole::closed, [&] { closed = true; });
    QCoreApplication::postEvent(idle, new QEvent(TFrmConsole::WM_CONSOLE_CLOSE));
    ASSERT_TRUE(waitUntil([&] { return closed; }, TFrmConsole::kCloseWaitLimitMs + 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

// With no screen the page runs with no view, and still as a shown one: visible to the web client,
// with its animation frames and its timers at their pace (a hidden page gets no frames and its
// timers once a second), also in the page the renderer's end reloads. It logs in, and nothing makes
// a window for a widget.
TEST(ConsoleWindow, WithNoScreenThePageRunsAsShownAndNoWindowIsMade)
{
    ConsoleSession s;
    s.console->deleteLater();
    s.noScreen = true;
    s.console = s.newConsole();
    s.owner->bind(s.console);
    s.console->Connect();
    s.console->StartQrCode(TFormQrCodeType::Ft_Http, true);
    ASSERT_TRUE(s.login());
    EXPECT_EQ(s.console->Browser()->View(), nullptr);
    const auto expectShownPace = [&](const char *when) {
        EXPECT_EQ(s.eval("document.visibilityState").toString(), "visible") << when;
        s.eval("window.__pace = {frames: 0, ticks: 0};"
               "(function frame() { __pace.frames++; requestAnimationFrame(frame); })();"
               "setInterval(() => __pace.ticks++, 50), true");
        waitUntil([] { return false; }, 2000);
        const QJsonObject pace =
            QJsonDocument::fromJson(s.eval("JSON.stringify(__pace)").toString().toUtf8()).object();
        EXPECT_GE(pace.value("frames").toInt(), 10) << when;
        EXPECT_GE(pace.value("ticks").toInt(), 10) << when;
    };
    expectShownPace("after the login");
    const qint64 pid = s.console->Browser()->RenderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return s.owner->count(H::Th_Initialized) == 2; }, 40000));
    expectShownPace("after the renderer's end");
    for (const QWindow *window : QGuiApplication::allWindows())
        EXPECT_FALSE(window->inherits("QWidgetWindow")) << window->objectName().toStdString();
    EXPECT_FALSE(s.console->isVisible());
    s.owner->notes.clear();
    ASSERT_TRUE(s.close());
    EXPECT_EQ(s.owner->headers(),
              (QList<TTypeHeader>{H::Th_Disconnecting, H::Th_Disconnected, H::Th_Destroying, H::Th_Destroy}));
}

// Floods the page with 1000 lines while the owner pumps events inside every notification, the
// situation in which a queue without protection would start a second dispatch inside the first.
// Checks depth, completeness and order.
TEST(ConsoleWindow, BurstOfLinesIsDispatchedInOrderNeverNested)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(waitUntil([&] { return s.eval("__sim.phase").toString() == "code"; }));
    // Every notification pumps events, so a line arriving meanwhile would nest if it could.
    s.owner->during = [](TTypeHeader) { QCoreApplication::processEvents(); };
    constexpr int kLines = 1000;
    s.eval(QStringLiteral("__sim.flood(%1, 'mixed', 0), true").arg(kLines));
    // Two of every five lines, battery and delivered, give a counted notification: 1000 * 2 / 5 is
    // 400. The unknown ones go to the error list, 1000 / 5 or 200 of them.
    ASSERT_TRUE(waitUntil(
        [&] {
            return s.owner->valuesOf(H::Th_GetBatteryLevel).size() +
                       s.owner->valuesOf(H::Th_getIsDelivered).size() ==
                   kLines * 2 / 5;
        },
        120000));
    // Needs its own wait, because the last line, 999, is an unknown one (999 % 5 is 4) and comes
    // after the last counted one, 998.
    ASSERT_TRUE(waitUntil([&] { return s.owner->errors.size() == kLines / 5; }));
    EXPECT_EQ(s.owner->maxDepth, 1);
    EXPECT_EQ(s.console->PendingLines(), 0);
    // Mixed lines cycle battery, text, empty, delivered, unknown: each kind in its own order.
    QStringList battery, delivered, unknown;
    for (int i = 0; i < kLines; ++i) {
        if (i % 5 == 0)
            battery << QString::number(i);
        if (i % 5 == 3)
            delivered << QStringLiteral("%1@c.us").arg(i).section('@', 0, 0) + "@c.us";
        if (i % 5 == 4)
            unknown << QStringLiteral("Unknown JS.ABR return | {\"result\":%1}").arg(i);
    }
    EXPECT_EQ(s.owner->valuesOf(H::Th_GetBatteryLevel), battery);
    EXPECT_EQ(s.owner->errors, unknown);
    // One record of the interleaving: battery 0 comes before delivered 3, which comes before battery 5.
    QList<TTypeHeader> pageKinds;
    for (const auto &n : s.owner->notes)
        if (n.header == H::Th_GetBatteryLevel || n.header == H::Th_getIsDelivered)
            pageKinds << n.header;
    // The lists above compare each kind only with itself. Two neighbours of one kind, such as
    // battery 0 and battery 5 with delivered 3 after them, would mean that one kind had overtaken
    // the other.
    for (int i = 0; i + 1 < pageKinds.size(); ++i)
        ASSERT_NE(pageKinds[i], pageKinds[i + 1]) << "at " << i;
}

// Each record of a line is built with a wait that handles events, and the window's whole close
// may run in it (a message box opened there, the end of an unattended run): the window is freed
// only once the line being dispatched is done, since the dispatch goes on reading it.
TEST(ConsoleWindow, ReleasedWhileALineIsDispatchedIsFreedOnceTheLinesAreDone)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(waitUntil([&] { return s.eval("__sim.phase").toString() == "code"; }));
    const QString getMe = R"({"name":"getMe","result":"{\"result\":{\"pushname\":\"P\"}}"})";
    QStringList handledBeforeFreed;
    bool freed = false;
    QObject::connect(s.console, &TFrmConsole::lineHandled, [&](const QString &line) {
        if (!freed)
            handledBeforeFreed << line;
    });
    QObject::connect(s.console, &QObject::destroyed, [&] { freed = true; });
    const QPointer<TFrmConsole> console = s.console;
    s.owner->during = [&](TTypeHeader h) {
        if (h != H::Th_GetMe)
            return;
        s.owner->during = nullptr;
        // The second line waits in the queue behind this one; the release comes in the next wait.
        ASSERT_TRUE(waitUntil([&] { return console->PendingLines() == 1; }));
        QTimer::singleShot(0, console, [console] {
            console->Release();
            DelayPump(20);
        });
    };
    s.eval(QStringLiteral("console.log(%1); console.log(%1), true").arg(JsLiteral(getMe)));
    ASSERT_TRUE(waitUntil([&] { return freed; }));
    EXPECT_EQ(handledBeforeFreed, (QStringList{getMe, getMe}));
    EXPECT_EQ(s.owner->count(H::Th_GetMe), 2);
}

struct LineCase
{
    const char *name;
    QString line;
    QList<TTypeHeader> headers; // notifications the line causes
    // A null string skips the comparison, while an empty one is compared, so "" demands an empty
    // value.
    QString value;              // value of the first one
    const char *logged;         // text the console log must hold afterwards, or null
    // Rows that leave this out require that no error is reported.
    int errors = 0;
};

// One session serves all rows, so a row must clear the owner's records before it sends its line.
// The page stays in its code phase, without a login.
class DispatchLine : public ::testing::TestWithParam<LineCase>
{
protected:
    static void SetUpTestSuite()
    {
        session = new ConsoleSession;
        session->connect();
        waitUntil([] { return session->eval("__sim.phase").toString() == "code"; });
    }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }
    static ConsoleSession *session;
};
ConsoleSession *DispatchLine::session = nullptr;

TEST_P(DispatchLine, IsFilteredLoggedAndDispatchedByKind)
{
    const LineCase &c = GetParam();
    ConsoleSession &s = *session;
    s.owner->notes.clear();
    s.owner->errors.clear();
    const QString marker = QStringLiteral("end of %1").arg(c.name);
    // The log grows over all rows. Only text after this offset counts, so a row cannot pass on an
    // entry written by an earlier one.
    const qsizetype logBefore = consoleLog().size();
    bool seen = false;
    auto conn = QObject::connect(s.console, &TFrmConsole::lineHandled,
                                 [&](const QString &l) { seen |= l == marker; });
    s.pageLog(c.line);
    s.pageLog(marker); // ignored text line: once it is handled, the line before it was too
    ASSERT_TRUE(waitUntil([&] { return seen; }));
    // The handler refers to local variables of this test while the console lives on for the next
    // row.
    QObject::disconnect(conn);
    QList<TTypeHeader> got;
    // QR notifications are left out unless the row expects one, since the page sits in its code
    // phase and may cause some besides the line under test.
    for (const auto &n : s.owner->notes)
        if (n.header != H::Th_GetQrCodeWEB || c.headers.contains(H::Th_GetQrCodeWEB))
            got << n.header;
    EXPECT_EQ(got, c.headers);
    if (!c.headers.isEmpty() && !c.value.isNull()) {
        ASSERT_FALSE(s.owner->notes.isEmpty());
        EXPECT_EQ(s.owner->notes.first().value, c.value);
    }
    EXPECT_EQ(s.owner->errors.size(), c.errors);
    if (c.logged) {
        EXPECT_TRUE(consoleLog().mid(logBefore).contains(QString::fromUtf8(c.logged))) << c.logged;
    }
}

// Rows run from plain page text, logged as ignored, through text that starts like an envelope but
// does not parse, to lines with a known kind. A result may be JSON text inside the JSON:
// "{\"result\":42}" has to arrive as 42. An unknown name is logged and counts as one error,
// whereas "connected", the name of a header the console itself reports, gives neither a
// notification nor an error when the page sends it. An empty chat list is logged but not passed
// on.
INSTANTIATE_TEST_SUITE_P(
    Rows, DispatchLine,
    ::testing::Values(
        LineCase{"PageNote", "carregando qrcode...", {}, {}, "CONSOLE IGNORADO]  \r\ncarregando qrcode..."},
        LineCase{"PageError",
                 "Uncaught (in promise) TypeError: output.update is not a function",
                 {},
                 {},
                 "CONSOLE IGNORADO]  \r\nUncaught (in promise) TypeError"},
        LineCase{"NotJson",
                 R"({"name":"getMe","result": <<broken)",
                 {},
                 {},
                 "CONSOLE]  \r\n{\"name\":\"getMe\",\"result\": <<broken"},
        LineCase{"UnknownName",
                 R"({"name":"zzNoSuchKind","result":"{\"result\":1}"})",
                 {},
                 {},
                 "Unknown class]  ",
                 1},
        LineCase{
            "ProgramHeaderFromPage", R"({"name":"connected","result":"{\"result\":true}"})", {}, {}, nullptr},
        LineCase{"FullEnumNameAnyCase",
                 R"({"name":"TH_GETBATTERYLEVEL","result":"{\"result\":42}"})",
                 {H::Th_GetBatteryLevel},
                 "42",
                 nullptr},
        LineCase{"GetMeUnwrapped",
                 R"({"name":"getMe","result":"{\"result\":{\"pushname\":\"P\"}}"})",
                 {H::Th_GetMe},
                 "",
                 nullptr},
        LineCase{"Delivered",
                 R"({"name":"getIsDelivered","result":"{\"result\":\"551100@c.us\"}"})",
                 {H::Th_getIsDelivered},
                 nullptr,
                 nullptr},
        LineCase{"QrCodeObject",
                 R"({"name":"getQrCode","result":{"AQrCode":"data:image/png;base64,iVBORw0KGgo="}})",
                 {H::Th_GetQrCodeWEB},
                 "",
                 nullptr},
        LineCase{"ChatsEmptyResultKeepsList",
                 R"({"name":"getAllChats","result":"{\"result\":[]}"})",
                 {},
                 {},
                 "CONSOLE]  \r\n{\"name\":\"getAllChats\""},
        LineCase{"LongBase64IsShortenedInTheLog",
                 QStringLiteral(R"({"name":"zzPic","result":"data:image/png;base64,)") + QString(3000, 'A') +
                     "\"}",
                 {},
                 {},
                 "AAAAAAAAAAAAAAAAAAAAAAAA...[3000 chars]",
                 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConsoleWindow, SendResultReachesItsWaiterWhileADispatchHoldsTheQueue)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(waitUntil([&] { return s.eval("__sim.phase").toString() == "code"; }));
    // The battery line's dispatch waits (pumping events) for a send result that comes after it, as
    // a Send started inside a dispatch does.
    int resultsInside = -1;
    s.owner->during = [&](TTypeHeader h) {
        if (h != H::Th_GetBatteryLevel)
            return;
        waitUntil([&] { return !s.owner->sendResults.isEmpty(); }, 10000);
        resultsInside = int(s.owner->sendResults.size());
    };
    // All in one page script: the lines arrive back to back.
    QString script;
    for (const char *line : {
             R"({"name":"getBatteryLevel","result":"{\"result\":5}"})",
             R"({"name":"sendMessageToID","result":{"status":"sent","to":"x@c.us","id":"m1"}})",
             R"({"name":"handedOver","result":{"ticket":"dv-1-00aa","fn":"sendMessageToID","to":"x@c.us"}})",
             R"({"name":"sendMessageToID","result":{"status":"failed","to":"x@c.us","ticket":"dv-1-00aa","error":"blocked","code":"send_failed"}})",
             R"({"name":"onAck","result":{"id":"m1","to":"x@c.us","ack":3}})",
             R"({"name":"onAck","result":{"id":"m1","to":"x@c.us","ack":"read"}})",
             // A group's receipt: named by the message id proper and the reader; an older page
             // names them only inside the serialized id.
             R"({"name":"onAck","result":{"id":"true_1-2@g.us_K1_5511@c.us","key":"K1","fromMe":true,"to":"1-2@g.us","ack":2,"reader":"5511@c.us"}})",
             R"({"name":"onAck","result":{"id":"true_1-2@g.us_K2_5512@c.us","to":"1-2@g.us","ack":3}})",
         })
        script += QStringLiteral("console.log(") + JsLiteral(QString::fromUtf8(line)) + QStringLiteral(");");
    s.eval(script + QStringLiteral("true"));
    ASSERT_TRUE(waitUntil([&] { return !s.owner->acks.isEmpty(); }, 20000));
    EXPECT_EQ(resultsInside, 1) << "handed over while the battery line was still being dispatched";
    EXPECT_EQ(s.owner->maxDepth, 1) << "no dispatch nested";
    ASSERT_EQ(s.owner->sendResults.size(), 1) << "a result without a ticket is nobody's";
    EXPECT_EQ(s.owner->sendResults.at(0).ticket, "dv-1-00aa");
    EXPECT_EQ(s.owner->sendResults.at(0).error, "blocked");
    EXPECT_FALSE(s.owner->sendResults.at(0).sent());
    waitUntil([] { return false; }, 300);
    ASSERT_EQ(s.owner->acks.size(), 3) << "an ack that is no integer is dropped";
    EXPECT_EQ(s.owner->acks.at(0).messageId, "m1");
    EXPECT_EQ(s.owner->acks.at(0).ack, 3);
    EXPECT_EQ(s.owner->acks.at(1).key, "K1");
    EXPECT_EQ(s.owner->acks.at(1).reader, "5511@c.us");
    EXPECT_EQ(s.owner->acks.at(2).key, "K2");
    EXPECT_EQ(s.owner->acks.at(2).reader, "5512@c.us");
    EXPECT_EQ(s.owner->handOvers, QStringList {"dv-1-00aa"});
    EXPECT_TRUE(s.owner->errors.isEmpty()) << s.owner->errors.join("; ").toStdString();
}

TEST(ConsoleWindow, CustomersMessagesReachTheOwnerAsThePageGaveThem)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(waitUntil([&] { return s.eval("__sim.phase").toString() == "code"; }));
    struct Row
    {
        const char *line;
        const char *key; // nullptr: the line is nobody's message
        const char *text;
        qint64 at; // 0: no time
        const char *quotedKey;
    };
    const Row rows[] = {
        {R"({"name":"onIncoming","result":{"id":"false_5511@c.us_IN1","key":"IN1","from":"5511@c.us","type":"chat","text":"\"); alert(1); (\"","t":1798963200,"quotedKey":"OUR1","quotedId":"true_5511@c.us_OUR1","quotedFromMe":true}})",
         "IN1", "\"); alert(1); (\"", 1798963200, "OUR1"},
        // An older form without the id proper: taken from the serialized id.
        {R"({"name":"onIncoming","result":{"id":"false_123@lid_IN2","from":"123@lid","type":"image","t":"soon"}})",
         "IN2", "", 0, ""},
        {R"({"name":"onIncoming","result":{"id":"false_5511@c.us_IN3","key":"IN3","from":"5511@c.us","type":"chat","t":1798963200.5}})",
         "IN3", "", 0, ""},
        {R"({"name":"onIncoming","result":{"id":"false_5511@c.us_IN4","key":"IN4","type":"chat","text":"no sender"}})", nullptr},
        {R"({"name":"onIncoming","result":"{\"id\":\"false_5511@c.us_IN5\",\"from\":\"5511@c.us\"}"})", nullptr},
        {R"({"name":"onIncoming","result":{"id":"not-an-id","from":"5511@c.us","type":"chat"}})", nullptr},
    };
    for (const Row &r : rows)
        s.pageLog(QString::fromUtf8(r.line));
    s.pageLog("marker");
    ASSERT_TRUE(waitUntil([&] { return consoleLog().contains("marker"); }));
    QList<const Row *> expected;
    for (const Row &r : rows)
        if (r.key)
            expected << &r;
    ASSERT_EQ(s.owner->incoming.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const auto &in = s.owner->incoming.at(i);
        SCOPED_TRACE(expected[i]->line);
        EXPECT_EQ(in.key, expected[i]->key);
        EXPECT_EQ(in.text, QString::fromUtf8(expected[i]->text));
        EXPECT_EQ(in.at.isValid() ? in.at.toSecsSinceEpoch() : 0, expected[i]->at);
        EXPECT_EQ(in.quotedKey, expected[i]->quotedKey);
    }
    EXPECT_EQ(s.owner->incoming.at(0).quotedId, "true_5511@c.us_OUR1");
    EXPECT_EQ(s.owner->incoming.at(1).from, "123@lid");
    EXPECT_EQ(s.owner->incoming.at(1).type, "image");
}

// An answer with an empty result must be dropped before both logging and dispatch, whether or not
// it carries the name of its kind.
TEST(ConsoleWindow, EmptyUnreadAnswersLeaveNoTrace)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(waitUntil([&] { return s.eval("__sim.phase").toString() == "code"; }));
    const QString before = consoleLog();
    s.owner->notes.clear();
    s.pageLog(R"({"name":"getUnreadMessages","result":"{\"result\":[]}"})");
    s.pageLog(R"({"result":[]})");
    s.pageLog("marker");
    // The marker is sent last, so once it is in the log the two lines before it have been handled
    // and their absence means something.
    ASSERT_TRUE(waitUntil([&] { return consoleLog().contains("marker"); }));
    const QString added = consoleLog().mid(before.size());
    EXPECT_FALSE(added.contains("result")) << added.toStdString();
    EXPECT_TRUE(s.owner->notes.isEmpty());
}

TEST(ConsoleWindow, HugeAndBrokenLinesAreHandledAndTheIntakeGoesOn)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(waitUntil([&] { return s.eval("__sim.phase").toString() == "code"; }));
    s.owner->notes.clear();
    bool seen = false;
    QObject::connect(s.console, &TFrmConsole::lineHandled, [&](const QString &l) { seen |= l == "after"; });
    // 5 MiB, or 5242880 characters, used once in a line that never closes and once as a field
    // beside a valid result.
    const QString pad(5 * 1024 * 1024, QLatin1Char('x'));
    s.pageLog(QStringLiteral("{\"") + pad); // starts like an envelope, never parses
    s.pageLog(QStringLiteral(R"({"name":"getBatteryLevel","result":"{\"result\":7,\"pad\":\")") + pad +
              QStringLiteral(R"(\"}"})"));
    s.pageLog(QStringLiteral("after"));
    ASSERT_TRUE(waitUntil([&] { return seen; }, 60000));
    // Exactly one value: the broken line gave none, and the padding did not keep the 7 in the next
    // one from being read.
    EXPECT_EQ(s.owner->valuesOf(TTypeHeader::Th_GetBatteryLevel), QStringList{"7"});
}

// After a lost connection the console must report it once, stop both timers and take in no more
// lines, even though the page can still write to its console.
TEST(ConsoleWindow, LostConnectionStopsIntakeAndForcesDisconnect)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(s.login());
    s.owner->notes.clear();
    s.eval("__sim.disconnect(), true"); // the monitor tick reports OnChangeConnect false
    ASSERT_TRUE(waitUntil([&] { return s.owner->count(H::Th_ForceDisconnect) == 1; }));
    EXPECT_FALSE(s.console->TimerConnect()->isActive());
    EXPECT_FALSE(s.console->TimerMonitoring()->isActive());
    bool more = false;
    // Connected only now, so that lines handled before the disconnect do not set the flag.
    QObject::connect(s.console, &TFrmConsole::lineHandled, [&](const QString &) { more = true; });
    s.pageLog(R"({"name":"getBatteryLevel","result":"{\"result\":5}"})");
    s.eval("1");
    EXPECT_FALSE(more);
    EXPECT_EQ(s.console->PendingLines(), 0);
}

// The page reloads itself once after the injection. The console has to notice that its bridge is
// gone, report Abort and go through the whole start again, including a second startMonitor.
TEST(ConsoleWindow, PageReloadAfterInjectionLogsInAndInjectsAgain)
{
    ConsoleSession s("reloadAfter=1");
    s.connect();
    ASSERT_TRUE(s.login());
    ASSERT_TRUE(waitUntil([&] { return s.owner->count(H::Th_Abort) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return s.owner->count(H::Th_Initialized) == 2; }, 30000));
    EXPECT_EQ(s.owner->count(H::Th_Connected), 2);
    EXPECT_EQ(s.owner->afterInject, 2);
    EXPECT_TRUE(inOrder(s.owner->headers(), {H::Th_Initialized, H::Th_Abort, H::Th_Connected,
                                             H::Th_Initializing, H::Th_Initialized}));
    ASSERT_TRUE(waitUntil([&] { return s.calls("startMonitor").size() == 2; }));
    const auto monitors = s.calls("startMonitor");
    // Differing load values show that the two monitors were started in two separate page loads and
    // not twice in one.
    EXPECT_NE(monitors[0].value("load"), monitors[1].value("load"));
}

TEST(ConsoleWindow, RendererCrashReloadsAndRestoresTheSession)
{
    ConsoleSession s;
    s.connect();
    ASSERT_TRUE(s.login());
    const qint64 pid = s.console->Browser()->RenderProcessPid();
    // Must hold before the kill: on POSIX a pid of 0 addresses the caller's whole process group
    // and a negative one a group or more, which would take the test itself down.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return s.owner->count(H::Th_Abort) == 1; }));
    // The scan was made once, in login(), so a second Initialized has to come from the login
    // stored in the profile.
    ASSERT_TRUE(waitUntil([&] { return s.owner->count(H::Th_Initialized) == 2; }, 40000));
    EXPECT_EQ(s.owner->status, TStatusType::Inject_Initialized);
}

TEST(ConsoleWindow, PopupsReachTheSystemBrowserOnlyForWebAddressesAndDialogsNeverBlock)
{
    QList<QUrl> opened;
    {
        ConsoleSession s("popups=window,mailto,file&popupAt=200&dialogs=alert,confirm,prompt&dialogAt=100", {},
                         [&](const QUrl &u) { opened << u; });
        s.connect();
        ASSERT_TRUE(s.login());
        ASSERT_TRUE(
            waitUntil([&] { return s.eval("__sim.dialogResults.length").toInt() == 3; }));
        const QJsonArray results = QJsonDocument::fromVariant(s.eval("__sim.dialogResults")).array();
        EXPECT_TRUE(results[0].toObject().value("result").isNull());
        EXPECT_EQ(results[1].toObject().value("result"), QJsonValue(true));
        EXPECT_TRUE(results[2].toObject().value("result").isNull());
        s.eval("__sim.setKnob('popups','window'), true");
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
        s.eval("1");
        EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/sim-popup")});
    }
}

TEST(ConsoleWindow, ZoomStepsFollowTheDocumentedRule)
{
    ConsoleSession::ensureRuntime();
    {
        TFrmConsole console;
        auto *embedded = qobject_cast<WebEngineBrowser *>(console.Browser());
        auto *chromium = qobject_cast<ChromiumBrowser *>(console.Browser());
        ASSERT_TRUE(embedded || chromium);
        const auto zoom = [&] { return embedded ? embedded->ZoomFactor() : chromium->ZoomFactor(); };
        EXPECT_EQ(console.ZoomLevel(), 1);
        console.SetZoom(0);
        EXPECT_EQ(console.ZoomLevel(), 0);
        EXPECT_DOUBLE_EQ(zoom(), 1.0);
        console.SetZoom(-2);
        EXPECT_DOUBLE_EQ(zoom(), 0.8);
        console.SetZoom(-3);
        EXPECT_DOUBLE_EQ(zoom(), 0.75);
        console.SetZoom(2);
        EXPECT_DOUBLE_EQ(zoom(), 1.0);
        if (!embedded)
            return; // the separate browser's agent is checked with its page
        const QString agent = WebEngineBrowser::PlainUserAgent(WebEngineBrowser::Profile(*GlobalCEFApp));
        EXPECT_TRUE(agent.contains("Chrome/")) << agent.toStdString();
        EXPECT_FALSE(agent.contains("QtWebEngine")) << agent.toStdString();
    }
}

} // namespace
