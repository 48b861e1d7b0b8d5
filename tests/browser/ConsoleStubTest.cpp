#include "BrowserRuntime.h"
#include "LocalizedTexts.h"
#include "TCEFConfig.h"
#include "TFrmConsole.h"
#include "TempDir.h"
#include "TestOwner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using H = TTypeHeader;

// A browser that never comes up: no real one can be made to fail its creation on demand.
class StuckBrowser : public BrowserRuntime
{
public:
    using BrowserRuntime::BrowserRuntime;
    void SetDefaultUrl(const QUrl &) override {}
    void CreateBrowser() override { ++creates; }
    bool Initialized() const override { return false; }
    void ExecuteJavaScript(const QString &script, const QUrl &, int) override { scripts << script; }
    void ExecuteJavaScriptForResult(const QString &, std::function<void(const QVariant &)> done) override
    {
        // Answers at once with an invalid value, so that a caller waiting for a result is not left
        // hanging.
        if (done)
            done(QVariant());
    }
    void StopLoad() override {}
    void ReloadIgnoreCache() override {}
    void CloseBrowser(bool) override {}
    void ResetZoomStep() override {}
    void DecZoomStep() override {}
    void NotifyMoveOrResizeStarted() override {}
    void UpdatePreferences() override {}
    QWidget *View() const override { return nullptr; }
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
        // The console is declared after the owner and so destroyed before it, and both are gone
        // before the configuration is released below.
        TestOwner owner;
        auto stuck = std::make_unique<StuckBrowser>();
        // Kept because the pointer is moved into the console, and the counters are read later
        // through it.
        StuckBrowser *browser = stuck.get();
        TFrmConsole console(nullptr, std::move(stuck));
        owner.bind(&console);
        QElapsedTimer clock;
        clock.start();
        try {
            console.Connect();
            ADD_FAILURE() << "Connect did not fail";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Error creating browser in CEF");
        }
        // Shows that Connect used up its whole time limit and did not fail early for some other
        // reason.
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
        // The one creation counted is that of the first Connect. ExecuteJS, which threw above for
        // the missing connection, now returns without an exception and without handing over the
        // script.
        EXPECT_EQ(browser->creates, 1);
        EXPECT_NO_THROW(console.ExecuteJS("stopMonitor();", true));
        EXPECT_TRUE(browser->scripts.isEmpty());
    }
    GlobalCEFApp.reset();
}

} // namespace
