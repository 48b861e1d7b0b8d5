// The notification centre: one header at a time, with and without a console, in table order.
#include "BridgeWorld.h"
#include "ChatRecords.h"
#include "ResponseRecords.h"
#include "TFrmConsole.h"
#include "TQrCodeClass.h"
#include "VIdeverConfig.h"

#include <gtest/gtest.h>

namespace {

using H = TTypeHeader;
using S = TStatusType;

// Each test drives a fresh VIdever by handing headers straight to Int_OnNotificationCenter, then
// compares its status and the event list in rec. The list keeps the order in which events were
// raised, so an exact comparison also catches an extra, missing or misplaced one. A test that does
// not log in runs without a console.
class Centre : public testing::Test
{
protected:
    void SetUp() override
    {
        BridgeWorld::get();
        bridge = makeBridge();
        rec = std::make_unique<BridgeRecorder>(*bridge);
        // The QR code signal goes into the same list as the recorder's own notes, so a test can
        // see where it falls among the status events.
        QObject::connect(bridge.get(), &VIdever::OnGetQrCode, bridge.get(),
                         [this](QObject *, const TResultQRCodeClass *) { rec->events << "qr"; });
    }
    void TearDown() override
    {
        // After a test that logged in there is still a console, and it has to close while the
        // bridge and its recorder are alive.
        if (bridge->Console())
            bridge->Disconnect();
        // The recorder was built on *bridge, so it goes first.
        rec.reset();
        bridge.reset();
    }
    // The defaults stand for an answer that carries neither a value nor a record. Records are
    // passed as bare pointers to objects on the test's own stack, so they stay owned by the test.
    void notify(H h, const QString &v = QString(), const TClassPadrao *r = nullptr)
    {
        bridge->Int_OnNotificationCenter(h, v, r);
    }
    std::unique_ptr<VIdever> bridge;
    std::unique_ptr<BridgeRecorder> rec;
};

struct StatusRow
{
    // Serves twice: as the test's name and, without its first part, as the status text expected in
    // the event.
    const char *name;
    H header;
    S status;
};

class CentreStatus : public Centre, public testing::WithParamInterface<StatusRow>
{
};

TEST_P(CentreStatus, HeaderSetsStatusThenOnGetStatus)
{
    notify(GetParam().header);
    EXPECT_EQ(bridge->Status(), GetParam().status);
    // section('_', 1, -1) keeps what follows the first underscore, so Th_Server_Connecting gives
    // "status:Server_Connecting". The name therefore has to spell the status and not the header:
    // the Th_Abort row is called Th_Server_Disconnected.
    EXPECT_EQ(rec->events,
              QStringList({"status:" + QString::fromLatin1(GetParam().name).section('_', 1, -1)}));
}

// The Th_Abort row ends in the status a new component already has, so there it is the event that
// shows the header was handled.
INSTANTIATE_TEST_SUITE_P(
    Headers, CentreStatus,
    testing::Values(
        StatusRow{"Th_Server_ConnectingReaderCode", H::Th_GetQrCodeForm, S::Server_ConnectingReaderCode},
        StatusRow{"Th_Server_Disconnecting", H::Th_Disconnecting, S::Server_Disconnecting},
        StatusRow{"Th_Server_Connecting", H::Th_Connecting, S::Server_Connecting},
        StatusRow{"Th_Server_ConnectingNoPhone", H::Th_ConnectingNoPhone, S::Server_ConnectingNoPhone},
        StatusRow{"Th_Inject_Destroy", H::Th_Destroy, S::Inject_Destroy},
        StatusRow{"Th_Inject_Destroying", H::Th_Destroying, S::Inject_Destroying},
        StatusRow{"Th_Server_Disconnected", H::Th_Abort, S::Server_Disconnected}),
    [](const testing::TestParamInfo<StatusRow> &i) { return std::string(i.param.name); });

TEST_F(Centre, WithoutConsoleTheConsoleRowsAndLateAnswersDoNothing)
{
    TResponseCheckIsValidNumber valid;
    valid.Number = "5511@c.us";
    valid.Result = true;
    TResponseCheckIsConnected connected;
    TResponseGetProfilePicThumb pic;
    // One counter serves three signals, because the test needs to know only that none of them was
    // raised. The last test of the fixture sends the same kind of valid-number record with a
    // console present and does get its event.
    int answers = 0;
    QObject::connect(bridge.get(), &VIdever::OnGetCheckIsValidNumber, [&] { ++answers; });
    QObject::connect(bridge.get(), &VIdever::OnIsConnected, [&] { ++answers; });
    QObject::connect(bridge.get(), &VIdever::OnGetProfilePicThumb, [&] { ++answers; });
    notify(H::Th_AlterConfig);
    notify(H::Th_GetCheckIsValidNumber, {}, &valid);
    notify(H::Th_GetCheckIsConnected, {}, &connected);
    notify(H::Th_GetProfilePicThumb, {}, &pic);
    notify(H::Th_Initializing);
    // An "initialized" with no console (an answer after a disconnect) must not make the session usable.
    notify(H::Th_Initialized);
    // Headers of no row, and a kind that is out of range.
    notify(H::Th_None);
    notify(H::Th_GetReserv4);
    notify(H(200));
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(rec->events.isEmpty()) << rec->events.join(",").toStdString();
    // A handled Th_Connecting-like step would have left a trace here; the status is still the one
    // the component started with.
    EXPECT_EQ(bridge->Status(), S::Server_Disconnected);
}

TEST_F(Centre, DisconnectedWhileNotConnectedOnlyReportsAndClearsTheCode)
{
    // Moves the status away from its starting value, so that a wrong reset to Server_Disconnected
    // would show. The events of this step are then cleared to leave only those of Th_Disconnected.
    notify(H::Th_Connecting);
    rec->events.clear();
    notify(H::Th_Disconnected);
    // The current status is reported again although it did not change, and "disconnected" is
    // absent because no connection had been made.
    EXPECT_EQ(rec->events, QStringList({"status:Server_Connecting", "qr"}));
    EXPECT_EQ(bridge->Status(), S::Server_Connecting);
}

TEST_F(Centre, ConnectedTwiceActsOnce)
{
    notify(H::Th_Connected);
    notify(H::Th_Connected);
    // One pair of entries for two headers: the second Th_Connected finds the component connected
    // and adds nothing.
    EXPECT_EQ(rec->events, QStringList({"connected", "status:Server_Connected"}));
    notify(H::Th_Disconnected);
    EXPECT_EQ(bridge->Status(), S::Server_Disconnected);
    // mid(2) skips the two entries of the connect. From a connected state the "disconnected" event
    // comes before the new status, and the code is cleared last.
    EXPECT_EQ(rec->events.mid(2), QStringList({"disconnected", "status:Server_Disconnected", "qr"}));
}

struct BatteryRow
{
    const char *name;
    const char *value;
    // Whether a handler is attached to OnLowBattery, which itself changes the outcome.
    bool assigned;
    int level;
    const char *event; // "" = none
};

class Battery : public Centre, public testing::WithParamInterface<BatteryRow>
{
};

// The rule has three inputs: the value, the threshold of 30 and whether OnLowBattery has a
// handler. Both handlers append to one string, so "low" also proves that "level" was not raised,
// and a double event would read "lowlow".
TEST_P(Battery, LowBatteryRule)
{
    const BatteryRow &row = GetParam();
    QString seen;
    if (row.assigned)
        QObject::connect(bridge.get(), &VIdever::OnLowBattery, [&] { seen += "low"; });
    QObject::connect(bridge.get(), &VIdever::OnGetBatteryLevel, [&] { seen += "level"; });
    notify(H::Th_GetBatteryLevel, QString::fromLatin1(row.value));
    EXPECT_EQ(bridge->BatteryLevel(), row.level);
    EXPECT_EQ(seen, QString::fromLatin1(row.event));
}

// 30 still counts as low and 31 does not. Text that is not wholly a number becomes -1, so "8a"
// does not pass as 8, and -1 falls under the threshold. With no low handler, 10 is stored but
// raises nothing, not even the level event.
INSTANTIATE_TEST_SUITE_P(Levels, Battery,
                         testing::Values(BatteryRow{"at_threshold", "30", true, 30, "low"},
                                         BatteryRow{"above", "31", true, 31, "level"},
                                         BatteryRow{"not_a_number", "abc", true, -1, "low"},
                                         BatteryRow{"digits_and_letters", "8a", true, -1, "low"},
                                         BatteryRow{"no_low_handler", "10", false, 10, ""}),
                         [](const testing::TestParamInfo<BatteryRow> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(Centre, OwnNumberAndDeliveryAreStoredInDisplayForm)
{
    int got = 0;
    QObject::connect(bridge.get(), &VIdever::OnGetMyNumber, [&] { ++got; });
    // Thirteen digits split into country 55, area 11 and a nine-digit number written 9.8765-4321;
    // the twelve-digit number below has eight digits left and is written 3333-4444.
    notify(H::Th_GetMyNumber, "5511987654321");
    EXPECT_EQ(bridge->MyNumber(), "+55 (11) 9.8765-4321");
    notify(H::Th_getIsDelivered, "551133334444");
    EXPECT_EQ(bridge->IsDelivered(), "+55 (11) 3333-4444");
    // Still 1 after the delivery header, which must not raise the own-number event.
    EXPECT_EQ(got, 1);
}

TEST_F(Centre, ChatListHeadersNeedTheirRecord)
{
    // No handler is attached yet, so the missing record is an error in its own right and not a
    // matter of who listens.
    EXPECT_THROW(notify(H::Th_GetAllChats), std::runtime_error);
    EXPECT_THROW(notify(H::Th_GetUnreadMessages), std::runtime_error);
    TChatList chats;
    EXPECT_NO_THROW(notify(H::Th_GetAllChats, {}, &chats)); // no handler: nothing
    int unread = 0;
    QObject::connect(bridge.get(), &VIdever::OnGetUnReadMessages, [&](const TChatList *c) {
        // The handler gets the very object that was passed in, not a copy.
        EXPECT_EQ(c, &chats);
        ++unread;
    });
    notify(H::Th_GetUnreadMessages, {}, &chats);
    EXPECT_EQ(unread, 1);
    // A record of another kind is no chat list.
    TResponseCheckIsConnected other;
    EXPECT_THROW(notify(H::Th_getUnreadMessagesFromMe, {}, &other), std::runtime_error);
}

TEST_F(Centre, FormQrCodeTypeChangeAndSetConnectedRules)
{
    bridge->SetFormQrCodeType(TFormQrCodeType::Ft_Http); // same value: nothing
    EXPECT_TRUE(rec->events.isEmpty());
    // Without this step the status would already be Server_Disconnected and the check after the
    // type change would prove nothing.
    notify(H::Th_Connecting);
    bridge->SetFormQrCodeType(TFormQrCodeType::Ft_None);
    EXPECT_EQ(bridge->Status(), S::Server_Disconnected);
    EXPECT_EQ(bridge->FormQrCodeType(), TFormQrCodeType::Ft_None);
    EXPECT_FALSE(bridge->FormQrCodeShowing());
}

// With the real console logged in: the nested initialisation and the console rows.
TEST_F(Centre, InitializingRunsTheNestedSequenceInOrder)
{
    ASSERT_TRUE(loginAndWait(*bridge));
    rec->events.clear();
    // Login has its own initialisation and may already have asked for the number, so the test
    // counts from here and expects exactly one more call.
    const qsizetype numbersBefore = pageCallsOf(*bridge, "getMyNumber").size();
    notify(H::Th_Initializing);
    EXPECT_EQ(rec->events,
              QStringList({"initialized", "status:Inject_Initialized", "status:Inject_Initialized"}));
    // The call reaches the page some time after notify returns, hence the wait.
    EXPECT_TRUE(
        waitUntil([&] { return pageCallsOf(*bridge, "getMyNumber").size() == numbersBefore + 1; }, 10000));

    TResponseCheckIsValidNumber valid;
    valid.Number = "5511987654321@c.us";
    valid.Result = true;
    QString number;
    bool isValid = false;
    QObject::connect(bridge.get(), &VIdever::OnGetCheckIsValidNumber,
                     [&](QObject *s, const QString &n, bool v) {
                         EXPECT_EQ(s, bridge.get());
                         number = n;
                         isValid = v;
                     });
    notify(H::Th_GetCheckIsValidNumber, {}, &valid);
    EXPECT_EQ(number, "5511987654321@c.us");
    EXPECT_TRUE(isValid);
}

} // namespace
