#include "BrowserRuntime.h"
#include "LocalizedTexts.h"
#include "TCEFConfig.h"
#include "TFrmConsole.h"
#include "TempDir.h"
#include "TestOwner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using H = TTypeHeader;

// A browser that does nothing of its own; the cases below give it what they need.
class QuietBrowser : public BrowserRuntime
{
public:
    using BrowserRuntime::BrowserRuntime;
    void SetDefaultUrl(const QUrl &) override {}
    void CreateBrowser() override {}
    bool Initialized() const override { return true; }
    void ExecuteJavaScript(const QString &, const QUrl &, int) override {}
    void ExecuteJavaScriptForResult(const QString &, std::function<void(const QVariant &)> done) override
    {
        if (done)
            done(QVariant());
    }
    void StopLoad() override {}
    void ReloadIgnoreCache() override {}
    void CloseBrowser(bool) override {}
    void NotifyMoveOrResizeStarted() override {}
    void UpdatePreferences(const BrowserNetwork &) override {}
    QWidget *View() const override { return nullptr; }
};

// A browser whose renderer can be made to end on demand, and that counts its reloads.
class EndingBrowser : public QuietBrowser
{
public:
    void ReloadIgnoreCache() override
    {
        reloads << clock.elapsed();
        // Chromium reports a renderer that failed to start twice over.
        if (failLaunches)
            QTimer::singleShot(0, this, [this] {
                emit RenderProcessEnded(true, 1002);
                emit RenderProcessEnded(true, 1002);
            });
    }
    QElapsedTimer clock;
    QList<qint64> reloads;
    /// Every reload's renderer fails to start, as when the zygote that forks them has gone.
    bool failLaunches = false;
};

class RendererEnds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::copy(QStringLiteral(DOVRELAY_WEBSIM_DIR "/js.abr"), dir.file("js.abr"));
        GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
        GlobalCEFApp->SetStartWaitForTesting(0);
        ASSERT_TRUE(GlobalCEFApp->StartMainProcess());
        TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
        auto ending = std::make_unique<EndingBrowser>();
        browser = ending.get();
        console = std::make_unique<TFrmConsole>(nullptr, TFrmConsole::Setup{}, std::move(ending));
        owner = std::make_unique<TestOwner>();
        owner->bind(console.get());
        console->Connect();
        browser->clock.start();
    }
    void TearDown() override
    {
        console.reset();
        owner.reset();
        GlobalCEFApp.reset();
    }
    static void pumpFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    TempDir dir;
    std::unique_ptr<TestOwner> owner;
    EndingBrowser *browser = nullptr;
    std::unique_ptr<TFrmConsole> console;
};

TEST_F(RendererEnds, EachEndAnswersThePagesCallsAndReloadsOnceAtATime)
{
    emit browser->RenderProcessEnded(true, 9);
    EXPECT_EQ(owner->callsLost.size(), 1);
    // An end "normally" under a live page is an end too; it comes before the first reload ran.
    emit browser->RenderProcessEnded(false, 0);
    EXPECT_EQ(owner->callsLost.size(), 2);
    pumpFor(300);
    EXPECT_EQ(browser->reloads.size(), 1) << "one reload for the ends before it";
    // The supervisor's reload while one is due adds none.
    emit browser->RenderProcessEnded(true, 9);
    console->ReloaderWeb();
    pumpFor(2500);
    EXPECT_EQ(browser->reloads.size(), 2);
    EXPECT_TRUE(owner->pagesLost.isEmpty());
}

TEST_F(RendererEnds, ARendererThatCannotStartIsReloadedBackingOffThenThePageIsGivenUp)
{
    browser->failLaunches = true;
    emit browser->RenderProcessEnded(true, 9);
    pumpFor(10000);
    // At once, then after 1, 2 and 4 s; the fifth end gives the page up and nothing follows.
    ASSERT_EQ(browser->reloads.size(), TFrmConsole::kRendererEndsToGiveUp - 1);
    for (int i = 2; i < browser->reloads.size(); ++i)
        // A coarse timer may fire up to 5 % early.
        EXPECT_GE(browser->reloads.at(i) - browser->reloads.at(i - 1),
                  (TFrmConsole::kRendererFirstBackOffMs << (i - 1)) * 9 / 10)
            << i;
    ASSERT_EQ(owner->pagesLost.size(), 1);
    EXPECT_EQ(owner->pagesLost.first(), "The page's renderer ended (exit code 1002)");
    EXPECT_EQ(owner->callsLost.size(), 1 + 2 * (TFrmConsole::kRendererEndsToGiveUp - 1));
    console->ReloaderWeb(); // a reload asked for later still runs: only the series is given up
    EXPECT_EQ(browser->reloads.size(), TFrmConsole::kRendererEndsToGiveUp);
}

// A browser that never comes up: no real one can be made to fail its creation on demand.
class StuckBrowser : public QuietBrowser
{
public:
    void CreateBrowser() override { ++creates; }
    bool Initialized() const override { return false; }
    void ExecuteJavaScript(const QString &script, const QUrl &, int) override { scripts << script; }
    int creates = 0;
    QStringList scripts;
};

TEST(ConsoleWindow, BrowserThatNeverComesUpFailsTheConnectAsDocumented)
{
    TempDir dir;
    QFile::copy(QStringLiteral(DOVRELAY_WEBSIM_DIR "/js.abr"), dir.file("js.abr"));
    GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
    GlobalCEFApp->SetStartWaitForTesting(0);
    ASSERT_TRUE(GlobalCEFApp->StartMainProcess());
    TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
    {
        TestOwner owner;
        auto stuck = std::make_unique<StuckBrowser>();
        StuckBrowser *browser = stuck.get();
        TFrmConsole console(nullptr, TFrmConsole::Setup{}, std::move(stuck));
        owner.bind(&console);
        QElapsedTimer clock;
        clock.start();
        try {
            console.Connect();
            ADD_FAILURE() << "Connect did not fail";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Error creating browser in CEF");
        }
        EXPECT_GE(clock.elapsed(), TFrmConsole::kCreateTimeoutMs);
        EXPECT_EQ(owner.headers(), (QList<TTypeHeader>{H::Th_Connecting, H::Th_Disconnected}));
        EXPECT_FALSE(console.TimerMonitoring()->isActive());
        EXPECT_FALSE(console.Conectado());
        try {
            console.ExecuteJS("stopMonitor();", true);
            ADD_FAILURE() << "ExecuteJS ran while not connected";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "You are not connected to the service server");
        }
        // Once the internal error flag is set, nothing is created and no script runs.
        GlobalCEFApp->SetError();
        console.Connect();
        EXPECT_EQ(browser->creates, 1);
        EXPECT_NO_THROW(console.ExecuteJS("stopMonitor();", true));
        EXPECT_TRUE(browser->scripts.isEmpty());
    }
    GlobalCEFApp.reset();
}

} // namespace
