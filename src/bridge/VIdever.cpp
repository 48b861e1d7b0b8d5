#include "VIdever.h"

#include "BridgeConstants.h"
#include "BridgeSelfTest.h"
#include "ConsoleLog.h"
#include "ChatListAccess.h"
#include "ConsoleScripts.h"
#include "NetworkPrefs.h"
#include "PageHandle.h"
#include "Dialogs.h"
#include "ProgramSettings.h"
#include "ProgramArguments.h"
#include "ResponseRecords.h"
#include "ShutDownWaitDialog.h"
#include "TCEFConfig.h"
#include "TFrmConsole.h"
#include "TFrmQRCode.h"
#include "TQrCodeClass.h"
#include "TextRules.h"
#include "VIdeverAdjusteNumber.h"
#include "VIdeverConfig.h"
#include "VIdeverJS.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QScopedValueRollback>
#include <optional>
#include <stdexcept>

namespace {

constexpr const char *kVersion = "4.0.2.0";
// How often the check after an injection asks whether the bridge is ready.
constexpr int kReadyPollMs = 500;

QString appTitle()
{
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

void errorBox(const QString &text)
{
    Dialogs::Request request;
    request.caption = appTitle();
    request.text = text;
    request.icon = QMessageBox::Critical;
    Dialogs::show(request);
}

} // namespace

// The page handle: its calls reach the console window while there is one.
class VIdever::PageLink final : public PageHandle
{
public:
    explicit PageLink(VIdever &bridge) : m_bridge(bridge)
    {
        connect(&bridge, &VIdever::OnIsConnected, this, [this](QObject *, bool) { emit HeartbeatAnswered(); });
        connect(&bridge, &VIdever::OnPageLost, this, [this](QObject *, const QString &why) { emit PageLost(why); });
    }

    qint64 RendererPid() const override
    {
        const BrowserRuntime *b = browser();
        return b ? b->RenderProcessPid() : 0;
    }
    void Reload() override
    {
        if (m_bridge.m_console)
            m_bridge.m_console->ReloaderWeb();
    }
    void AskHeartbeat() override { m_bridge.CheckIsConnected(); }
    void CaptureQrCode() override
    {
        if (m_bridge.m_console)
            m_bridge.m_console->CaptureQrCode();
    }
    QString OwnNumber() const override { return m_bridge.MyNumber(); }
    QString BridgeVersion() const override
    {
        return m_bridge.m_scriptLoader ? m_bridge.m_scriptLoader->JSVersion() : QString();
    }
    void UpdateNetwork(const BrowserNetwork &network) override
    {
        if (BrowserRuntime *b = browser())
            b->UpdatePreferences(network);
    }

    /// The browser of a new console window: its renderer and its problems reach the handle's signals.
    void Watch(BrowserRuntime &browser)
    {
        connect(&browser, &BrowserRuntime::RenderProcessEnded, this, &PageHandle::RendererEnded);
        connect(&browser, &BrowserRuntime::ProblemReported, this, &PageHandle::BrowserProblem);
        connect(&browser, &BrowserRuntime::StartFailedForGood, this, &PageHandle::BrowserUnusable);
    }
    /// Someone listens to QrCodeChanged (the bridge asks for QR codes only then).
    bool QrCodeWanted() const { return isSignalConnected(QMetaMethod::fromSignal(&PageHandle::QrCodeChanged)); }
    void TakeQrCode(const TResultQRCodeClass *code)
    {
        // An empty result (no picture) says that no code is to be scanned now.
        const QImage *image = code ? code->AQrCodeImage() : nullptr;
        emit QrCodeChanged(image && !image->isNull() ? *image : QImage());
    }

private:
    BrowserRuntime *browser() const { return m_bridge.m_console ? m_bridge.m_console->Browser() : nullptr; }

    VIdever &m_bridge;
};

VIdever::VIdever(const ProgramSettings &settings, QObject *AOwner)
    : SenderBridge(AOwner), m_settings(settings), m_page(std::make_unique<PageLink>(*this))
{
    setObjectName(QStringLiteral("VIdever1"));
    m_consoleReleaseTimer.setInterval(m_timing.destroyTimerMs);
    connect(&m_consoleReleaseTimer, &QTimer::timeout, this, &VIdever::ReleaseClosedConsole);
    m_disconnectStarted = false;
    m_batteryLevel = -1;
    m_qrCodeType = TFormQrCodeType::Ft_Http;
    SetLanguageInject(TLanguageInject::TL_Portugues_BR);
    m_version = QString::fromLatin1(kVersion);
    m_status = TStatusType::Server_Disconnected;

    if (!GlobalCEFApp || !GlobalCEFApp->IniFIle())
        throw std::runtime_error(("\r\n" + Txt(TTextKey::TxtGlobalCefNotInitialized)).toStdString());

    m_config = std::make_unique<VIdeverConfig>(this);
    m_config->OnNotificationCenter = [this](TTypeHeader h, const QString &v, const TClassPadrao *r) {
        Int_OnNotificationCenter(h, v, r);
    };
    m_config->SetAutoDelay(1000);
    m_config->SetSecondsMonitor(3);
    m_config->SetControlSend(true);
    m_config->SetLowBatteryIs(30);
    m_config->SetControlSendTimeSec(8);

    m_numberAdjuster = std::make_unique<VIdeverAdjusteNumber>(this);

    m_scriptLoader = std::make_unique<VIdeverJS>(m_settings, this);
    m_scriptLoader->OnUpdateJS = [this](QObject *) { RelayUpdateJS(); };
    m_scriptLoader->OnErrorInternal = [this](QObject *Sender, const QString &e, const QString &i) {
        ReportError(Sender, e, i);
    };

    m_consoleFactory = [this](QWidget *parent) {
        TFrmConsole::Setup setup =
            TFrmConsole::Setup::Of(m_settings, ChromiumNetworkOf(ProxySettingsInEffect(), NetworkPrefs::Current()));
        setup.noScreen = m_noScreen;
        return new TFrmConsole(parent, std::move(setup));
    };
}

PageHandle *VIdever::Page()
{
    return m_page.get();
}

VIdever::~VIdever()
{
    // The console outlives the component (it frees itself); it must not call back into it.
    if (m_console) {
        // Unbound before StopQrCode, so that a report caused by the stop finds no handler.
        UnbindConsole(m_console);
        m_console->StopQrCode(m_qrCodeType);
    }
    m_consoleReleaseTimer.stop();
    // The callbacks capture `this`, so they are cleared before the helper objects are destroyed
    // one after another; a report during that teardown would otherwise reach a half-destroyed
    // component.
    if (m_config)
        m_config->OnNotificationCenter = nullptr;
    if (m_scriptLoader) {
        m_scriptLoader->OnUpdateJS = nullptr;
        m_scriptLoader->OnErrorInternal = nullptr;
    }
    m_config.reset();
    m_numberAdjuster.reset();
    m_scriptLoader.reset();
}

void VIdever::Loaded()
{
    if (m_config->AutoStart())
        FormQrCodeStart(false);
}

bool VIdever::Auth(bool PRaise)
{
    // The same test serves two styles of caller: with PRaise a missing connection becomes an
    // exception, without it the result is false.
    const bool ok = TestConnect();
    if (!ok && PRaise)
        throw std::runtime_error(Txt(TTextKey::TxtStatusDisconnected).toStdString());
    return ok;
}

QString VIdever::StatusToStr() const
{
    return StatusTypeText(m_status);
}

void VIdever::ChangeStatus(TStatusType value)
{
    // Only stores the value. Callers that want listeners to know must emit OnGetStatus themselves,
    // and some change the status silently, such as SetFormQrCodeType and the failure path of
    // EnsureConsole.
    m_status = value;
}

void VIdever::SetLanguageInject(TLanguageInject value)
{
    m_language = value;
    TTranslatorInject::SetTranslator(value);
}

void VIdever::SetAutoAdjust(bool value)
{
    m_numberAdjuster->SetAutoAdjust(value);
}

bool VIdever::IsUnattended()
{
    // The program's own arguments: Qt and Chromium only see the program name.
    const QStringList &args = ProgramArguments::get();
    // Only the first argument counts, in any ASCII letter case: "-AutoSend" in first place
    // matches, while "-autosend" after another argument does not.
    return !args.isEmpty() && AsciiLower(args.at(0)) == QLatin1StringView("-autosend");
}

// ----- console -----------------------------------------------------------------------------------

void VIdever::BindConsole(TFrmConsole *console)
{
    QPointer<TFrmConsole> bound(console);
    // Reports of a window that is no longer this component's console (one closing late) are dropped.
    console->OnNotificationCenter = [this, bound](TTypeHeader h, const QString &v, const TClassPadrao *r) {
        if (!bound || m_console != bound)
            return;
        Int_OnNotificationCenter(h, v, r);
    };
    console->OnErrorInternal = [this](QObject *Sender, const QString &e, const QString &i) {
        ReportError(Sender, e, i);
    };
    console->SetMonitorLowBattry(LowBatteryAssigned());
    if (console->Browser())
        m_page->Watch(*console->Browser());
}

void VIdever::UnbindConsole(TFrmConsole *console)
{
    if (!console)
        return;
    console->OnNotificationCenter = nullptr;
    console->OnErrorInternal = nullptr;
}

bool VIdever::EnsureConsole()
{
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt())
        return !m_console.isNull();
    if (m_console)
        return true;
    QPointer<VIdever> self(this);
    try {
        m_scriptLoader->UpdateNow();
        if (!self)
            return false;
        if (!m_scriptLoader->Ready() || m_console)
            return !m_console.isNull() && m_scriptLoader->Ready();
        m_disconnectStarted = false;
        m_browserStartFailure.clear();
        TFrmConsole *console = m_consoleFactory(m_consoleParent);
        m_console = console;
        m_destroyArmedFor = nullptr;
        console->SetOwnerForm(this);
        BindConsole(console);
        console->move(console->x(), 10);
        console->Connect();
        if (!self)
            return false;
        return !m_console.isNull();
    } catch (...) {
        if (!self)
            return false;
        // A console whose browser could not be made is of no use: dispose of it, so the next start
        // makes a fresh one.
        if (m_console) {
            TFrmConsole *failed = m_console;
            if (failed->Browser())
                m_browserStartFailure = failed->Browser()->StartFailure();
            UnbindConsole(failed);
            m_console = nullptr;
            failed->hide();
            failed->Release();
        }
        ChangeStatus(TStatusType::Server_Disconnected);
        return false;
    }
}

void VIdever::FormQrCodeStart(bool PViewForm)
{
    if (QCoreApplication::closingDown())
        return;
    const bool hadConsole = !m_console.isNull();
    if (m_status == TStatusType::Inject_Destroying || m_status == TStatusType::Server_Disconnecting) {
        errorBox(Txt(TTextKey::TxtPreviousSession));
        return;
    }
    bool view = true;
    if (m_status == TStatusType::Inject_Destroy || m_status == TStatusType::Server_Disconnected) {
        if (!EnsureConsole()) {
            // A browser that cannot be used is not a missing script: its own report names it.
            if (m_browserStartFailure.isEmpty())
                errorBox(Txt(TTextKey::TxtConsoleNoScript));
            return;
        }
        view = PViewForm;
        if (hadConsole)
            FormQrCodeReloader();
    }
    QPointer<VIdever> self(this);
    DelayPump(30);
    if (!self || !m_console)
        return;
    m_console->StartQrCode(m_qrCodeType, view);
}

void VIdever::FormQrCodeStop()
{
    if (m_console)
        m_console->StopQrCode(m_qrCodeType);
}

void VIdever::FormQrCodeReloader()
{
    if (m_console)
        m_console->ReloaderWeb();
}

void VIdever::SetConnected(bool Value)
{
    // A repeated connected report is swallowed whole, without even OnGetStatus.
    if (Value && m_status == TStatusType::Server_Connected)
        return;
    if (Value) {
        ChangeStatus(TStatusType::Server_Connected);
        if (m_console && m_console->FormQrCode() && m_console->FormQrCode()->FTimerGetQrCode)
            m_console->FormQrCode()->FTimerGetQrCode->stop();
        emit OnConnected(this);
    } else if (m_status == TStatusType::Server_Connected) {
        // A false value lowers the status only from Server_Connected. In any other state nothing
        // is changed and just OnGetStatus is emitted below.
        ChangeStatus(TStatusType::Server_Disconnected);
        if (m_console)
            m_console->DisConnect();
        emit OnDisconnected(this);
    }
    emit OnGetStatus(this);
}

void VIdever::RunBridgeSelfTest()
{
    // Runs at most once for each injection round, so several Th_Initialized reports for the same
    // injection start a single test.
    if (m_selfTestStarted == m_selfTestRound || !m_console)
        return;
    m_selfTestStarted = m_selfTestRound;
    const int round = m_selfTestRound;
    QPointer<VIdever> self(this);
    QPointer<TFrmConsole> console = m_console;
    // Holds only the guarded pointer, so a late failure is still logged when the component is
    // gone, but no signal is emitted.
    const auto failed = [self](const QString &text) {
        AppendConsoleLog(text, QStringLiteral("VIdever"));
        if (self)
            emit self->OnBridgeIncomplete(self, text);
    };
    try {
        BridgeSelfTest::Run(*m_console, [self, console, round, failed](const std::optional<QStringList> &missing) {
            if (!self || !self->SelfTestRoundCurrent(console, round))
                return;
            // Only a list that is present and empty is a pass. A list with one missing function,
            // or no list at all, ends in OnBridgeIncomplete and the session does not become
            // initialized.
            if (missing && missing->isEmpty()) {
                self->WaitBridgeReady(console, round);
                return;
            }
            failed(BridgeSelfTest::MissingText(missing));
        });
    } catch (const std::exception &) {
        // A test that cannot even be started is reported in the same way as one that brought back
        // no list.
        failed(BridgeSelfTest::MissingText(std::nullopt));
    }
}

bool VIdever::SelfTestRoundCurrent(const QPointer<TFrmConsole> &console, int round) const
{
    // An answer for a page that has gone, reloaded or been injected again since is dropped.
    return console && console == m_console && round == m_selfTestRound && !m_disconnectStarted &&
           m_status != TStatusType::Server_Disconnected;
}

void VIdever::WaitBridgeReady(QPointer<TFrmConsole> console, int round)
{
    const int limitSeconds = m_settings.bridgeReadySeconds;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QPointer<VIdever> self(this);
    auto ask = std::make_shared<std::function<void()>>();
    // The poll holds itself only through the weak copy below; each pending answer keeps it alive.
    std::weak_ptr<std::function<void()>> weakAsk = ask;
    *ask = [self, console, round, clock, limitSeconds, weakAsk] {
        if (!self || !self->SelfTestRoundCurrent(console, round))
            return;
        auto again = weakAsk.lock();
        try {
            BridgeSelfTest::AskReady(*console, [self, console, round, clock, limitSeconds, again](bool ready) {
                if (!self || !self->SelfTestRoundCurrent(console, round))
                    return;
                if (ready) {
                    self->m_selfTestPassed = round;
                    // Not inside the page's answer: a send started from here would wait for an
                    // answer that the page cannot deliver until this one has returned.
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self, console] {
                            if (self && console && console == self->m_console)
                                self->Int_OnNotificationCenter(TTypeHeader::Th_Initialized, QString(), nullptr);
                        },
                        Qt::QueuedConnection);
                    return;
                }
                if (clock->elapsed() >= qint64(limitSeconds) * 1000) {
                    const QString text = BridgeSelfTest::NotReadyText(limitSeconds);
                    AppendConsoleLog(text, QStringLiteral("VIdever"));
                    emit self->OnBridgeIncomplete(self, text);
                    return;
                }
                QTimer::singleShot(kReadyPollMs, self.data(), [again] {
                    if (again)
                        (*again)();
                });
            });
        } catch (const std::exception &) {
            // The console is no longer connected: its next injection starts a new round.
        }
    };
    (*ask)();
}

void VIdever::ReportError(QObject *Sender, const QString &PError, const QString &PInfoAdc)
{
    emit OnErroAndWarning(Sender, PError, PInfoAdc);
}

void VIdever::RelayUpdateJS()
{
    emit OnUpdateJS(this);
}

bool VIdever::HasOnGetQrCode() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&VIdever::OnGetQrCode)) || m_page->QrCodeWanted();
}

void VIdever::RaiseGetQrCode(QObject *Sender, const TResultQRCodeClass &QrCode)
{
    emit OnGetQrCode(Sender, &QrCode);
    m_page->TakeQrCode(&QrCode);
}

void VIdever::ClearQrCode()
{
    if (!HasOnGetQrCode())
        return;
    const TResultQRCodeClass empty(QStringLiteral("{\"result\":[]}"));
    emit OnGetQrCode(this, &empty);
    m_page->TakeQrCode(&empty);
}

bool VIdever::LowBatteryAssigned() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&VIdever::OnLowBattery));
}

void VIdever::connectNotify(const QMetaMethod &signal)
{
    // With no console yet there is nothing to switch on; BindConsole asks for listeners when one
    // is made.
    if (signal == QMetaMethod::fromSignal(&VIdever::OnLowBattery) && m_console)
        m_console->SetMonitorLowBattry(true);
}

void VIdever::disconnectNotify(const QMetaMethod &signal)
{
    // Called with the connection lock held (isSignalConnected would wait on it forever): look
    // again once the disconnect is over. An invalid method means every signal was disconnected.
    if (signal.isValid() && signal != QMetaMethod::fromSignal(&VIdever::OnLowBattery))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Asks again instead of passing false, because other listeners may remain: if one of
            // two disconnects, monitoring stays on.
            if (m_console)
                m_console->SetMonitorLowBattry(LowBatteryAssigned());
        },
        Qt::QueuedConnection);
}

const TChatClass *VIdever::GetChat(int Pindex) const
{
    return m_console ? ChatListAccess::ChatAt(m_console->ChatList(), Pindex) : nullptr;
}

void VIdever::SetFormQrCodeType(TFormQrCodeType value)
{
    if (value == m_qrCodeType)
        return;
    // The type cannot be changed in an initialized session. Otherwise a change stops the browser
    // and falls back to Server_Disconnected while keeping the window, so the next FormQrCodeStart
    // reloads that console.
    if (m_status == TStatusType::Inject_Initialized)
        throw std::runtime_error(Txt(TTextKey::TxtNotAfterInitialized).toStdString());
    try {
        ClearQrCode();
        if (m_console)
            m_console->StopWebBrowser();
    } catch (...) {
        // The new type is taken even when stopping fails, so the component ends in the same state
        // either way and the caller still gets the exception.
        m_qrCodeType = value;
        ChangeStatus(TStatusType::Server_Disconnected);
        throw;
    }
    m_qrCodeType = value;
    ChangeStatus(TStatusType::Server_Disconnected);
}

bool VIdever::FormQrCodeShowing() const
{
    if (!m_console)
        return false;
    switch (m_qrCodeType) {
    case TFormQrCodeType::Ft_Desktop:
        return m_console->FormQrCode() && m_console->FormQrCode()->isVisible();
    case TFormQrCodeType::Ft_Http:
        return m_console->isVisible();
    case TFormQrCodeType::Ft_None:
        return false;
    }
    return false;
}

void VIdever::SetFormQrCodeShowing(bool)
{
    QWidget *target = nullptr;
    bool isQrWindow = false;
    if (m_console) {
        switch (m_qrCodeType) {
        case TFormQrCodeType::Ft_Desktop:
            target = m_console->FormQrCode();
            isQrWindow = true;
            break;
        case TFormQrCodeType::Ft_Http:
            target = m_console;
            break;
        case TFormQrCodeType::Ft_None:
            if (m_status == TStatusType::Inject_Initialized)
                target = m_console;
            break;
        }
    }
    if (!target) {
        if (m_qrCodeType != TFormQrCodeType::Ft_None)
            throw std::runtime_error(Txt(TTextKey::TxtUnknownError).toStdString());
        return;
    }
    if (isQrWindow)
        static_cast<TFrmQRCode *>(target)->ShowForm(m_qrCodeType);
    else if (!m_noScreen)
        target->show();
}

// ----- logout, disconnect, shut-down -------------------------------------------------------------

void VIdever::Logtout()
{
    if (QCoreApplication::closingDown() || !m_console)
        return;
    auto pending = std::make_shared<bool>(true);
    auto answered = std::make_shared<bool>(false);
    m_pendingLogout = pending;
    m_logoutAnswered = answered;
    RunWorker(false, [pending, answered](TFrmConsole *console) {
        if (!*pending)
            return; // Disconnect ran it already
        *pending = false;
        if (!console) {
            *answered = true;
            return;
        }
        try {
            ConsoleScripts::Logout(*console, [answered](const QVariant &) { *answered = true; });
        } catch (...) {
            *answered = true;
            throw;
        }
    });
}

void VIdever::RunPendingLogout()
{
    // Empty unless Logtout was called since the last run, so a plain Disconnect does not log the
    // account out.
    if (!m_logoutAnswered)
        return;
    auto pending = m_pendingLogout;
    auto answered = m_logoutAnswered;
    // The members are released but the local copies keep the flags alive for the wait below and
    // for a worker that has not run yet.
    m_pendingLogout.reset();
    m_logoutAnswered.reset();
    if (*pending && m_console) {
        *pending = false;
        try {
            ConsoleScripts::Logout(*m_console, [answered](const QVariant &) { *answered = true; });
        } catch (...) {
            *answered = true;
        }
    }
    *pending = false;
    // The page must have cleared its stored login before it is closed.
    QPointer<VIdever> self(this);
    QPointer<TFrmConsole> console = m_console;
    QElapsedTimer clock;
    clock.start();
    // The page's reply can only arrive while events are pumped. The wait ends on the reply, on the
    // loss of the console or after logoutWaitMs, so a silent page cannot block the closing for
    // good.
    while (!*answered && console && clock.elapsed() < m_timing.logoutWaitMs) {
        DelayPump(10);
        if (!self)
            return;
    }
}

void VIdever::Disconnect()
{
    if (m_status == TStatusType::Inject_Destroying || m_status == TStatusType::Server_Disconnecting)
        return;
    if (m_disconnectStarted)
        return;
    m_disconnectStarted = true;
    QPointer<VIdever> self(this);
    try {
        RunPendingLogout();
        if (!self)
            return;
        QPointer<TFrmConsole> console = m_console;
        if (console) {
            QCoreApplication::postEvent(console, new QEvent(TFrmConsole::WM_CONSOLE_CLOSE));
            // Timers, so that they fire inside any nested wait as well.
            bool limitReached = false;
            QTimer fallback;
            fallback.setSingleShot(true);
            connect(&fallback, &QTimer::timeout, this, [this, console] {
                if (console && m_status != TStatusType::Inject_Destroy)
                    QCoreApplication::postEvent(console, new QEvent(TFrmConsole::WM_CONSOLE_DESTROY_BROWSER));
            });
            fallback.start(m_timing.disconnectFallbackMs);
            QTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, this, [&limitReached] { limitReached = true; });
            limit.start(m_timing.disconnectLimitMs);
            while (console && m_status != TStatusType::Inject_Destroy && !limitReached) {
                DelayPump(10);
                if (!self)
                    return;
            }
            if (console && m_status != TStatusType::Inject_Destroy) {
                // The window never reported its end: free it anyway.
                UnbindConsole(console);
                console->hide();
                console->Release();
            }
            if (m_status != TStatusType::Inject_Destroy) {
                ChangeStatus(TStatusType::Inject_Destroy);
                emit OnGetStatus(this);
                if (!self)
                    return;
            }
            // The closing window is no longer the console: a new start makes a fresh one at once.
            if (m_console == console) {
                UnbindConsole(console);
                m_console = nullptr;
            }
        }
        m_destroyArmedFor = console;
        m_consoleReleaseTimer.start(m_timing.destroyTimerMs);
    } catch (...) {
        // The disconnect sequence never raises.
    }
}

void VIdever::DisconnectLater()
{
    // Several reports before control returns to the event loop lead to one queued Disconnect.
    if (m_disconnectQueued)
        return;
    m_disconnectQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the call, because the component may no longer exist when Disconnect
            // returns.
            m_disconnectQueued = false;
            Disconnect();
        },
        Qt::QueuedConnection);
}

void VIdever::ReleaseClosedConsole()
{
    m_consoleReleaseTimer.stop();
    // Drops the console only if it is still the one that Disconnect armed the timer for; a newer
    // session keeps its window.
    if (m_console && m_console == m_destroyArmedFor)
        m_console = nullptr;
    m_destroyArmedFor = nullptr;
}

bool VIdever::ShutDown(bool PWarning)
{
    if (m_shuttingDown)
        return false;
    QScopedValueRollback guard(m_shuttingDown, true);
    QPointer<VIdever> self(this);
    if (IsUnattended()) {
        Disconnect();
        return true;
    }
    if (PWarning) {
        Dialogs::Request request;
        request.caption = appTitle();
        request.text = Txt(TTextKey::TxtAskClose);
        request.icon = QMessageBox::Question;
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        request.defaultButton = QMessageBox::No;
        if (Dialogs::show(request) != QMessageBox::Yes)
            return false;
        if (!self)
            return true;
    }
    {
        std::optional<ShutDownWaitDialog> wait;
        if (!m_noScreen) {
            wait.emplace([this, self] { return self && m_status == TStatusType::Inject_Destroy; });
            wait->show();
        }
        Disconnect();
        if (!self)
            return true;
        if (wait)
            wait->closeNow();
    }
    DelayPump(quint32(m_timing.shutDownPauseMs));
    if (!self)
        return true;
    // Neither the runtime (with the web profile it owns) nor the message loop ends here: the
    // program's one end does both, in order, whatever asked for it (the close's delayed stop, a stop
    // from the system); freed here, that end would find the runtime gone.
    DelayPump(quint32(m_timing.shutDownPauseMs));
    return true;
}

// ----- notification centre -----------------------------------------------------------------------

void VIdever::Int_OnNotificationCenter(TTypeHeader PTypeHeader, const QString &PValue,
                                       const TClassPadrao *PReturnClass)
{
    using H = TTypeHeader;
    QPointer<VIdever> self(this);
    // Cases that end in `return` emit their own signals. Those that end in `break` only change the
    // status and share the OnGetStatus at the end.
    switch (PTypeHeader) {
    case H::Th_AlterConfig:
        if (m_console)
            m_console->SetZoom(m_config->Zoom());
        return;
    case H::Th_GetCheckIsValidNumber:
        if (m_console) {
            // A null record or one of another type makes the cast null, and the report is then
            // dropped without a signal.
            if (const auto *r = dynamic_cast<const TResponseCheckIsValidNumber *>(PReturnClass))
                emit OnGetCheckIsValidNumber(this, r->Number, r->Result);
        }
        return;
    case H::Th_GetProfilePicThumb:
        if (m_console) {
            if (const auto *r = dynamic_cast<const TResponseGetProfilePicThumb *>(PReturnClass))
                emit OnGetProfilePicThumb(this, r->Base64);
        }
        return;
    case H::Th_GetAllChats:
    case H::Th_GetUnreadMessages:
    case H::Th_getUnreadMessagesFromMe: {
        // Here a wrong or missing record raises an exception instead of being ignored.
        const TChatList *chats = ChatListAccess::AsChatList(PReturnClass);
        if (!chats)
            throw std::runtime_error(
                (Txt(TTextKey::TxtUnknownError) + QStringLiteral(" in Int_OnNotificationCenter"))
                    .toStdString());
        if (PTypeHeader == H::Th_GetAllChats)
            emit OnGetChatList(chats);
        else if (PTypeHeader == H::Th_GetUnreadMessages)
            emit OnGetUnReadMessages(chats);
        else
            emit OnGetUnReadMessagesFromMe(chats);
        return;
    }
    case H::Th_ConnectedDown:
        ChangeStatus(TStatusType::Server_ConnectedDown);
        emit OnGetStatus(this);
        // The console that reported this is on the stack: disconnect once its dispatch returns.
        if (self)
            DisconnectLater();
        return;
    case H::Th_ForceDisconnect:
        emit OnDisconnectedBrute(this);
        if (self)
            DisconnectLater();
        return;
    case H::Th_Initialized:
        // A late report of a console that is gone or going must not make the session usable.
        if (!m_console || m_disconnectStarted)
            return;
        // Nor an injection whose script lacks a function the program calls.
        if (m_selfTestPassed != m_selfTestRound) {
            // Initialization passes here twice. With round 3 current and 2 the last one passed,
            // the first report starts the self-test; once the page is ready, 3 is recorded and the
            // report is sent again, which then falls through to Inject_Initialized.
            RunBridgeSelfTest();
            return;
        }
        ChangeStatus(TStatusType::Inject_Initialized);
        emit OnAfterInitialize(this);
        if (self)
            emit OnGetStatus(this);
        return;
    case H::Th_Initializing: {
        if (!m_console)
            return;
        QPointer<TFrmConsole> console = m_console;
        // The number is requested first and given 40 ms of event time. A disconnect may start in
        // that time, so the contacts are requested only if the same console is still in use.
        ConsoleScripts::GetMyNumber(*console);
        DelayPump(40);
        if (!self)
            return;
        if (console && console == m_console && !m_disconnectStarted)
            ConsoleScripts::GetAllContacts(*console, true);
        if (self)
            emit OnGetStatus(this);
        return;
    }
    case H::Th_getAllGroups:
        // The signal is emitted even when the cast fails, so receivers must accept a null pointer.
        // The same holds for the other cases that pass a cast result straight on.
        emit OnGetAllGroupList(dynamic_cast<const TRetornoAllGroups *>(PReturnClass));
        return;
    case H::Th_getAllGroupAdmins:
        emit OnGetAllGroupAdmins(dynamic_cast<const TRetornoAllGroupAdmins *>(PReturnClass));
        return;
    case H::Th_GetAllGroupContacts:
        // The record comes through RaiseGetAllGroupContacts: it is no TClassPadrao.
        return;
    case H::Th_GetMyNumber:
        // Stored before the signal, which carries only the component: listeners read the formatted
        // number from it.
        m_myNumber = m_numberAdjuster->FormatOut(PValue);
        emit OnGetMyNumber(this);
        return;
    case H::Th_getIsDelivered:
        m_lastDelivered = m_numberAdjuster->FormatOut(PValue);
        emit OnGetIsDelivered(this);
        return;
    case H::Th_GetStatusMessage:
        emit OnGetStatusMessage(dynamic_cast<const TResponseStatusMessage *>(PReturnClass));
        return;
    case H::Th_GetMe:
        emit OnGetMe(dynamic_cast<const TGetMeClass *>(PReturnClass));
        return;
    case H::Th_NewCheckIsValidNumber:
        emit OnNewGetNumber(dynamic_cast<const TReturnCheckNumber *>(PReturnClass));
        return;
    case H::Th_GetIncomingCall:
        emit OnGetIncomingCall(dynamic_cast<const TReturnIncomingCall *>(PReturnClass));
        return;
    case H::Th_GetBatteryLevel: {
        bool ok = false;
        const int level = TrimBlanks(PValue).toInt(&ok, 10);
        // Text that is not a whole decimal number gives -1, the same value as before the first
        // report.
        m_batteryLevel = ok ? level : -1;
        if (!LowBatteryAssigned())
            return;
        // The threshold itself counts as low: with the default of 30, a level of 30 raises
        // OnLowBattery and 31 raises OnGetBatteryLevel. Without a listener on OnLowBattery neither
        // is emitted.
        if (m_batteryLevel <= m_config->LowBatteryIs())
            emit OnLowBattery(this);
        else
            emit OnGetBatteryLevel(this);
        return;
    }
    case H::Th_GetCheckIsConnected:
        if (m_console) {
            if (const auto *r = dynamic_cast<const TResponseCheckIsConnected *>(PReturnClass))
                emit OnIsConnected(this, r->Result);
        }
        return;
    case H::Th_Disconnected:
        // The status and its signals go out first, then the empty QR record, provided no listener
        // has deleted the component.
        SetConnected(false);
        if (self)
            ClearQrCode();
        return;
    case H::Th_Connected:
        SetConnected(true);
        return;
    case H::Th_Abort:
        ChangeStatus(TStatusType::Server_Disconnected);
        emit OnGetStatus(this);
        return;
    case H::Th_GetQrCodeForm:
        ChangeStatus(TStatusType::Server_ConnectingReaderCode);
        break;
    case H::Th_Disconnecting:
        ChangeStatus(TStatusType::Server_Disconnecting);
        break;
    case H::Th_Connecting:
        ChangeStatus(TStatusType::Server_Connecting);
        break;
    case H::Th_ConnectingNoPhone:
        ChangeStatus(TStatusType::Server_ConnectingNoPhone);
        break;
    case H::Th_Destroy:
        ChangeStatus(TStatusType::Inject_Destroy);
        break;
    case H::Th_Destroying:
        ChangeStatus(TStatusType::Inject_Destroying);
        break;
    default:
        return;
    }
    emit OnGetStatus(this);
}
