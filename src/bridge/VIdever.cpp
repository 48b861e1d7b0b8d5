#include "VIdever.h"

#include "BridgeConstants.h"
#include "BridgeSelfTest.h"
#include "ConsoleLog.h"
#include "BridgeScripts.h"
#include "ChatListAccess.h"
#include "ConsoleScripts.h"
#include "NetworkPrefs.h"
#include "Dialogs.h"
#include "ExtraSettings.h"
#include "ProgramArguments.h"
#include "ResponseRecords.h"
#include "TCEFConfig.h"
#include "TFrmConsole.h"
#include "TFrmQRCode.h"
#include "TQrCodeClass.h"
#include "TextRules.h"
#include "VIdeverAdjusteNumber.h"
#include "VIdeverConfig.h"
#include "VIdeverJS.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScopedValueRollback>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char *kVersion = "4.0.2.0";
// How often the check after an injection asks whether the bridge is ready.
constexpr int kReadyPollMs = 500;
const QString kSendOutcomeUnknown = QStringLiteral(
    "Outcome unknown: WhatsApp did not report the result of this send within the wait; it is not sent again "
    "automatically");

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

QString exceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return Txt(TTextKey::TxtUnknownError);
    }
}

/// The wait window of the shut-down: it closes only once the console is destroyed.
class WaitForm : public QDialog
{
public:
    explicit WaitForm(std::function<bool()> canClose)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                               Qt::WindowStaysOnTopHint),
          m_canClose(std::move(canClose))
    {
        setWindowTitle(Txt(TTextKey::TxtTerminatingCaption));
        resize(298, 124);
        auto *layout = new QHBoxLayout(this);
        auto *panel = new QWidget(this);
        panel->setFixedWidth(81);
        auto *panelLayout = new QHBoxLayout(panel);
        auto *indicator = new QProgressBar(panel);
        indicator->setRange(0, 0); // a busy bar: the animated activity indicator
        indicator->setTextVisible(false);
        panelLayout->addWidget(indicator, 0, Qt::AlignCenter);
        layout->addWidget(panel);
        auto *label = new QLabel(Txt(TTextKey::TxtTerminatingThreads), this);
        QFont font = label->font();
        font.setPointSize(10);
        label->setFont(font);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label, 1);
    }
    void closeNow()
    {
        m_force = true;
        close();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_force || m_canClose())
            event->accept();
        else
            event->ignore();
    }

private:
    std::function<bool()> m_canClose;
    bool m_force = false;
};

} // namespace

struct VIdever::SendRecord
{
    QString number;
    QString message;
    QString etapa;
    QString ticket;
    /// The page's answer to the call: unset until it came; false = refused at once, nothing sent.
    std::optional<bool> taken;
    /// WhatsApp's result for the ticket.
    std::optional<PageSendReport::Result> result;
    /// The step found nothing to run in (no console, not connected) or failed.
    bool stepFailed = false;
    /// The caller stopped waiting: a step that comes later does nothing.
    bool abandoned = false;

    bool finished() const
    {
        if (stepFailed || taken == false)
            return true;
        // A refusal counts once the page has said it took the call; an acceptance counts always.
        return result && (result->sent() || taken == true);
    }
};

VIdever::VIdever(QObject *AOwner) : SenderBridge(AOwner)
{
    setObjectName(QStringLiteral("VIdever1"));
    FDestroyTmr.setInterval(m_timing.destroyTimerMs);
    connect(&FDestroyTmr, &QTimer::timeout, this, &VIdever::OnDestroyTimer);
    FDestruido = false;
    FGetBatteryLevel = -1;
    FFormQrCodeType = TFormQrCodeType::Ft_Http;
    SetLanguageInject(TLanguageInject::TL_Portugues_BR);
    Fversion = QString::fromLatin1(kVersion);
    Fstatus = TStatusType::Server_Disconnected;

    if (!GlobalCEFApp || !GlobalCEFApp->IniFIle())
        throw std::runtime_error(("\r\n" + Txt(TTextKey::TxtGlobalCefNotInitialized)).toStdString());

    FInjectConfig = std::make_unique<VIdeverConfig>(this);
    FInjectConfig->OnNotificationCenter = [this](TTypeHeader h, const QString &v, const TClassPadrao *r) {
        Int_OnNotificationCenter(h, v, r);
    };
    FInjectConfig->SetAutoDelay(1000);
    FInjectConfig->SetSecondsMonitor(3);
    FInjectConfig->SetControlSend(true);
    FInjectConfig->SetLowBatteryIs(30);
    FInjectConfig->SetControlSendTimeSec(8);

    FAdjustNumber = std::make_unique<VIdeverAdjusteNumber>(this);

    FInjectJS = std::make_unique<VIdeverJS>(this);
    FInjectJS->OnUpdateJS = [this](QObject *) { RelayUpdateJS(); };
    FInjectJS->OnErrorInternal = [this](QObject *Sender, const QString &e, const QString &i) {
        ReportError(Sender, e, i);
    };

    m_consoleFactory = [](QWidget *parent) { return new TFrmConsole(parent); };
    ChromiumBrowser::NetworkSource() = [] { return ChromiumNetworkOf(ProxySettingsInEffect(), NetworkPrefs::Current()); };
}

VIdever::~VIdever()
{
    // The console outlives the component (it frees itself); it must not call back into it.
    if (m_console) {
        UnbindConsole(m_console);
        m_console->StopQrCode(FFormQrCodeType);
    }
    FDestroyTmr.stop();
    if (FInjectConfig)
        FInjectConfig->OnNotificationCenter = nullptr;
    if (FInjectJS) {
        FInjectJS->OnUpdateJS = nullptr;
        FInjectJS->OnErrorInternal = nullptr;
    }
    FInjectConfig.reset();
    FAdjustNumber.reset();
    FInjectJS.reset();
}

void VIdever::Loaded()
{
    if (FInjectConfig->AutoStart())
        FormQrCodeStart(false);
}

bool VIdever::Auth(bool PRaise)
{
    const bool ok = TestConnect();
    if (!ok && PRaise)
        throw std::runtime_error(Txt(TTextKey::TxtStatusDisconnected).toStdString());
    return ok;
}

QString VIdever::StatusToStr() const
{
    return StatusTypeText(Fstatus);
}

void VIdever::ChangeStatus(TStatusType value)
{
    Fstatus = value;
}

void VIdever::SetLanguageInject(TLanguageInject value)
{
    FLanguageInject = value;
    TTranslatorInject::SetTranslator(value);
}

void VIdever::SetAutoAdjust(bool value)
{
    FAdjustNumber->SetAutoAdjust(value);
}

bool VIdever::IsUnattended()
{
    // The program's own arguments: Qt and Chromium only see the program name.
    const QStringList &args = ProgramArguments::get();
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
        FInjectJS->UpdateNow();
        if (!self)
            return false;
        if (!FInjectJS->Ready() || m_console)
            return !m_console.isNull() && FInjectJS->Ready();
        FDestruido = false;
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
            UnbindConsole(failed);
            m_console = nullptr;
            failed->hide();
            failed->deleteLater();
        }
        ChangeStatus(TStatusType::Server_Disconnected);
        return false;
    }
}

void VIdever::FormQrCodeStart(bool PViewForm)
{
    if (m_terminating || QCoreApplication::closingDown())
        return;
    const bool hadConsole = !m_console.isNull();
    if (Fstatus == TStatusType::Inject_Destroying || Fstatus == TStatusType::Server_Disconnecting) {
        errorBox(Txt(TTextKey::TxtPreviousSession));
        return;
    }
    bool view = true;
    if (Fstatus == TStatusType::Inject_Destroy || Fstatus == TStatusType::Server_Disconnected) {
        if (!EnsureConsole()) {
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
    m_console->StartQrCode(FFormQrCodeType, view);
}

void VIdever::FormQrCodeStop()
{
    if (m_console)
        m_console->StopQrCode(FFormQrCodeType);
}

void VIdever::FormQrCodeReloader()
{
    if (m_console)
        m_console->ReloaderWeb();
}

void VIdever::SetConnected(bool Value)
{
    if (Value && Fstatus == TStatusType::Server_Connected)
        return;
    if (Value) {
        ChangeStatus(TStatusType::Server_Connected);
        if (m_console && m_console->FormQrCode() && m_console->FormQrCode()->FTimerGetQrCode)
            m_console->FormQrCode()->FTimerGetQrCode->stop();
        emit OnConnected(this);
    } else if (Fstatus == TStatusType::Server_Connected) {
        ChangeStatus(TStatusType::Server_Disconnected);
        if (m_console)
            m_console->DisConnect();
        emit OnDisconnected(this);
    }
    emit OnGetStatus(this);
}

void VIdever::RunBridgeSelfTest()
{
    if (m_selfTestStarted == m_selfTestRound || !m_console)
        return;
    m_selfTestStarted = m_selfTestRound;
    const int round = m_selfTestRound;
    QPointer<VIdever> self(this);
    QPointer<TFrmConsole> console = m_console;
    const auto failed = [self](const QString &text) {
        AppendConsoleLog(text, QStringLiteral("VIdever"));
        if (self)
            emit self->OnBridgeIncomplete(self, text);
    };
    try {
        BridgeSelfTest::Run(*m_console, [self, console, round, failed](const std::optional<QStringList> &missing) {
            if (!self || !self->SelfTestRoundCurrent(console, round))
                return;
            if (missing && missing->isEmpty()) {
                self->WaitBridgeReady(console, round);
                return;
            }
            failed(BridgeSelfTest::MissingText(missing));
        });
    } catch (const std::exception &) {
        failed(BridgeSelfTest::MissingText(std::nullopt));
    }
}

bool VIdever::SelfTestRoundCurrent(const QPointer<TFrmConsole> &console, int round) const
{
    // An answer for a page that has gone, reloaded or been injected again since is dropped.
    return console && console == m_console && round == m_selfTestRound && !FDestruido &&
           Fstatus != TStatusType::Server_Disconnected;
}

void VIdever::WaitBridgeReady(QPointer<TFrmConsole> console, int round)
{
    const int limitSeconds =
        ExtraSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString()).bridgeReadySeconds;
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
    return isSignalConnected(QMetaMethod::fromSignal(&VIdever::OnGetQrCode));
}

void VIdever::RaiseGetQrCode(QObject *Sender, const TResultQRCodeClass &QrCode)
{
    emit OnGetQrCode(Sender, &QrCode);
}

void VIdever::ClearQrCode()
{
    if (!HasOnGetQrCode())
        return;
    const TResultQRCodeClass empty(QStringLiteral("{\"result\":[]}"));
    emit OnGetQrCode(this, &empty);
}

bool VIdever::LowBatteryAssigned() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&VIdever::OnLowBattery));
}

void VIdever::connectNotify(const QMetaMethod &signal)
{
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
    if (value == FFormQrCodeType)
        return;
    if (Fstatus == TStatusType::Inject_Initialized)
        throw std::runtime_error(Txt(TTextKey::TxtNotAfterInitialized).toStdString());
    try {
        ClearQrCode();
        if (m_console)
            m_console->StopWebBrowser();
    } catch (...) {
        FFormQrCodeType = value;
        ChangeStatus(TStatusType::Server_Disconnected);
        throw;
    }
    FFormQrCodeType = value;
    ChangeStatus(TStatusType::Server_Disconnected);
}

bool VIdever::FormQrCodeShowing() const
{
    if (!m_console)
        return false;
    switch (FFormQrCodeType) {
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
        switch (FFormQrCodeType) {
        case TFormQrCodeType::Ft_Desktop:
            target = m_console->FormQrCode();
            isQrWindow = true;
            break;
        case TFormQrCodeType::Ft_Http:
            target = m_console;
            break;
        case TFormQrCodeType::Ft_None:
            if (Fstatus == TStatusType::Inject_Initialized)
                target = m_console;
            break;
        }
    }
    if (!target) {
        if (FFormQrCodeType != TFormQrCodeType::Ft_None)
            throw std::runtime_error(Txt(TTextKey::TxtUnknownError).toStdString());
        return;
    }
    if (isQrWindow)
        static_cast<TFrmQRCode *>(target)->ShowForm(FFormQrCodeType);
    else
        target->show();
}

// ----- logout, disconnect, shut-down -------------------------------------------------------------

void VIdever::Logtout()
{
    if (m_terminating || QCoreApplication::closingDown() || !m_console)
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
    if (!m_logoutAnswered)
        return;
    auto pending = m_pendingLogout;
    auto answered = m_logoutAnswered;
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
    while (!*answered && console && clock.elapsed() < m_timing.logoutWaitMs) {
        DelayPump(10);
        if (!self)
            return;
    }
}

void VIdever::Disconnect()
{
    if (Fstatus == TStatusType::Inject_Destroying || Fstatus == TStatusType::Server_Disconnecting)
        return;
    if (FDestruido)
        return;
    FDestruido = true;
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
                if (console && Fstatus != TStatusType::Inject_Destroy)
                    QCoreApplication::postEvent(console, new QEvent(TFrmConsole::WM_CONSOLE_DESTROY_BROWSER));
            });
            fallback.start(m_timing.disconnectFallbackMs);
            QTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, this, [&limitReached] { limitReached = true; });
            limit.start(m_timing.disconnectLimitMs);
            while (console && Fstatus != TStatusType::Inject_Destroy && !limitReached) {
                DelayPump(10);
                if (!self)
                    return;
            }
            if (console && Fstatus != TStatusType::Inject_Destroy) {
                // The window never reported its end: free it anyway.
                UnbindConsole(console);
                console->hide();
                console->deleteLater();
            }
            if (Fstatus != TStatusType::Inject_Destroy) {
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
        FDestroyTmr.start(m_timing.destroyTimerMs);
    } catch (...) {
        // The disconnect sequence never raises.
    }
}

void VIdever::DisconnectLater()
{
    if (m_disconnectQueued)
        return;
    m_disconnectQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_disconnectQueued = false;
            Disconnect();
        },
        Qt::QueuedConnection);
}

void VIdever::OnDestroyTimer()
{
    FDestroyTmr.stop();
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
        WaitForm wait([this, self] { return self && Fstatus == TStatusType::Inject_Destroy; });
        wait.show();
        Disconnect();
        if (!self)
            return true;
        wait.closeNow();
    }
    DelayPump(quint32(m_timing.shutDownPauseMs));
    if (!self)
        return true;
    // The runtime configuration owns the web profile: free it only when no page is left on it.
    if (!m_console)
        GlobalCEFApp.reset();
    DelayPump(quint32(m_timing.shutDownPauseMs));
    if (!self)
        return true;
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    return true;
}

// ----- notification centre -----------------------------------------------------------------------

void VIdever::Int_OnNotificationCenter(TTypeHeader PTypeHeader, const QString &PValue,
                                       const TClassPadrao *PReturnClass)
{
    using H = TTypeHeader;
    QPointer<VIdever> self(this);
    switch (PTypeHeader) {
    case H::Th_AlterConfig:
        if (m_console)
            m_console->SetZoom(FInjectConfig->Zoom());
        return;
    case H::Th_GetCheckIsValidNumber:
        if (m_console) {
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
        if (!m_console || FDestruido)
            return;
        // Nor an injection whose script lacks a function the program calls.
        if (m_selfTestPassed != m_selfTestRound) {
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
        ConsoleScripts::GetMyNumber(*console);
        DelayPump(40);
        if (!self)
            return;
        if (console && console == m_console && !FDestruido)
            ConsoleScripts::GetAllContacts(*console, true);
        if (self)
            emit OnGetStatus(this);
        return;
    }
    case H::Th_getAllGroups:
        emit OnGetAllGroupList(dynamic_cast<const TRetornoAllGroups *>(PReturnClass));
        return;
    case H::Th_getAllGroupAdmins:
        emit OnGetAllGroupAdmins(dynamic_cast<const TRetornoAllGroupAdmins *>(PReturnClass));
        return;
    case H::Th_GetAllGroupContacts:
        // The record comes through RaiseGetAllGroupContacts: it is no TClassPadrao.
        return;
    case H::Th_GetMyNumber:
        FMyNumber = FAdjustNumber->FormatOut(PValue);
        emit OnGetMyNumber(this);
        return;
    case H::Th_getIsDelivered:
        FIsDelivered = FAdjustNumber->FormatOut(PValue);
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
        FGetBatteryLevel = ok ? level : -1;
        if (!LowBatteryAssigned())
            return;
        if (FGetBatteryLevel <= FInjectConfig->LowBatteryIs())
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

// ----- outbound operations -----------------------------------------------------------------------

bool VIdever::Ready(bool consoleOnly) const
{
    if (!m_console)
        return false;
    return consoleOnly || !(m_terminating || QCoreApplication::closingDown());
}

QString VIdever::AdjustedNumber(const QString &number, const QString &errorPrefix, const QString *infoWhenBad)
{
    const QString adjusted = FAdjustNumber->FormatIn(number);
    if (!adjusted.contains(u'@')) {
        ReportError(this, errorPrefix + Txt(TTextKey::TxtInvalidNumber),
                    infoWhenBad ? *infoWhenBad : adjusted);
        return {};
    }
    return adjusted;
}

bool VIdever::HasContent(const QString &value, const QString &info, const QString &errorPrefix)
{
    if (!TrimBlanks(value).isEmpty())
        return true;
    ReportError(this, errorPrefix + Txt(TTextKey::TxtNoContent), info);
    return false;
}

void VIdever::RunWorker(bool withDelay, std::function<void(TFrmConsole *)> step)
{
    const int maxDelay = FInjectConfig->AutoDelay();
    const int delay = withDelay && maxDelay > 0 ? int(QRandomGenerator::global()->bounded(maxDelay)) : 0;
    QPointer<VIdever> self(this);
    auto mainStep = [self, step = std::move(step)] {
        if (!self)
            return;
        try {
            step(self->m_console.data());
        } catch (...) {
            // A failed step ends the worker; the application hears of it.
            const QString text = exceptionText(std::current_exception());
            if (self)
                self->ReportError(self, text, QString());
        }
    };
    std::thread([delay, mainStep = std::move(mainStep)]() mutable {
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        QCoreApplication *app = QCoreApplication::instance();
        if (app)
            QMetaObject::invokeMethod(app, std::move(mainStep), Qt::BlockingQueuedConnection);
    }).detach();
}

void VIdever::RunDirect(const std::function<void(TFrmConsole &)> &step)
{
    if (m_console)
        step(*m_console);
}

void VIdever::Send(const QString &PNumberPhone, const QString &PMessage, bool &wasSentMain,
                   const QString &PEtapa)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumberPhone);
    if (number.isEmpty())
        return;
    if (!HasContent(PMessage, number))
        return;

    m_lastMessageId.clear();
    auto record = std::make_shared<SendRecord>();
    record->number = number;
    record->message = PMessage;
    record->etapa = PEtapa;
    // Unique within this process; the random part keeps a late answer of an earlier run apart.
    record->ticket = QStringLiteral("dv-%1-%2")
                         .arg(++m_sendCounter)
                         .arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QLatin1Char('0'));
    m_sendsByTicket.insert(record->ticket, record);
    QPointer<TFrmConsole> console = m_console;
    QPointer<VIdever> owner(this);
    RunWorker(true, [record, owner](TFrmConsole *c) {
        if (record->abandoned)
            return;
        // The page may have reloaded during the delay: its bridge is gone or going until the
        // script is injected again, so nothing is handed to it meanwhile.
        if (!c || !owner || !owner->TestConnect()) {
            record->stepFailed = true;
            return;
        }
        try {
            ConsoleScripts::ReadMessages(*c, record->number);
            ConsoleScripts::Send(*c, record->number, record->message, record->ticket, [record](const QVariant &taken) {
                // Only the page's own answer counts: the guarded call ran and did not refuse.
                record->taken = taken.typeId() == QMetaType::Bool && taken.toBool();
            });
            if (!record->etapa.isEmpty())
                ConsoleScripts::ReadMessagesAndDelete(*c, record->number);
        } catch (...) {
            record->stepFailed = true;
            throw;
        }
    });

    QPointer<VIdever> self(this);
    int countdown = m_timing.sendPolls;
    while (!record->finished()) {
        DelayPump(10);
        if (--countdown <= 0)
            break;
        // The console went away under the wait (no answer can come any more).
        if (!console || !self)
            break;
    }
    record->abandoned = true;
    if (!self)
        return;
    m_sendsByTicket.remove(record->ticket);

    if (record->result && record->result->sent()) {
        m_lastMessageId = record->result->messageId;
        wasSentMain = true;
        return;
    }
    wasSentMain = false;
    if (record->taken == false)
        return;
    if (record->result) {
        const PageSendReport::Result &r = *record->result;
        if (r.code == QLatin1String("invalid_number"))
            throw std::runtime_error(Txt(TTextKey::TxtInvalidNumber).toStdString());
        const QString text = !r.error.trimmed().isEmpty() ? r.error.trimmed()
                             : !r.code.isEmpty()          ? r.code
                                                          : QStringLiteral("WhatsApp refused the message");
        throw std::runtime_error(text.toStdString());
    }
    if (record->taken == true) {
        AppendConsoleLog(QStringLiteral("No result from WhatsApp for the send %1 to %2 within the wait")
                             .arg(record->ticket, record->number),
                         QStringLiteral("VIdever"));
        throw SendOutcomeUnknown(kSendOutcomeUnknown.toStdString());
    }
    // The page never answered the call: as before, nothing is known to have reached it.
}

void VIdever::TakeSendResult(const PageSendReport::Result &result)
{
    const auto it = m_sendsByTicket.constFind(result.ticket);
    if (it == m_sendsByTicket.constEnd()) {
        // Its Send gave up waiting (the message stays "outcome unknown"); the line is logged.
        AppendConsoleLog(QStringLiteral("A send result came after its wait: ticket %1, %2 %3")
                             .arg(result.ticket, result.status, result.messageId),
                         QStringLiteral("VIdever"));
        return;
    }
    if (!(*it)->result)
        (*it)->result = result;
}

void VIdever::RaiseMessageAck(const PageSendReport::Ack &ack)
{
    emit OnMessageAck(this, ack.messageId, ack.ack);
}

void VIdever::SendFile(const QString &PNumberPhone, const QString &PFileName, const QString &PMessage)
{
    if (!Ready())
        return;
    const QString prefix = QStringLiteral("SendFile: ");
    const QString number = FAdjustNumber->FormatIn(PNumberPhone);
    if (!number.contains(u'@')) {
        ReportError(this, prefix + Txt(TTextKey::TxtInvalidNumber), number);
        return;
    }
    // One name for the check, the read and the data prefix.
    const QString fileName = TrimBlanks(PFileName);
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists() || !info.isFile()) {
        ReportError(this, prefix + Txt(TTextKey::TxtInvalidPath, {fileName}), number);
        return;
    }
    QByteArray bytes;
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            ReportError(this, prefix + Txt(TTextKey::TxtUnknownError), number);
            return;
        }
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            ReportError(this, prefix + Txt(TTextKey::TxtUnknownError), number);
            return;
        }
    }
    if (bytes.isEmpty()) {
        ReportError(this, prefix + Txt(TTextKey::TxtFileError, {fileName}), number);
        return;
    }
    const QString payload = DataUriPrefix(fileName) + QString::fromLatin1(bytes.toBase64());
    RunWorker(true, [number, payload, fileName, PMessage](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendBase64(*c, payload, number, fileName, PMessage);
    });
}

void VIdever::SendBase64(const QString &vBase64, const QString &vNum, const QString &vFileName,
                         const QString &vMess)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(vNum);
    if (number.isEmpty() || !HasContent(vBase64, number))
        return;
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendBase64(*c, vBase64, number, vFileName, vMess);
    });
}

void VIdever::SendLinkPreview(const QString &PNumberPhone, const QString &PVideoLink, const QString &PMessage)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumberPhone);
    if (number.isEmpty() || !HasContent(PMessage, number) || !HasContent(PVideoLink, PVideoLink))
        return;
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendLinkPreview(*c, number, PVideoLink, PMessage);
    });
}

void VIdever::SendLocation(const QString &PNumberPhone, const QString &PLat, const QString &PLng,
                           const QString &PName, const QString &PAddress)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumberPhone);
    if (number.isEmpty())
        return;
    const QString both = TrimBlanks(PLat) + TrimBlanks(PLng);
    if (!HasContent(both, both))
        return;
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendLocation(*c, number, PLat, PLng, PName, PAddress);
    });
}

void VIdever::SendButtons(const QString &phoneNumber, const QString &titleText, const QString &buttons,
                          const QString &footerText, const QString &etapa)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(phoneNumber);
    if (number.isEmpty() || !HasContent(titleText, number))
        return;
    QString json;
    if (!BridgeScripts::Json(buttons, json)) {
        ReportError(this, QStringLiteral("SendButtons: ") + Txt(TTextKey::TxtObjectType), number);
        return;
    }
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendButtons(*c, number, titleText, buttons, footerText);
        if (!etapa.isEmpty())
            ConsoleScripts::ReadMessagesAndDelete(*c, number);
    });
}

void VIdever::SendButtonList(const QString &phoneNumber, const QString &titleText1, const QString &titleText2,
                             const QString &titleButton, const QString &options, const QString &etapa)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(phoneNumber);
    if (number.isEmpty() || !HasContent(titleText1, number) || !HasContent(titleText2, number) ||
        !HasContent(titleButton, number))
        return;
    QString json;
    if (!BridgeScripts::Json(options, json)) {
        ReportError(this, QStringLiteral("SendButtonList: ") + Txt(TTextKey::TxtObjectType), number);
        return;
    }
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendButtonList(*c, number, titleText1, titleText2, titleButton, options);
        if (!etapa.isEmpty())
            ConsoleScripts::ReadMessagesAndDelete(*c, number);
    });
}

void VIdever::SendContact(const QString &PPhoneDestiny, const QString &PPhoneContact,
                          const QString &PNameContact)
{
    Q_UNUSED(PNameContact) // the page's function takes no name
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PPhoneDestiny, QString(), &PPhoneDestiny);
    if (number.isEmpty() || !HasContent(PPhoneContact, PPhoneContact))
        return;
    RunWorker(true, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::SendContact(*c, number, PPhoneContact);
    });
}

void VIdever::sendPool(const QString &PGroupID, const QString &PTitle, const QString &PSurvey)
{
    if (!Ready())
        return;
    // The adjusted id is checked, the id as given is sent.
    const QString number = AdjustedNumber(PGroupID, QString(), &PGroupID);
    if (number.isEmpty() || !HasContent(PTitle, PTitle))
        return;
    QString json;
    if (!BridgeScripts::Json(PSurvey, json)) {
        ReportError(this, QStringLiteral("sendPool: ") + Txt(TTextKey::TxtObjectType), PGroupID);
        return;
    }
    RunWorker(true, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::SendPool(*c, PGroupID, PTitle, PSurvey);
    });
}

void VIdever::createGroup(const QString &PGroupName, const QString &PParticipantNumber)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PParticipantNumber);
    if (number.isEmpty() || !HasContent(PGroupName, number))
        return;
    RunWorker(true, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::CreateGroup(*c, PGroupName, number);
    });
}

void VIdever::CheckIsValidNumber(const QString &PNumberPhone)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumberPhone);
    if (number.isEmpty())
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::CheckIsValidNumber(*c, number);
    });
}

void VIdever::NewCheckIsValidNumber(const QString &PNumberPhone)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumberPhone);
    if (number.isEmpty())
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::NewCheckIsValidNumber(*c, number);
    });
}

void VIdever::RunMemberOp(const QString &group, const QString &number,
                          void (*op)(TFrmConsole &, const QString &, const QString &))
{
    if (!Ready())
        return;
    const QString adjusted = AdjustedNumber(number);
    if (adjusted.isEmpty())
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            op(*c, group, adjusted);
    });
}

void VIdever::GroupAddParticipant(const QString &PIDGroup, const QString &PNumber)
{
    RunMemberOp(PIDGroup, PNumber, &ConsoleScripts::GroupAddParticipant);
}

void VIdever::GroupRemoveParticipant(const QString &PIDGroup, const QString &PNumber)
{
    RunMemberOp(PIDGroup, PNumber, &ConsoleScripts::GroupRemoveParticipant);
}

void VIdever::GroupPromoteParticipant(const QString &PIDGroup, const QString &PNumber)
{
    RunMemberOp(PIDGroup, PNumber, &ConsoleScripts::GroupPromoteParticipant);
}

void VIdever::GroupDemoteParticipant(const QString &PIDGroup, const QString &PNumber)
{
    RunMemberOp(PIDGroup, PNumber, &ConsoleScripts::GroupDemoteParticipant);
}

void VIdever::GroupDelete(const QString &PIDGroup)
{
    if (!Ready() || !HasContent(PIDGroup, PIDGroup))
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::GroupDelete(*c, PIDGroup);
    });
}

void VIdever::GroupLeave(const QString &PIDGroup)
{
    if (!Ready() || !HasContent(PIDGroup, PIDGroup))
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::GroupLeave(*c, PIDGroup);
    });
}

void VIdever::GroupJoinViaLink(const QString &PLinkGroup)
{
    if (!Ready() || !HasContent(PLinkGroup, PLinkGroup))
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::GroupJoinViaLink(*c, PLinkGroup);
    });
}

void VIdever::GroupRemoveInviteLink(const QString &PIDGroup)
{
    if (!Ready() || !HasContent(PIDGroup, PIDGroup))
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::revokeGroupInviteLink(*c, PIDGroup);
    });
}

void VIdever::listGroupContacts(const QString &PIDGroup)
{
    if (!Ready() || !HasContent(PIDGroup, PIDGroup))
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::listGroupContacts(*c, PIDGroup);
        ConsoleScripts::listGroupAdmins(*c, PIDGroup);
    });
}

QString VIdever::CheckDelivered()
{
    if (Ready())
        RunWorker(true, [](TFrmConsole *c) {
            if (c)
                ConsoleScripts::CheckDelivered(*c);
        });
    return {};
}

QString VIdever::GetUnReadMessages()
{
    if (Ready())
        RunWorker(true, [](TFrmConsole *c) {
            if (c)
                ConsoleScripts::GetUnreadMessages(*c);
        });
    return {};
}

void VIdever::ReadMessages(const QString &vID)
{
    if (!Ready())
        return;
    const bool andDelete = FInjectConfig->AutoDelete();
    RunDirect([&](TFrmConsole &c) {
        if (andDelete)
            ConsoleScripts::ReadMessagesAndDelete(c, vID);
        else
            ConsoleScripts::ReadMessages(c, vID);
    });
}

void VIdever::deleteConversation(const QString &PNumberPhone)
{
    if (!Ready())
        return;
    RunDirect([&](TFrmConsole &c) { ConsoleScripts::ReadMessagesAndDelete(c, PNumberPhone); });
}

void VIdever::GetStatusContact(const QString &PNumber)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumber);
    if (!number.isEmpty())
        RunDirect([&](TFrmConsole &c) { ConsoleScripts::getStatus(c, number); });
}

void VIdever::CleanALLChat(const QString &PNumber)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumber);
    if (!number.isEmpty())
        RunDirect([&](TFrmConsole &c) { ConsoleScripts::CleanChat(c, number); });
}

void VIdever::GetGroupInviteLink(const QString &PIDGroup)
{
    if (!Ready() || !HasContent(PIDGroup, PIDGroup))
        return;
    RunDirect([&](TFrmConsole &c) { ConsoleScripts::getGroupInviteLink(c, PIDGroup); });
}

void VIdever::SetProfileName(const QString &vName)
{
    if (Ready())
        RunDirect([&](TFrmConsole &c) { ConsoleScripts::setNewName(c, vName); });
}

void VIdever::SetStatus(const QString &vStatus)
{
    if (Ready())
        RunDirect([&](TFrmConsole &c) { ConsoleScripts::setNewStatus(c, vStatus); });
}

void VIdever::GetMe()
{
    if (Ready())
        RunDirect([](TFrmConsole &c) { ConsoleScripts::fGetMe(c); });
}

void VIdever::GetAllContacts()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::GetAllContacts(c, false); });
}

void VIdever::GetAllGroups()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::GetAllGroups(c, false); });
}

void VIdever::GetAllChats()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::GetAllChats(c); });
}

void VIdever::getProfilePicThumb(const QString &AProfilePicThumbURL)
{
    if (Ready(true))
        RunDirect([&](TFrmConsole &c) { ConsoleScripts::GetProfilePicThumbURL(c, AProfilePicThumbURL); });
}

void VIdever::GetBatteryStatus()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::GetBatteryLevel(c); });
}

void VIdever::CheckIsConnected()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::CheckIsConnected(c); });
}

void VIdever::ConsoleClear()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::consoleClear(c); });
}
