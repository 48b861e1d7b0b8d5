// The component's life on the real page: login through the simulated scan, sending, logout,
// disconnect, a session the page ends by itself, and consoles that go away under the component.
#include "BridgeWorld.h"
#include "Dialogs.h"
#include "PageSendReport.h"
#include "SenderBridge.h"
#include "TFrmConsole.h"
#include "VIdeverConfig.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using S = TStatusType;

// True when `wanted` appear in `seen` in this order (others may stand between them).
bool inOrder(const QList<S> &seen, const QList<S> &wanted)
{
    qsizetype at = 0;
    for (const S s : seen)
        if (at < wanted.size() && s == wanted.at(at))
            ++at;
    return at == wanted.size();
}

class VIdeverLife : public testing::Test
{
protected:
    void SetUp() override
    {
        BridgeWorld::get();
        bridge = makeBridge();
        rec = std::make_unique<BridgeRecorder>(*bridge);
    }
    void TearDown() override
    {
        if (bridge && bridge->Console())
            bridge->Disconnect();
        rec.reset();
        bridge.reset();
        waitUntil([] { return false; }, 50); // let deferred deletes run
    }
    std::unique_ptr<VIdever> bridge;
    std::unique_ptr<BridgeRecorder> rec;
};

TEST_F(VIdeverLife, ScanConnectsInitializesSendsAndDisconnectsInOrder)
{
    EXPECT_EQ(bridge->Status(), S::Server_Disconnected);
    EXPECT_EQ(bridge->StatusToStr(), "Not connected to service server and VIdever");
    EXPECT_FALSE(bridge->Auth(false));
    EXPECT_THROW(bridge->Auth(true), std::runtime_error);

    ASSERT_TRUE(loginAndWait(*bridge));
    EXPECT_TRUE(inOrder(rec->statuses, {S::Server_Connecting, S::Server_Connected, S::Inject_Initialized}));
    EXPECT_EQ(rec->count("connected"), 1);
    EXPECT_EQ(rec->count("initialized"), 1);
    EXPECT_TRUE(bridge->Auth(true));
    EXPECT_EQ(bridge->StatusToStr(), "VIdever connected successfully to the service server");
    // The own number asked for at initialisation arrives in its display form.
    EXPECT_TRUE(waitUntil([&] { return !bridge->MyNumber().isEmpty(); }, 10000));
    EXPECT_EQ(bridge->MyNumber(), "+55 (11) 9.8765-4321");

    bool wasSent = false;
    bridge->Send("5511987650001@c.us", "Hi", wasSent, QString());
    EXPECT_TRUE(wasSent);
    ASSERT_TRUE(waitUntil([&] { return pageCallsOf(*bridge, "WAPI.sendSeen").size() == 1; }, 10000));
    const QJsonArray calls = pageCalls(*bridge);
    qsizetype sendAt = -1, seenAt = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const QJsonObject c = calls.at(i).toObject();
        if (c["fn"] == "WAPI.sendMessageToID") {
            sendAt = i;
            EXPECT_EQ(c["args"].toArray().at(0), "5511987650001@c.us");
            EXPECT_EQ(c["args"].toArray().at(1), "Hi");
        }
        if (c["fn"] == "WAPI.sendSeen") {
            seenAt = i;
            EXPECT_EQ(c["args"].toArray(), QJsonArray({"5511987650001@c.us"}));
        }
    }
    EXPECT_LT(sendAt, seenAt) << "the direct send runs before the queued seen";

    QPointer<TFrmConsole> console = bridge->Console();
    rec->statuses.clear();
    bridge->Disconnect();
    EXPECT_EQ(bridge->Status(), S::Inject_Destroy);
    EXPECT_TRUE(inOrder(rec->statuses, {S::Server_Disconnecting, S::Inject_Destroying, S::Inject_Destroy}));
    EXPECT_EQ(bridge->Console(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return console.isNull(); }, 5000));
    // A second disconnect does nothing until a new console exists.
    rec->statuses.clear();
    bridge->Disconnect();
    EXPECT_TRUE(rec->statuses.isEmpty());
}

// What the page reports of WhatsApp's result decides the outcome of Send; the page knobs of each row
// are set for that send only.
struct OutcomeRow
{
    friend void PrintTo(const OutcomeRow &r, std::ostream *os) { *os << r.name; }
    const char *name;
    const char *knobs; // JavaScript statements run in the page before the send
    enum { Sent, Refused, Unknown, NotTaken } outcome;
    const char *failure; // the text Send throws
};

class SendOutcomes : public VIdeverLife, public testing::WithParamInterface<OutcomeRow>
{
};

TEST_P(SendOutcomes, FollowWhatsAppsResultForTheTicket)
{
    const OutcomeRow &row = GetParam();
    ASSERT_TRUE(loginAndWait(*bridge));
    bridge->Timings().sendPolls = 400; // about 4 s instead of 60
    pageEval(*bridge, QString::fromLatin1(row.knobs) + "; true");
    const QString number = QStringLiteral("5511987650007@c.us");
    bool wasSent = row.outcome != OutcomeRow::Sent;
    QString thrown;
    bool unknown = false;
    try {
        bridge->Send(number, "Hi", wasSent, QString());
    } catch (const SendOutcomeUnknown &e) {
        unknown = true;
        thrown = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        thrown = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(wasSent, row.outcome == OutcomeRow::Sent);
    EXPECT_EQ(unknown, row.outcome == OutcomeRow::Unknown) << thrown.toStdString();
    if (row.failure)
        EXPECT_TRUE(thrown.startsWith(QString::fromUtf8(row.failure))) << thrown.toStdString();
    else
        EXPECT_TRUE(thrown.isEmpty()) << thrown.toStdString();
    if (row.outcome == OutcomeRow::Sent) {
        // The id WhatsApp gave is the one of the message in the page's store.
        const QString stored =
            pageEval(*bridge, "var m = __sim.bridge.messagesTo('5511987650007@c.us'); m[m.length - 1].id").toString();
        EXPECT_FALSE(bridge->LastMessageId().isEmpty());
        EXPECT_EQ(bridge->LastMessageId(), stored);
        // WhatsApp's later acknowledgement of it (delivered) comes as an event with that id.
        QList<int> acks;
        QObject::connect(bridge.get(), &SenderBridge::OnMessageAck, [&](QObject *, const QString &key, const QString &, int ack) {
            if (key == PageSendReport::MessageKeyOf(stored))
                acks << ack;
        });
        EXPECT_TRUE(waitUntil([&] { return !acks.isEmpty(); }, 10000));
        EXPECT_EQ(acks.value(0), 2);
    } else {
        EXPECT_TRUE(bridge->LastMessageId().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendOutcomes,
    testing::Values(
        OutcomeRow {"AcceptedAtOnce", "", OutcomeRow::Sent, nullptr},
        OutcomeRow {"AcceptedAfterADelay", "__sim.setKnob('sendDelay', 1500)", OutcomeRow::Sent, nullptr},
        OutcomeRow {"RefusedWithItsText", "__sim.setKnob('refuse', ['5511987650007'])", OutcomeRow::Refused,
                    "refused"},
        OutcomeRow {"InvalidNumber", "__sim.setKnob('invalid', ['5511987650007'])", OutcomeRow::Refused,
                    "Invalid Number"},
        OutcomeRow {"NeverAnswered", "__sim.setKnob('silent', ['5511987650007'])", OutcomeRow::Unknown,
                    "Outcome unknown: "},
        OutcomeRow {"AnsweredAfterTheWait", "__sim.setKnob('sendDelay', 8000)", OutcomeRow::Unknown,
                    "Outcome unknown: "},
        // The page refuses at once (not ready): nothing went out, no failure of the message.
        OutcomeRow {"RefusedAtOnce", "__sim.setKnob('ready', -1)", OutcomeRow::NotTaken, nullptr},
        // Its lookup of the number could not be made: nothing went out either.
        OutcomeRow {"LookupFailed", "__sim.setKnob('refuse', ['5511987650007']); __sim.setKnob('refuseCode', 'lookup_failed')",
                    OutcomeRow::NotTaken, nullptr}),
    [](const testing::TestParamInfo<OutcomeRow> &i) { return std::string(i.param.name); });

// A page that ended settles its pending sends at once. The simulator's script never says when it
// hands a send over, so its silence proves nothing: the outcome stays unknown.
TEST_F(VIdeverLife, APageThatEndedSettlesItsPendingSendAtOnce)
{
    ASSERT_TRUE(loginAndWait(*bridge));
    pageEval(*bridge, "__sim.setKnob('silent', ['5511987650007']); true");
    QTimer::singleShot(800, bridge.get(), [&] {
        EXPECT_EQ(bridge->PendingSendTickets().size(), 1);
        EXPECT_FALSE(bridge->PendingSendHandedOver(bridge->PendingSendTickets().value(0)));
        bridge->PageCallsLost(QStringLiteral("The page's renderer ended (exit code 1002)"));
    });
    QElapsedTimer took;
    took.start();
    bool wasSent = false;
    EXPECT_THROW(bridge->Send(QStringLiteral("5511987650007@c.us"), "Hi", wasSent, QString()), SendOutcomeUnknown);
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_FALSE(wasSent);
    EXPECT_TRUE(bridge->PendingSendTickets().isEmpty());
}

TEST_F(VIdeverLife, LoginRightAfterLogoutGetsAFreshConsoleAndTheLogoutClearedTheStoredLogin)
{
    ASSERT_TRUE(loginAndWait(*bridge));
    QPointer<TFrmConsole> first = bridge->Console();
    EXPECT_TRUE(pageEval(*bridge, "__sim.state().hasSession").toBool());
    // LOGOUT of the main window: Logtout then Disconnect, the logout's script runs before the close.
    bridge->Logtout();
    bridge->Disconnect();
    EXPECT_EQ(bridge->Status(), S::Inject_Destroy);

    // LOGIN at once, well within the 4 s of the destroy timer; no automatic scan this time.
    setSimKnobs(QJsonObject{{"scan", -1}});
    bridge->FormQrCodeStart(true);
    setSimKnobs(QJsonObject{{"scan", 100}});
    ASSERT_NE(bridge->Console(), nullptr);
    EXPECT_NE(bridge->Console(), first.data());
    // The new page had no stored login: it shows a code and waits for the scan.
    ASSERT_TRUE(waitUntil([&] { return pageEval(*bridge, "__sim.phase").toString() == "code"; }, 20000));
    EXPECT_FALSE(pageEval(*bridge, "__sim.state().hasSession").toBool());
    pageEval(*bridge, "__sim.scan(); true");
    ASSERT_TRUE(waitUntil([&] { return bridge->Status() == S::Inject_Initialized; }, 60000));
}

TEST_F(VIdeverLife, PageWithoutTheBridgeGivesFalseAndNothingReachesThePage)
{
    ASSERT_TRUE(loginAndWait(*bridge));
    EXPECT_EQ(pageEval(*bridge, "delete window.WAPI; typeof window.WAPI").toString(), "undefined");
    bool wasSent = true;
    bridge->Send("5511987650002@c.us", "not sent", wasSent, QString());
    EXPECT_FALSE(wasSent) << rec->errors.join("; ").toStdString();

    // A reload by the page itself: the session drops out of Inject_Initialized at once, and any
    // send made before the script is back says True only when the page recorded the call.
    ASSERT_TRUE(waitUntil([&] { return true; }, 10));
    bridge->FormQrCodeReloader();
    ASSERT_TRUE(waitUntil([&] { return bridge->Status() != S::Inject_Initialized; }, 10000));
    bool early = true;
    bridge->Send("5511987650003@c.us", "early", early, QString());
    ASSERT_TRUE(waitUntil([&] { return bridge->Status() == S::Inject_Initialized; }, 60000));
    EXPECT_EQ(early, pageCallsOf(*bridge, "WAPI.sendMessageToID").size() == 1);
}

TEST_F(VIdeverLife, ConsoleDestroyedDuringTheRandomDelayGivesFalseWithoutCrash)
{
    ASSERT_TRUE(loginAndWait(*bridge));
    bridge->Config()->SetAutoDelay(5000);
    QPointer<TFrmConsole> console = bridge->Console();
    // The window goes away while the worker sleeps.
    QTimer::singleShot(0, bridge.get(), [console] { delete console.data(); });
    bool wasSent = true;
    QElapsedTimer clock;
    clock.start();
    bridge->Send("5511987650004@c.us", "lost", wasSent, QString());
    EXPECT_FALSE(wasSent) << rec->errors.join("; ").toStdString();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(bridge->Console(), nullptr);
    // The late worker step finds nothing to do (it must not crash either).
    waitUntil([] { return false; }, 5500);
    bridge->Disconnect();
    EXPECT_EQ(bridge->Console(), nullptr);
}

TEST_F(VIdeverLife, ForceDisconnectLineRaisesBruteThenTearsDownCleanly)
{
    ASSERT_TRUE(loginAndWait(*bridge));
    QPointer<TFrmConsole> console = bridge->Console();
    rec->events.clear();
    pageEval(*bridge, "__sim.disconnect(); true");
    ASSERT_TRUE(waitUntil([&] { return bridge->Status() == S::Inject_Destroy; }, 30000));
    ASSERT_GE(rec->events.size(), 2);
    EXPECT_EQ(rec->events.first(), "brute");
    EXPECT_TRUE(rec->events.contains("status:Inject_Destroy"));
    EXPECT_TRUE(waitUntil([&] { return console.isNull(); }, 5000));
    EXPECT_EQ(bridge->Console(), nullptr);
}

TEST_F(VIdeverLife, ShutDownRefusedDoesNothingAndIsAResult)
{
    ASSERT_TRUE(loginAndWait(*bridge));
    int asked = 0;
    auto old = Dialogs::setHandler([&](const Dialogs::Request &r) {
        ++asked;
        EXPECT_EQ(r.text, "Do you want to close the application?");
        return QMessageBox::No;
    });
    EXPECT_FALSE(bridge->ShutDown(true));
    Dialogs::setHandler(old);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(bridge->Status(), S::Inject_Initialized);
    EXPECT_NE(bridge->Console(), nullptr);
}

TEST_F(VIdeverLife, DisconnectWithoutConsoleReturnsAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    bridge->Disconnect();
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(bridge->Status(), S::Server_Disconnected);
    // The destroy flag holds until a console is created.
    bridge->Disconnect();
    EXPECT_EQ(bridge->Status(), S::Server_Disconnected);
}

} // namespace
