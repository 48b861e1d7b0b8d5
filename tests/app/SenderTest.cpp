// The main window over its relay core: it draws the core's rows and panels, forwards its clicks and
// its closing, and shows the core's messages. The core's behaviour itself is proven without a window
// (RelayCoreTest.cpp).
#include "Dialogs.h"
#include "FakeBridge.h"
#include "WindowOverCore.h"
#include "ProcessRunner.h"
#include "ProgramArguments.h"
#include "SimulatorProcess.h"
#include "StartUp.h"
#include "TCEFConfig.h"
#include "TempDir.h"
#include "Tfrminifile.h"
#include "Tfrmmain.h"
#include "UserRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class Window : public ::testing::Test
{
protected:
    void start(const QByteArray &queue, const QStringList &programArgs = {})
    {
        prepare(queue, programArgs);
        main = windowOverNewCore();
        core = main->Core();
        inside(*core).tmrActivate()->stop();
        inside(*core).tmrHourClose()->stop();
        bridge = new FakeBridge;
        main->SetBridge(bridge);
        inside(*core).ReadCommandLine();
    }
    /// The program folder with its settings, the business simulator over `queue`, and the command line.
    void prepare(const QByteArray &queue, const QStringList &programArgs = {})
    {
        QStandardPaths::setTestModeEnabled(true);
        platform::UserRegistry().WriteString("LastSent", QString());
        qputenv("DOVRELAY_KEY_FILE", dir.file("secret.key").toLocal8Bit());
        TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
        GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
        m_oldHandler = Dialogs::setHandler([this](const Dialogs::Request &r) {
            messages << r.text;
            icons << r.icon;
            return QMessageBox::Ok;
        });
        dir.write("queue.json", queue);
        sim = std::make_unique<SimulatorProcess>("sim/business/dovrelay-business-sim",
                                                 QStringList {"--queue", dir.file("queue.json")});
        ASSERT_TRUE(sim->started());
        dir.write("Settings.ini", ("[Settings]\r\nURL=" + sim->baseUrl() + "\r\nUsername=demo\r\nPassword=demo\r\n"
                                   "EntityID=1000\r\ndelayBetweenMessagesInSeconds=0\r\n").toUtf8());
        ProgramArguments::set(programArgs);
    }
    void TearDown() override
    {
        main.reset();
        sim.reset();
        Dialogs::setHandler(m_oldHandler);
        GlobalCEFApp.reset();
        ProgramArguments::set({});
    }
    void load()
    {
        loadWholeQueue(*core);
    }
    QStringList listed(int column) const
    {
        QStringList out;
        for (int i = 0; i < main->messageList->topLevelItemCount(); ++i)
            out << main->messageList->topLevelItem(i)->text(column);
        return out;
    }

    TempDir dir;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<Tfrmmain> main;
    RelayCore *core = nullptr;
    FakeBridge *bridge = nullptr;
    QStringList messages;
    QList<QMessageBox::Icon> icons;

private:
    Dialogs::Handler m_oldHandler;
};

TEST_F(Window, DrawsTheCoresRowsAndPanelsAndForwardsSend)
{
    start(queueOf(2));
    EXPECT_EQ(main->sessionPanel->text(), "OFFLINE");
    EXPECT_FALSE(main->sendButton->isEnabled());
    EXPECT_TRUE(main->logoutButton->isEnabled());
    EXPECT_FALSE(main->loadMessagesButton->isEnabled());
    load();
    EXPECT_EQ(listed(0), QStringList({"101", "102"}));
    EXPECT_EQ(listed(1), QStringList({"Message 1\r\n", "Message 2\r\n"}));
    EXPECT_EQ(listed(2), QStringList({"5511987650001", "5511987650002"}));
    EXPECT_EQ(listed(3), QStringList({"Not Send", "Not Send"}));

    emit bridge->OnBridgeIncomplete(bridge, "The bridge script lacks sendMessageToID");
    EXPECT_EQ(main->titlePanel->text(), "The bridge script lacks sendMessageToID");
    emit bridge->OnGetStatus(bridge);
    EXPECT_EQ(main->sessionPanel->text(), "ONLINE");
    EXPECT_EQ(main->titlePanel->text(), "Talvesco Whatsapp Sender") << "the problem is gone once online";
    EXPECT_TRUE(main->sendButton->isEnabled());

    main->sendButton->click();
    EXPECT_EQ(bridge->sentTo, QStringList {"5511987650001@c.us"});
    EXPECT_EQ(listed(3), QStringList({"Send", "Not Send"}));
    EXPECT_EQ(main->pausePanel->text(), "00:00");
    EXPECT_FALSE(main->sendButton->isEnabled()) << "SEND is off while the loop runs";
    inside(*core).tmrWaitCountdownTimer();
    EXPECT_EQ(main->pausePanel->text(), "");

    core->btnLoadMessageClick();
    EXPECT_EQ(main->messageList->topLevelItemCount(), 0) << "the reload clears the list";
}

TEST_F(Window, NoticesAreMessageBoxesAndFailuresOfClicksTheErrorDisplay)
{
    start(queueOf(1));
    inside(*core).Urlname() = "http://127.0.0.1:1";
    load();
    EXPECT_EQ(messages, QStringList {"Can't connect to server"});
    EXPECT_EQ(icons.value(0), QMessageBox::NoIcon);
    messages.clear();
    icons.clear();
    bridge->status = TStatusType::Server_Disconnected;
    main->logoutButton->click(); // LOGOUT while not connected: the bridge's text in the error display
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], Txt(TTextKey::TxtStatusDisconnected));
    EXPECT_EQ(icons.value(0), QMessageBox::Critical);
}

TEST_F(Window, UnattendedEmptyQueueClosesAndExitTwiceShutsDownOnce)
{
    start(queueOf(0), {"-autosend"});
    main->show();
    inside(*core).isCloseOnNoMessage() = true;
    load();
    EXPECT_EQ(bridge->shutdowns, 1);
    EXPECT_EQ(main->sessionPanel->text(), "Closing...");
    EXPECT_TRUE(inside(*core).tmrStopApp()->isActive());
    ProcessRunner::waitUntil([] { return false; }, 1500);
    const int leftAtFirst = inside(*core).tmrStopApp()->remainingTime();
    main->btn5Click();
    EXPECT_EQ(bridge->shutdowns, 1) << "a second close neither shuts down again nor ends early";
    EXPECT_TRUE(main->isVisible());
    EXPECT_LE(inside(*core).tmrStopApp()->remainingTime(), leftAtFirst) << "nor does it push the end back";
    inside(*core).tmrStopAppTimer();
    EXPECT_FALSE(main->isVisible()) << "the delayed stop lets the window close";
    EXPECT_EQ(main->RunExitCode(), ExitCode::Done);
}

// A browser runtime that cannot be used: the interactive run says so in a box and the first panel
// shows the whole reason; the unattended one shows no box and closes as a failed start.
TEST_F(Window, ABrowserThatCannotBeUsedIsToldInABoxAndShownWhole)
{
    const QString reason =
        "The browser /opt/nowhere/chromium-headless-shell (setting BrowserExecutable) was not "
        "found or cannot be run";
    const QString shown = "The browser runtime could not be used: " + reason;
    start(queueOf(1));
    main->show();
    core->BrowserUnusable(reason);
    EXPECT_EQ(messages, QStringList{shown});
    EXPECT_EQ(icons.value(0), QMessageBox::Critical);
    EXPECT_EQ(main->titlePanel->text(), shown);
    EXPECT_EQ(main->titlePanel->toolTip(), shown);
    EXPECT_GE(main->titlePanel->width(), main->titlePanel->fontMetrics().horizontalAdvance(shown))
        << "the panel is wide enough for the whole reason";
    EXPECT_FALSE(core->CloseDecided());
    core->BrowserUnusable(reason);
    EXPECT_EQ(messages.size(), 1) << "said once";
}

TEST_F(Window, ABrowserThatCannotBeUsedEndsAnUnattendedRunWithoutABox)
{
    const QString reason =
        "The browser /bin/false ended (exit code 1) before its page answered on the DevTools pipe";
    const QString shown = "The browser runtime could not be used: " + reason;
    start(queueOf(1), {"-autosend"});
    core->BrowserUnusable(reason);
    EXPECT_TRUE(messages.isEmpty()) << "no box waits in an unattended run";
    EXPECT_TRUE(core->CloseDecided());
    EXPECT_EQ(main->titlePanel->text(), shown);
    EXPECT_EQ(main->RunExitCode(), ExitCode::StartUpFailed);
}

TEST_F(Window, RefusedConfirmationKeepsTheWindowWorking)
{
    start(queueOf(1));
    main->show();
    bridge->refuseShutdown = true;
    main->btn5Click();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(inside(*core).isTerminated());
    EXPECT_FALSE(inside(*core).tmrStopApp()->isActive());
    load();
    EXPECT_EQ(listed(0).size(), 1) << "handlers still run";
}

} // namespace

// The composition root: the core is built first and the main window only when there is a screen.
// A headless run has no widget at all, yet its activation runs (the queue is listed) and its
// messages reach the dialog facade's handler.
class Root : public Window, public ::testing::WithParamInterface<bool>
{
};

TEST_P(Root, BuildsTheWindowOnlyWithAScreenAndTheCoreRunsEitherWay)
{
    const bool headless = GetParam();
    prepare(queueOf(2));
    ASSERT_TRUE(QApplication::topLevelWidgets().isEmpty());
    {
        SenderRun run(ProgramSettings::load(dir.path()), headless, new FakeBridge);
        run.start();
        ASSERT_TRUE(ProcessRunner::waitUntil([&] { return run.core().Rows().size() == 2; }, 10000))
            << "the activation procedure ran and started the loader";
        const QWidgetList windows = QApplication::topLevelWidgets();
        if (headless) {
            EXPECT_EQ(run.window(), nullptr);
            EXPECT_TRUE(windows.isEmpty()) << windows.size() << " widget windows in a headless run";
        } else {
            ASSERT_NE(run.window(), nullptr);
            EXPECT_TRUE(windows.contains(run.window()));
            EXPECT_TRUE(windows.contains(run.window()->SettingsWindow()));
            EXPECT_EQ(windows.size(), 2);
            EXPECT_EQ(run.window()->messageList->topLevelItemCount(), 2) << "the window draws the core";
        }
        inside(run.core()).Urlname() = "http://127.0.0.1:1";
        run.core().ReloadQueue();
        inside(run.core()).tmrGetMessagesTimer();
        EXPECT_EQ(messages, QStringList {"Can't connect to server"});
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, Root, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Headless" : "Window"; });
