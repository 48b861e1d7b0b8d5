// Consoles whose browser misbehaves: one that is never created, one that never reports its close.
// No real browser can be made to do either, so a silent stand-in takes its place.
#include "BridgeWorld.h"
#include "BrowserRuntime.h"
#include "Dialogs.h"
#include "TFrmConsole.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

class SilentRuntime : public BrowserRuntime
{
public:
    explicit SilentRuntime(bool created) : m_created(created) {}
    void SetDefaultUrl(const QUrl &) override {}
    void CreateBrowser() override {}
    bool Initialized() const override { return m_created; }
    void ExecuteJavaScript(const QString &, const QUrl &, int) override {}
    void ExecuteJavaScriptForResult(const QString &, std::function<void(const QVariant &)> done) override
    {
        if (done)
            done(QVariant());
    }
    void StopLoad() override {}
    void ReloadIgnoreCache() override {}
    void CloseBrowser(bool) override {} // never reports the close
    void NotifyMoveOrResizeStarted() override {}
    void UpdatePreferences(const BrowserNetwork &) override {}
    QWidget *View() const override { return nullptr; }

private:
    bool m_created;
};

class SilentBrowser : public testing::Test
{
protected:
    void SetUp() override
    {
        BridgeWorld::get();
        bridge = makeBridge();
        m_old = Dialogs::setHandler([this](const Dialogs::Request &r) {
            boxes << r.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        Dialogs::setHandler(m_old);
        bridge.reset();
        waitUntil([] { return false; }, 50);
    }
    void useRuntime(bool created)
    {
        bridge->SetConsoleFactory([this, created](QWidget *parent) {
            ++made;
            return new TFrmConsole(parent, {}, std::make_unique<SilentRuntime>(created));
        });
    }
    std::unique_ptr<VIdever> bridge;
    Dialogs::Handler m_old;
    QStringList boxes;
    int made = 0;
};

TEST_F(SilentBrowser, BrowserNeverCreatedDisposesOfTheConsoleSoTheNextStartTriesAgain)
{
    useRuntime(false);
    bridge->FormQrCodeStart(true);
    // The console was built once and then dropped, leaving no pointer behind that would block a
    // later start.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(bridge->Console(), nullptr);
    EXPECT_EQ(bridge->Status(), TStatusType::Server_Disconnected);
    EXPECT_EQ(boxes, QStringList({"Console has not yet obtained the commands for INJECT JS"}));
}

TEST_F(SilentBrowser, CloseThatNeverReportsEndsWithinTheLimit)
{
    useRuntime(true);
    bridge->FormQrCodeStart(true);
    ASSERT_NE(bridge->Console(), nullptr);
    // The bridge lets go of its pointer during Disconnect, while the object itself may be deleted
    // later. QPointer turns null at that moment, which the wait below watches for.
    QPointer<TFrmConsole> console = bridge->Console();
    QElapsedTimer clock;
    clock.start();
    bridge->Disconnect();
    // The 5000 ms on top of the console's own limit is slack for a slow machine.
    EXPECT_LT(clock.elapsed(), TFrmConsole::kCloseWaitLimitMs + 5000);
    EXPECT_EQ(bridge->Status(), TStatusType::Inject_Destroy);
    EXPECT_EQ(bridge->Console(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return console.isNull(); }, 5000));
    // A fresh start makes a new console at once.
    bridge->FormQrCodeStart(true);
    EXPECT_EQ(made, 2);
    EXPECT_NE(bridge->Console(), nullptr);
    bridge->Disconnect();
}

TEST_F(SilentBrowser, LowBatteryHandlerDrivesTheConsolesBatteryPoll)
{
    useRuntime(true);
    bridge->FormQrCodeStart(true);
    ASSERT_NE(bridge->Console(), nullptr);
    EXPECT_FALSE(bridge->Console()->MonitorLowBattry());
    // The handler does nothing; being attached is what switches the poll on. The connection is
    // kept so that exactly this one can be removed.
    auto c = QObject::connect(bridge.get(), &VIdever::OnLowBattery, [] {});
    EXPECT_TRUE(bridge->Console()->MonitorLowBattry());
    QObject::disconnect(c);
    // Switching on is checked at once, but switching off is given time to take effect.
    EXPECT_TRUE(waitUntil([&] { return !bridge->Console()->MonitorLowBattry(); }, 5000));
    bridge->Disconnect();
}

TEST_F(SilentBrowser, FormQrCodeShowingFollowsThePresentationType)
{
    // Without a console there is nothing to show: the documented error for a shown type.
    EXPECT_FALSE(bridge->FormQrCodeShowing());
    EXPECT_THROW(bridge->SetFormQrCodeShowing(true), std::runtime_error);
    useRuntime(true);
    bridge->FormQrCodeStart(true);
    ASSERT_NE(bridge->Console(), nullptr);
    // Starts from a hidden window, so the true seen after SetFormQrCodeShowing comes from that
    // call.
    bridge->Console()->hide();
    EXPECT_FALSE(bridge->FormQrCodeShowing());
    bridge->SetFormQrCodeShowing(true);
    EXPECT_TRUE(bridge->FormQrCodeShowing());
    // Ft_None shows the console only once initialized; before that nothing happens, no error.
    bridge->SetFormQrCodeType(TFormQrCodeType::Ft_None);
    EXPECT_NO_THROW(bridge->SetFormQrCodeShowing(true));
    EXPECT_FALSE(bridge->FormQrCodeShowing());
    bridge->Disconnect();
}

TEST_F(SilentBrowser, StartDuringARunningShutDownIsRefusedWithItsMessage)
{
    useRuntime(true);
    // Puts the component into Server_Disconnecting without a real session. The start is then
    // refused before the factory is asked, so made stays 0.
    bridge->Int_OnNotificationCenter(TTypeHeader::Th_Disconnecting, QString(), nullptr);
    bridge->FormQrCodeStart(true);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(boxes, QStringList({"A previous session is still running, please try again later"}));
}

} // namespace
