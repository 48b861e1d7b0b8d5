#include "TFrmConsole.h"

#include "ChatRecords.h"
#include "ConsoleLog.h"
#include "ConsoleLogUpkeep.h"
#include "ConsoleOwner.h"
#include "Dialogs.h"
#include "ExtraSettings.h"
#include "LocalizedTexts.h"
#include "PageBridge.h"
#include "PageSendReport.h"
#include "ResponseRecords.h"
#include "TCEFConfig.h"
#include "TFrmQRCode.h"
#include "TQrCodeClass.h"
#include "TResponseConsoleMessage.h"
#include "TextRules.h"
#include "VIdeverConfig.h"
#include "VIdeverJS.h"
#include "ChromiumBrowser.h"
#include "WebEngineBrowser.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

const QString kEmptyUnread = QStringLiteral(R"({"name":"getUnreadMessages","result":"{\"result\":[]}"})");
const QString kEmptyResult = QStringLiteral(R"({"result":[]})");

QString resourceScript(const char *name)
{
    QFile file(QStringLiteral(":/browser/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

const QString &requestQrCodeWEB()
{
    static const QString s = resourceScript("RequestQrCodeWEB.js");
    return s;
}

const QString &requestQrCodeForm()
{
    static const QString s = resourceScript("RequestQrCodeForm.js");
    return s;
}

// "{"result":" + object + "}" -> the bare object; shorter texts give nothing.
QString unwrapResult(const QString &r)
{
    if (r.size() < 11)
        return {};
    return r.mid(10, r.size() - 11);
}

// A canvas that was drawn blank (all pixels alike) carries no code.
bool isBlankImage(const QImage &image)
{
    if (image.isNull())
        return true;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (line[x] != first)
                return false;
    }
    return true;
}

template <class F> struct ScopeExit
{
    F f;
    ~ScopeExit() { f(); }
};
template <class F> ScopeExit(F) -> ScopeExit<F>;

} // namespace

std::function<void(const QUrl &)> &TFrmConsole::ExternalOpener()
{
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

TFrmConsole::TFrmConsole(QWidget *parent, std::unique_ptr<BrowserRuntime> runtime) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("VIdever component"));
    resize(865, 514);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Pnl_Geral = new QWidget(this);
    Pnl_Geral->setObjectName(QStringLiteral("Pnl_Geral"));
    auto *inner = new QVBoxLayout(Pnl_Geral);
    inner->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Pnl_Geral);

    // FormCreate
    FDirTemp = QDir::tempPath() + QLatin1Char('/');
    Fzoom = 1;
    FCanClose = false;
    FCountBattery = 0;

    FrmQRCode = new TFrmQRCode(this);
    FrmQRCode->FCLoseForm = [this](QObject *) { OnQrFormClosed(); };
    FrmQRCode->OnPollTick = [this] { OnTimerGetQrCode(); };
    FrmQRCode->hide();

    const ExtraSettings settings = ExtraSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir()
                                                                    : QCoreApplication::applicationDirPath());
    if (runtime) {
        m_browser = runtime.release();
        m_browser->setParent(this);
    } else if (settings.chromiumEngine()) {
        ChromiumBrowser::Options options;
        options.executable = settings.browserExecutable;
        options.headless = settings.browserHeadless;
        options.userAgent = settings.userAgent;
        // Its own profile beside the embedded one's: the two engines' stores do not mix.
        options.profileDir = QDir::cleanPath(
            (GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QCoreApplication::applicationDirPath()) +
            QStringLiteral("/cache-chromium"));
        m_browser = new ChromiumBrowser(Pnl_Geral, options, this);
    } else {
        auto *browser = new WebEngineBrowser(Pnl_Geral, this);
        browser->SetUserAgent(settings.userAgent);
        m_browser = browser;
    }
    if (GlobalCEFApp)
        GlobalCEFApp->SetChromium(m_browser);
    m_browser->SetDefaultUrl(QUrl(settings.webClientUrl));

    FTimerMonitoring = new QTimer(this);
    FTimerMonitoring->setInterval(10000);
    connect(FTimerMonitoring, &QTimer::timeout, this, &TFrmConsole::OnTimerMonitoring);
    FTimerConnect = new QTimer(this);
    FTimerConnect->setInterval(1000);
    connect(FTimerConnect, &QTimer::timeout, this, &TFrmConsole::OnTimerConnect);
    FCountBatteryMax = (60 / (10000 / 1000)) * 3;

    connect(m_browser, &BrowserRuntime::AfterCreated, this, &TFrmConsole::Chromium1AfterCreated);
    connect(m_browser, &BrowserRuntime::Close, this, &TFrmConsole::Chromium1Close);
    connect(m_browser, &BrowserRuntime::BeforePopup, this, &TFrmConsole::Chromium1BeforePopup);
    connect(m_browser, &BrowserRuntime::BeforeDownload, this, &TFrmConsole::Chromium1BeforeDownload);
    connect(m_browser, &BrowserRuntime::MainFrameLoadStarted, this, &TFrmConsole::OnMainFrameLoadStarted);
    connect(m_browser, &BrowserRuntime::RenderProcessEnded, this, &TFrmConsole::OnRenderProcessEnded);
    connect(m_browser, &BrowserRuntime::DialogAnswered, this, &TFrmConsole::OnDialogAnswered);
    AttachBrowserEvents();
}

TFrmConsole::~TFrmConsole()
{
    // Nothing here pumps events or notifies: that was the close step's work. The browser goes
    // first, while this window is still whole: a page being torn down still emits signals.
    disconnect(m_browser, nullptr, this, nullptr);
    FrmQRCode->OnPollTick = nullptr;
    FrmQRCode->FCLoseForm = nullptr;
    FrmQRCode->FPodeFechar = true;
    FTimerConnect->stop();
    FTimerMonitoring->stop();
    if (GlobalCEFApp && GlobalCEFApp->Chromium() == m_browser)
        GlobalCEFApp->SetChromium(nullptr);
    delete m_browser; // a child; deleted here, before the members it could reach are gone
    m_browser = nullptr;
    m_pending.clear();
}

void TFrmConsole::ReportException(const QString &where, const QString &what)
{
    AppendConsoleLog(where + QStringLiteral(": ") + what, QStringLiteral("ERROR TFrmConsole"));
    Dialogs::Request box;
    box.text = what;
    box.icon = QMessageBox::Critical;
    Dialogs::show(box);
}

#define GUARDED(where, body)                                                                                 \
    try {                                                                                                    \
        body;                                                                                                \
    } catch (const std::exception &e) {                                                                      \
        ReportException(QStringLiteral(where), QString::fromUtf8(e.what()));                                 \
    } catch (...) {                                                                                          \
        ReportException(QStringLiteral(where), Txt(TTextKey::TxtUnknownError));                              \
    }

// ---- life cycle -------------------------------------------------------------------------------------

void TFrmConsole::SetOwnerForm(IConsoleOwner *owner)
{
    FOwner = owner;
    if (owner) {
        setProperty("owner", QVariant::fromValue(owner->OwnerObject()));
        if (GlobalCEFApp) {
            GlobalCEFApp->SetChromium(nullptr);
            GlobalCEFApp->SetChromium(m_browser);
        }
    }
    if (owner && (!GlobalCEFApp || !owner->InjectJS() || !owner->InjectJS()->Ready()))
        throw std::runtime_error(Txt(TTextKey::TxtGlobalCefMissing).toStdString());
}

void TFrmConsole::ApplyConnectingLayout()
{
    LPaginaId = 0;
    resize(1000, 605);
    Pnl_Geral->setEnabled(true);
    if (!isWindow() && parentWidget())
        setGeometry(parentWidget()->rect());
}

void TFrmConsole::ApplyConnectedLayout()
{
    if (FOwner && FOwner->Config())
        SetZoom(FOwner->Config()->Zoom());
    Pnl_Geral->setEnabled(true);
    resize(1000, 605);
    if (!isWindow() && parentWidget())
        setGeometry(parentWidget()->rect());
    LPaginaId = 20;
}

void TFrmConsole::Connect()
{
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt())
        return;
    // A second call while the first waits for the browser (an event handled during the wait) adds nothing.
    if (m_closing || m_connecting)
        return;
    const QPointer<TFrmConsole> self(this);
    if (!FConectado) {
        m_connecting = true;
        const ScopeExit done{[&] {
            if (self)
                m_connecting = false;
        }};
        try {
            ApplyConnectingLayout();
            SendNotification(TTypeHeader::Th_Connecting);
            if (!StillHere(self))
                return;
            QElapsedTimer clock;
            clock.start();
            // The page library goes in with each new document of the web client, before its own
            // scripts, as the library expects; the injection after login brings the rest.
            if (FOwner && FOwner->InjectJS() && FOwner->InjectJS()->Ready())
                m_browser->SetDocumentStartScript(FOwner->InjectJS()->DocumentStartScript());
            m_browser->CreateBrowser();
            FConectado = m_browser->Initialized();
            while (!FConectado) {
                FConectado = m_browser->Initialized();
                if (FConectado)
                    break;
                QThread::msleep(10);
                QCoreApplication::processEvents();
                if (!StillHere(self))
                    return;
                if (clock.elapsed() >= kCreateTimeoutMs)
                    break;
            }
        } catch (...) {
            // The outcome is decided below, as after a creation that did not complete.
        }
    }
    if (FConectado) {
        if (!FTimerMonitoring->isActive())
            FTimerMonitoring->start();
    } else {
        FTimerMonitoring->stop();
        SendNotification(TTypeHeader::Th_Disconnected);
        throw std::runtime_error(Txt(TTextKey::TxtErrorCreateBrowser).toStdString());
    }
    AttachBrowserEvents();
}

void TFrmConsole::AttachBrowserEvents()
{
    // Each connected once, however often this runs.
    connect(m_browser, &BrowserRuntime::ConsoleMessage, this, &TFrmConsole::Chromium1ConsoleMessage,
            Qt::UniqueConnection);
    connect(m_browser, &BrowserRuntime::TitleChange, this, &TFrmConsole::Chromium1TitleChange,
            Qt::UniqueConnection);
    m_eventsAttached = true;
}

void TFrmConsole::DetachBrowserEvents()
{
    disconnect(m_browser, &BrowserRuntime::ConsoleMessage, this, &TFrmConsole::Chromium1ConsoleMessage);
    disconnect(m_browser, &BrowserRuntime::TitleChange, this, &TFrmConsole::Chromium1TitleChange);
    m_eventsAttached = false;
    m_pending.clear();
}

void TFrmConsole::Chromium1AfterCreated()
{
    if (!m_closing)
        FTimerConnect->start();
}

void TFrmConsole::OnTimerConnect()
{
    FTimerConnect->stop();
    if (m_closing)
        return;
    GUARDED("OnTimerConnect", {
        if (!FOwner || FOwner->Status() != TStatusType::Server_Connected || m_injected) {
            if (!m_injected)
                FTimerConnect->start();
            return;
        }
        VIdeverJS *js = FOwner->InjectJS();
        if (!js || !js->Ready()) {
            FTimerConnect->start();
            return;
        }
        const QPointer<TFrmConsole> self(this);
        ExecuteJSDirect(js->ScriptText());
        m_injected = true;
        DelayPump(40);
        if (!StillHere(self))
            return;
        FOwner->RaiseAfterInjectJs();
        if (!StillHere(self))
            return;
        StartMonitor(FOwner->Config() ? FOwner->Config()->SecondsMonitor() : 3);
        DelayPump(40);
        if (!StillHere(self))
            return;
        SendNotification(TTypeHeader::Th_Initializing);
    })
}

void TFrmConsole::OnTimerMonitoring()
{
    if (QCoreApplication::closingDown())
        return;
    FTimerMonitoring->stop();
    const QPointer<TFrmConsole> self(this);
    GUARDED("OnTimerMonitoring", {
        if (!m_closing && FOwner && FOwner->TestConnect()) {
            if (FMonitorLowBattry && BatteryCheckDue())
                GetBatteryLevel();
            ExecuteJS(QString(PageBridge::kIsLoggedIn) + QLatin1Char(';'), false);
        }
    })
    if (self && FConectado && !m_closing)
        FTimerMonitoring->start();
}

bool TFrmConsole::BatteryCheckDue()
{
    if (!FConectado)
        return false;
    ++FCountBattery;
    if (FCountBattery <= FCountBatteryMax)
        return false;
    FCountBattery = 0;
    return true;
}

void TFrmConsole::Chromium1TitleChange(const QString &)
{
    if (m_closing)
        return;
    GUARDED("TitleChange", {
        ++LPaginaId;
        if (LPaginaId > 3 && LPaginaId < 10) {
            ApplyConnectedLayout();
            const QPointer<TFrmConsole> self(this);
            SendNotification(TTypeHeader::Th_Connected);
            if (!StillHere(self))
                return;
            // Armed again at every login, so a page that reloaded gets the script once more.
            if (!m_injected)
                FTimerConnect->start();
        } else if (LPaginaId <= 3 && FFormType == TFormQrCodeType::Ft_Http) {
            SetZoom(-2);
        }
    })
}

void TFrmConsole::ResetLoginDetection(const QString &why)
{
    const bool wasLoggedIn = m_injected || LPaginaId >= 20;
    LPaginaId = 0;
    m_injected = false;
    FTimerConnect->stop();
    if (!wasLoggedIn)
        return;
    AppendConsoleLog(why, QStringLiteral("TFrmConsole"));
    // Tell the bridge first: nothing may be sent into a page that has no bridge script yet.
    SendNotification(TTypeHeader::Th_Abort);
}

void TFrmConsole::OnMainFrameLoadStarted(const QUrl &url)
{
    if (m_closing)
        return;
    if (!(m_injected || LPaginaId >= 20))
        return;
    GUARDED("LoadStarted", ResetLoginDetection(QStringLiteral("New document after login: ") + url.toString()))
}

void TFrmConsole::OnRenderProcessEnded(bool abnormal, int exitCode)
{
    if (m_closing || !abnormal)
        return;
    GUARDED("RenderProcessEnded", {
        const bool loggedIn = m_injected || LPaginaId >= 20;
        LPaginaId = 0;
        m_injected = false;
        FTimerConnect->stop();
        AppendConsoleLog(QStringLiteral("The page's renderer ended (exit code %1); reloading").arg(exitCode),
                         QStringLiteral("TFrmConsole"));
        if (loggedIn) {
            const QPointer<TFrmConsole> self(this);
            SendNotification(TTypeHeader::Th_Abort);
            if (!StillHere(self))
                return;
        }
        // The stored login brings the session back with the reload.
        QTimer::singleShot(0, this, [this] {
            if (!m_closing && FConectado)
                m_browser->ReloadIgnoreCache();
        });
    })
}

void TFrmConsole::OnDialogAnswered(BrowserRuntime::DialogKind kind, const QString &text)
{
    static const char *const names[] = {"alert (accepted)", "confirm (true)", "prompt (cancelled)",
                                        "leave page"};
    AppendConsoleLog(QStringLiteral("Page dialog ") + QLatin1String(names[int(kind)]) + QStringLiteral(": ") +
                         text,
                     QStringLiteral("TFrmConsole"));
}

void TFrmConsole::Chromium1BeforePopup(const QUrl &target, BrowserRuntime::WindowDisposition disposition)
{
    // Only web addresses go to the system browser; the popup itself never opens in here.
    const QString scheme = target.scheme().toLower();
    const bool web = scheme == u"http" || scheme == u"https";
    AppendConsoleLog(QStringLiteral("Popup %1 (disposition %2)%3")
                         .arg(target.toString())
                         .arg(int(disposition))
                         .arg(web ? QStringLiteral(", handed to the system browser") : QString()),
                     QStringLiteral("TFrmConsole"));
    if (web) {
        GUARDED("BeforePopup", ExternalOpener()(target))
    }
}

void TFrmConsole::Chromium1BeforeDownload(const QUrl &source)
{
    AppendConsoleLog(QStringLiteral("Download cancelled: ") + source.toString(),
                     QStringLiteral("TFrmConsole"));
}

void TFrmConsole::Chromium1Close()
{
    QCoreApplication::postEvent(this, new QEvent(WM_CONSOLE_DESTROY_BROWSER));
}

void TFrmConsole::DisConnect()
{
    if (!FConectado)
        return;
    try {
        FrmQRCode->FTimerGetQrCode->stop();
    } catch (...) {
    }
    FTimerConnect->stop();
    FTimerMonitoring->stop();
    try {
        StopMonitor();
    } catch (...) {
    }
    try {
        ClearLastQrCode();
    } catch (...) {
    }
    try {
        m_browser->StopLoad();
        m_browser->CloseBrowser(true);
    } catch (...) {
    }
    m_injected = false;
    const QPointer<TFrmConsole> self(this);
    DelayPump(200);
    if (!self)
        return;
    LPaginaId = 0;
    FConectado = false;
}

void TFrmConsole::StopWebBrowser()
{
    LPaginaId = 0;
    try {
        StopMonitor();
    } catch (...) {
    }
    FTimerConnect->stop();
    FTimerMonitoring->stop();
    m_browser->StopLoad();
    const QPointer<TFrmConsole> self(this);
    SendNotification(TTypeHeader::Th_Abort);
    if (self)
        LPaginaId = 0;
}

void TFrmConsole::ReloaderWeb()
{
    if (!FConectado)
        return;
    m_browser->StopLoad();
    m_browser->ReloadIgnoreCache();
}

void TFrmConsole::SetZoom(int Pvalue)
{
    if (Pvalue == Fzoom)
        return;
    Fzoom = Pvalue;
    m_browser->ResetZoomStep();
    for (int i = 0; i < -Pvalue; ++i)
        m_browser->DecZoomStep();
}

// ---- close ------------------------------------------------------------------------------------------

bool TFrmConsole::event(QEvent *e)
{
    if (e->type() == WM_CONSOLE_CLOSE) {
        GUARDED("WM_CONSOLE_CLOSE", CloseSequence())
        return true;
    }
    if (e->type() == WM_CONSOLE_DESTROY_BROWSER) {
        GUARDED("WM_CONSOLE_DESTROY_BROWSER", DestroyBrowser())
        return true;
    }
    return QWidget::event(e);
}

void TFrmConsole::CloseSequence()
{
    if (m_closing)
        return;
    const QPointer<TFrmConsole> self(this);
    FCanClose = false;
    SendNotification(TTypeHeader::Th_Disconnecting);
    if (!self)
        return;
    m_closing = true; // from here on no timer, page event or queued script acts
    DetachBrowserEvents();
    hide();
    DisConnect();
    if (!self)
        return;
    // Waits on its own flag, which the destroy-browser event sets, within an overall limit.
    QElapsedTimer clock;
    clock.start();
    while (!m_closeDone && clock.elapsed() < kCloseWaitLimitMs) {
        DelayPump(20);
        if (!self)
            return;
    }
    if (!m_closeDone)
        AppendConsoleLog(QStringLiteral("The browser did not report its end in time; closing anyway"),
                         QStringLiteral("TFrmConsole"));
    DelayPump(200);
    if (!self)
        return;
    FCanClose = true;
    FrmQRCode->FPodeFechar = true;
    FrmQRCode->close();
    FTimerConnect->stop();
    FTimerMonitoring->stop();
    SendNotification(TTypeHeader::Th_Destroy);
    if (!self)
        return;
    close();
    emit closed();
    deleteLater();
}

void TFrmConsole::DestroyBrowser()
{
    if (m_browserDestroyed)
        return; // the bridge's fallback may post it again
    m_browserDestroyed = true;
    const QPointer<TFrmConsole> self(this);
    if (m_browser->View())
        m_browser->CloseBrowser(true);
    DelayPump(10);
    if (!self)
        return;
    SendNotification(TTypeHeader::Th_Disconnected);
    if (!self)
        return;
    DelayPump(150);
    if (!self)
        return;
    SendNotification(TTypeHeader::Th_Destroying);
    if (!self)
        return;
    m_closeDone = true;
    DelayPump(10);
}

void TFrmConsole::closeEvent(QCloseEvent *e)
{
    if (!FCanClose) {
        e->ignore();
        hide();
        return;
    }
    e->accept();
}

void TFrmConsole::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] { hide(); });
}

// ---- scripts ----------------------------------------------------------------------------------------

void TFrmConsole::ExecuteJS(const QString &PScript, bool PDirect, const QString &Purl, int pStartline)
{
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt())
        return;
    if (!FConectado)
        throw std::runtime_error(Txt(TTextKey::TxtNotConnected).toStdString());
    if (!m_browser->Initialized())
        return;
    if (PDirect) {
        m_browser->ExecuteJavaScript(PScript, QUrl(Purl), pStartline);
        return;
    }
    // Runs after the current work on the main thread; dropped when the window is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, PScript, Purl, pStartline] {
            if (m_closing || !FConectado || !m_browser->Initialized())
                return;
            if (GlobalCEFApp && GlobalCEFApp->ErrorInt())
                return;
            m_browser->ExecuteJavaScript(PScript, QUrl(Purl), pStartline);
        },
        Qt::QueuedConnection);
}

void TFrmConsole::ExecuteJSDirect(const QString &PScript, const QString &Purl, int pStartline)
{
    m_browser->ExecuteJavaScript(PScript, QUrl(Purl), pStartline);
}

void TFrmConsole::ExecuteJSForResult(const QString &PScript, std::function<void(const QVariant &)> done)
{
    if ((GlobalCEFApp && GlobalCEFApp->ErrorInt()) || !m_browser->Initialized()) {
        if (!FConectado)
            throw std::runtime_error(Txt(TTextKey::TxtNotConnected).toStdString());
        if (done)
            done(QVariant());
        return;
    }
    if (!FConectado)
        throw std::runtime_error(Txt(TTextKey::TxtNotConnected).toStdString());
    m_browser->ExecuteJavaScriptForResult(PScript, std::move(done));
}

void TFrmConsole::StartMonitor(int Seconds)
{
    QString script = QStringLiteral("startMonitor(intervalSeconds=<#TEMPO#>)");
    ReplaceTag(script, QStringLiteral("#TEMPO#"), QString::number(Seconds));
    ExecuteJSDirect(script);
}

void TFrmConsole::StopMonitor()
{
    ExecuteJS(QStringLiteral("stopMonitor();"), true);
}

void TFrmConsole::consoleClear()
{
    ExecuteJS(QString(PageBridge::kClearConsole), true);
}

void TFrmConsole::Logout()
{
    ExecuteJS(QString(PageBridge::kLogout), true);
}

void TFrmConsole::GetMyNumber()
{
    ExecuteJS(QStringLiteral("getMyNumber();"), false);
}

void TFrmConsole::GetBatteryLevel()
{
    ExecuteJS(QStringLiteral("window.WAPI.getBatteryLevel();"), false);
}

void TFrmConsole::GetAllContacts(bool PIgnorarLeitura1)
{
    if (PIgnorarLeitura1) {
        StopGettingContacts();
        return;
    }
    if (FgettingContact)
        return;
    ExecuteJS(QStringLiteral("window.WAPI.getAllContacts();"), false);
    FgettingContact = true;
}

void TFrmConsole::SendNotification(TTypeHeader PTypeHeader, const TClassPadrao *PReturnClass)
{
    FHeaderAtual = PTypeHeader;
    if (OnNotificationCenter)
        OnNotificationCenter(PTypeHeader, QString(), PReturnClass);
    QCoreApplication::processEvents();
}

void TFrmConsole::StopGettingContacts()
{
    FgettingContact = false;
    const QPointer<TFrmConsole> self(this);
    QCoreApplication::processEvents();
    if (self)
        SendNotification(TTypeHeader::Th_Initialized);
}

// ---- QR code ----------------------------------------------------------------------------------------

void TFrmConsole::StartQrCode(TFormQrCodeType PQrCodeType, bool PViewForm)
{
    FFormType = PQrCodeType;
    const QPointer<TFrmConsole> self(this);
    if (PQrCodeType == TFormQrCodeType::Ft_Http) {
        FrmQRCode->hide();
        SendNotification(TTypeHeader::Th_ConnectingFt_HTTP);
        if (!StillHere(self))
            return;
        ExecuteJS(requestQrCodeWEB(), false);
        if (PViewForm)
            show();
        return;
    }
    DelayPump(30);
    if (!StillHere(self))
        return;
    if (PQrCodeType == TFormQrCodeType::Ft_None && !(FOwner && FOwner->HasOnGetQrCode()))
        throw std::runtime_error(Txt(TTextKey::TxtNoQrCodeHandler).toStdString());
    SendNotification(TTypeHeader::Th_ConnectingFt_Desktop);
    if (!StillHere(self))
        return;
    if (!FrmQRCode->isVisible())
        FrmQRCode->ShowForm(PQrCodeType);
}

void TFrmConsole::StopQrCode(TFormQrCodeType PQrCodeType)
{
    FrmQRCode->hide();
    if (PQrCodeType == TFormQrCodeType::Ft_Http)
        DisConnect();
}

void TFrmConsole::OnTimerGetQrCode()
{
    FrmQRCode->FTimerGetQrCode->stop();
    if (m_closing)
        return;
    const QPointer<TFrmConsole> self(this);
    try {
        ExecuteJS(FFormType == TFormQrCodeType::Ft_Http ? requestQrCodeWEB() : requestQrCodeForm(), false);
    } catch (...) {
        // Not connected yet, or the page cannot answer: the next tick tries again.
    }
    if (self && !m_closing)
        FrmQRCode->FTimerGetQrCode->start();
}

void TFrmConsole::OnQrFormClosed()
{
    if (FFormType == TFormQrCodeType::Ft_Desktop)
        StopWebBrowser();
}

void TFrmConsole::ProcessQrCode(TClassPadrao *pClass)
{
    auto *qr = dynamic_cast<TQrCodeClass *>(pClass);
    if (!qr)
        return;
    if (qr->Tags().contains(TQrCodeRet::TQR_Http) || qr->Tags().contains(TQrCodeRet::TQR_Img)) {
        FrmQRCode->hide();
        return;
    }
    TResultQRCodeClass *R = qr->Result.get();
    if (!R || !R->AImageDif())
        return;
    try {
        R->SetInjectWorking(true);
        const QImage *image = R->AQrCodeImage();
        // A blank canvas (drawn before the code) keeps the loading picture.
        if (!image || isBlankImage(*image))
            return;
        FrmQRCode->SetQrImage(*image);
        if (FOwner)
            FOwner->RaiseGetQrCode(this, *R);
    } catch (...) {
        // The next capture tries again.
    }
}

// ---- intake and dispatch ----------------------------------------------------------------------------

void TFrmConsole::Chromium1ConsoleMessage(const QString &message)
{
    if (m_closing || !m_eventsAttached)
        return;
    // A Send waits for its result, perhaps inside a dispatch that holds the queue: the result is
    // handed over at once (the waiting Send only notes it); the line itself is logged in turn.
    if (FOwner) {
        if (const auto result = PageSendReport::SendResultFrom(message))
            FOwner->TakeSendResult(*result);
    }
    m_pending.enqueue(message);
    // One drain at a time: a line that comes while a dispatch pumps events waits in the queue.
    if (m_draining || m_drainPosted)
        return;
    m_drainPosted = true;
    QMetaObject::invokeMethod(this, &TFrmConsole::DrainConsoleLines, Qt::QueuedConnection);
}

void TFrmConsole::DrainConsoleLines()
{
    m_drainPosted = false;
    if (m_draining || m_closing)
        return;
    m_draining = true;
    const QPointer<TFrmConsole> self(this);
    while (!m_pending.isEmpty()) {
        const QString line = m_pending.dequeue();
        GUARDED("ConsoleMessage", ConsoleIntake(line))
        if (!self)
            return;
        emit lineHandled(line);
        if (!self)
            return;
        if (m_closing) {
            m_pending.clear();
            break;
        }
    }
    m_draining = false;
}

void TFrmConsole::ConsoleIntake(const QString &message)
{
    ConsoleLogUpkeep::BeforeAppend();
    if (!message.startsWith(QLatin1String("{\""))) {
        AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(message), QStringLiteral("CONSOLE IGNORADO"));
        return;
    }
    if (message == kEmptyUnread || message == kEmptyResult)
        return;
    AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(message), QStringLiteral("CONSOLE"));
    const TResponseConsoleMessage envelope(message);
    ProcessConsoleResponse(envelope);
}

void TFrmConsole::NotifyGroupContacts(const TClassAllGroupContacts &record)
{
    FHeaderAtual = TTypeHeader::Th_GetAllGroupContacts;
    if (FOwner)
        FOwner->RaiseGetAllGroupContacts(record);
    QCoreApplication::processEvents();
}

void TFrmConsole::ProcessConsoleResponse(const TResponseConsoleMessage &envelope)
{
    const QString &json = envelope.JsonString();
    if (json.isEmpty() || json == kEmptyResult)
        return;
    const TTypeHeader kind = envelope.TypeHeader();
    const QString &R = envelope.Result;
    if (kind == TTypeHeader::Th_None) {
        if (R.isEmpty() && FOwner) {
            if (const auto ack = PageSendReport::AckFrom(json)) {
                FOwner->RaiseMessageAck(*ack);
                return;
            }
        }
        if (!R.isEmpty()) {
            AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(R), Txt(TTextKey::TxtUnknownClass));
            if (OnErrorInternal)
                OnErrorInternal(this, Txt(TTextKey::TxtUnknownScriptAnswer), R);
        }
        return;
    }
    if (R == kEmptyResult) {
        AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(json), QStringLiteral("CONSOLE"));
        return;
    }
    if (kind != TTypeHeader::Th_GetQrCodeForm && kind != TTypeHeader::Th_GetQrCodeWEB)
        FrmQRCode->hide();

    switch (kind) {
    case TTypeHeader::Th_GetAllContacts: {
        const ScopeExit done{[this] { FgettingContact = false; }};
        ProcessPhoneBook(R);
        break;
    }
    case TTypeHeader::Th_GetAllChats: {
        const ScopeExit done{[this] { FgettingChats = false; }};
        TChatList::Replace(FChatList, R); // the kept list is swapped only once the new one is whole
        SendNotification(kind, FChatList.get());
        break;
    }
    case TTypeHeader::Th_GetUnreadMessages:
    case TTypeHeader::Th_getUnreadMessagesFromMe: {
        const ScopeExit done{[this] { FgettingChats = false; }};
        const TChatList list(R);
        SendNotification(kind, &list);
        break;
    }
    case TTypeHeader::Th_GetAllGroupContacts: {
        const TClassAllGroupContacts record(R);
        NotifyGroupContacts(record);
        break;
    }
    case TTypeHeader::Th_getAllGroups: {
        const TRetornoAllGroups record(R);
        SendNotification(kind, &record);
        break;
    }
    case TTypeHeader::Th_getAllGroupAdmins: {
        const TRetornoAllGroupAdmins record(R);
        SendNotification(kind, &record);
        break;
    }
    case TTypeHeader::Th_GetBatteryLevel:
        if (OnNotificationCenter) {
            const TResponseBattery record(R);
            OnNotificationCenter(kind, record.Result, nullptr);
        }
        break;
    case TTypeHeader::Th_GetMyNumber:
        if (OnNotificationCenter) {
            const TResponseMyNumber record(R);
            OnNotificationCenter(kind, record.Result, nullptr);
        }
        break;
    case TTypeHeader::Th_getIsDelivered:
        if (OnNotificationCenter) {
            const TResponseIsDelivered record(R);
            OnNotificationCenter(kind, record.Result, nullptr);
        }
        break;
    case TTypeHeader::Th_GetCheckIsValidNumber:
        if (OnNotificationCenter) {
            const TResponseCheckIsValidNumber record(R);
            OnNotificationCenter(kind, QString(), &record);
        }
        break;
    case TTypeHeader::Th_GetCheckIsConnected:
        if (OnNotificationCenter) {
            const TResponseCheckIsConnected record(R);
            OnNotificationCenter(kind, QString(), &record);
        }
        break;
    case TTypeHeader::Th_GetProfilePicThumb:
        if (OnNotificationCenter) {
            const TResponseGetProfilePicThumb record(R);
            OnNotificationCenter(kind, QString(), &record);
        }
        break;
    case TTypeHeader::Th_GetQrCodeForm:
    case TTypeHeader::Th_GetQrCodeWEB: {
        const QPointer<TFrmConsole> self(this);
        std::unique_ptr<TQrCodeClass> record = TQrCodeClass::Create(json);
        if (record)
            ProcessQrCode(record.get());
        if (self)
            SendNotification(TTypeHeader::Th_GetQrCodeWEB);
        break;
    }
    case TTypeHeader::Th_OnChangeConnect: {
        bool connected = false;
        {
            const TOnChangeConnect record(R);
            connected = record.Result;
        }
        if (connected)
            break;
        AppendConsoleLog(QStringLiteral("The page lost its connection"), QStringLiteral("TFrmConsole"));
        FTimerConnect->stop();
        FTimerMonitoring->stop();
        DetachBrowserEvents();
        if (OnNotificationCenter)
            OnNotificationCenter(TTypeHeader::Th_ForceDisconnect, QString(), nullptr);
        break;
    }
    case TTypeHeader::Th_GetStatusMessage: {
        const TResponseStatusMessage record(unwrapResult(R));
        SendNotification(kind, &record);
        break;
    }
    case TTypeHeader::Th_GetMe: {
        const TGetMeClass record(unwrapResult(R));
        SendNotification(kind, &record);
        break;
    }
    case TTypeHeader::Th_NewCheckIsValidNumber: {
        const TReturnCheckNumber record(unwrapResult(R));
        SendNotification(kind, &record);
        break;
    }
    case TTypeHeader::Th_GetGroupInviteLink:
        if (FOwner)
            FOwner->RaiseGetInviteGroup(R);
        break;
    case TTypeHeader::Th_GetIncomingCall: {
        const TReturnIncomingCall record(R);
        SendNotification(kind, &record);
        break;
    }
    default:
        break; // reserved kinds and the program's own headers
    }
}

void TFrmConsole::ProcessPhoneBook(const QString &PCommand)
{
    const TRetornoAllContacts record(PCommand);
    if (FOwner)
        FOwner->RaiseGetAllContactList(record);
}

void TFrmConsole::ProcessGroupBook(const QString &PCommand)
{
    const TRetornoAllGroups record(PCommand);
    if (FOwner)
        FOwner->RaiseGetAllGroupList(record);
}
