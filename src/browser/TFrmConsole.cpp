/*
 * Runs the window that holds the web client's browser, from its creation through login and script
 * injection to the ordered close. Connect waits for the browser while pumping events; after that,
 * a count of title changes detects the login, and a one-second timer injects the bridge script
 * once the owner reports Server_Connected. Console lines go to the dispatcher, which calls back
 * into the window's intake methods, and results reach the program through OnNotificationCenter or
 * the owner. SendNotification and DelayPump let other events run, which may close or destroy the
 * window, so code after them checks a guarded pointer before touching members. The flags
 * m_browserReady, m_injected and m_closing and the title count carry the state between timers,
 * page events and calls.
 */
#include "TFrmConsole.h"

#include "BridgeScripts.h"
#include "ChatRecords.h"
#include "ConsoleDispatcher.h"
#include "ConsoleLog.h"
#include "ConsoleOwner.h"
#include "Dialogs.h"
#include "ProgramSettings.h"
#include "LocalizedTexts.h"
#include "PageBridge.h"
#include "PageSendReport.h"
#include "TCEFConfig.h"
#include "ResponseRecords.h"
#include "TFrmQRCode.h"
#include "TQrCodeClass.h"
#include "TextRules.h"
#include "VIdeverConfig.h"
#include "VIdeverJS.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// A canvas that was drawn blank (all pixels alike) carries no code.
bool isBlankImage(const QImage &image)
{
    if (image.isNull())
        return true;
    // One known 32-bit format lets each scan line be read as QRgb values, whatever format the
    // canvas came in.
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    // Each pixel is compared with this one, so a single differing pixel is enough to call the
    // image drawn. The null test above guarantees that it exists.
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (line[x] != first)
                return false;
    }
    return true;
}

// Runs f when the scope is left, by return or by exception. f must not throw, since it runs in a
// destructor. A copy would run it a second time.
template <class F> struct ScopeExit
{
    F f;
    ~ScopeExit() { f(); }
};
// Lets callers write ScopeExit done{...} around a lambda, whose type cannot be named.
template <class F> ScopeExit(F) -> ScopeExit<F>;

} // namespace

ConsoleSetup ConsoleSetup::Of(const ProgramSettings &settings, const BrowserNetwork &network)
{
    ConsoleSetup setup;
    setup.webClientUrl = QUrl(settings.webClientUrl);
    // The browser is looked for relative to GlobalCEFApp's program directory, or the application's
    // own directory when there is no such object.
    setup.browser = BrowserChoice::Of(
        settings, GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QCoreApplication::applicationDirPath(), network);
    return setup;
}

// Builds the whole window without starting the browser, which Connect does. A runtime passed in is
// used as it is; otherwise one is made from the setup, with no host widget when there is no
// screen.
TFrmConsole::TFrmConsole(QWidget *parent, Setup setup, std::unique_ptr<BrowserRuntime> runtime)
    : QWidget(parent), m_openExternally(std::move(setup.openExternally)), m_noScreen(setup.noScreen)
{
    if (!m_openExternally)
        m_openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    setWindowTitle(QStringLiteral("VIdever component"));
    resize(865, 514);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_browserPanel = new QWidget(this);
    m_browserPanel->setObjectName(QStringLiteral("Pnl_Geral"));
    auto *inner = new QVBoxLayout(m_browserPanel);
    inner->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_browserPanel);

    // FormCreate
    m_zoom = 1;
    m_closeAllowed = false;
    m_monitorTicks = 0;

    // The QR window reports through plain function members, not signals. Qt does not cut these
    // when this object dies, so the destructor must clear them.
    m_qrWindow = new TFrmQRCode(this);
    m_qrWindow->OnClosed = [this](QObject *) { OnQrFormClosed(); };
    m_qrWindow->OnPollTick = [this] { OnTimerGetQrCode(); };
    m_qrWindow->hide();

    if (!runtime) {
        // A browser that does not answer is given up before this window's own wait for it ends.
        setup.browser.startAnswerMs = kCreateTimeoutMs - 1000;
        runtime = MakeBrowser(setup.browser, m_noScreen ? nullptr : m_browserPanel);
    }
    // Ownership moves from the smart pointer to Qt's parent tree. The destructor still deletes the
    // browser itself, to fix the moment.
    m_browser = runtime.release();
    m_browser->setParent(this);
    if (GlobalCEFApp)
        GlobalCEFApp->SetChromium(m_browser);
    m_browser->SetDefaultUrl(setup.webClientUrl);

    m_monitorTimer = new QTimer(this);
    m_monitorTimer->setInterval(10000);
    connect(m_monitorTimer, &QTimer::timeout, this, &TFrmConsole::OnTimerMonitoring);
    m_injectTimer = new QTimer(this);
    m_injectTimer->setInterval(1000);
    // The injection waits its documented second, not the 50 ms more a coarse timer may add.
    m_injectTimer->setTimerType(Qt::PreciseTimer);
    connect(m_injectTimer, &QTimer::timeout, this, &TFrmConsole::OnTimerConnect);
    // With a tick every 10 s this is (60 / 10) * 3 = 18 ticks, about three minutes. If the
    // interval above changes, the 10000 here must change with it.
    m_monitorTicksPerBatteryCheck = (60 / (10000 / 1000)) * 3;
    m_rendererReloadTimer = new QTimer(this);
    m_rendererReloadTimer->setSingleShot(true);
    connect(m_rendererReloadTimer, &QTimer::timeout, this, &TFrmConsole::ReloadAfterRendererEnd);

    // These connections last as long as the window. Console lines and title changes are connected
    // apart, in AttachBrowserEvents, because they are cut and restored while the browser lives on.
    connect(m_browser, &BrowserRuntime::AfterCreated, this, &TFrmConsole::OnBrowserCreated);
    connect(m_browser, &BrowserRuntime::Close, this, &TFrmConsole::OnBrowserClose);
    connect(m_browser, &BrowserRuntime::BeforePopup, this, &TFrmConsole::OnBeforePopup);
    connect(m_browser, &BrowserRuntime::BeforeDownload, this, &TFrmConsole::OnBeforeDownload);
    connect(m_browser, &BrowserRuntime::MainFrameLoadStarted, this, &TFrmConsole::OnMainFrameLoadStarted);
    connect(m_browser, &BrowserRuntime::RenderProcessEnded, this, &TFrmConsole::OnRenderProcessEnded);
    connect(m_browser, &BrowserRuntime::DialogAnswered, this, &TFrmConsole::OnDialogAnswered);
    // Must exist before the console lines are connected, as OnConsoleMessage hands them straight
    // to it.
    m_dispatcher = new ConsoleDispatcher(*this);
    AttachBrowserEvents();
}

TFrmConsole::~TFrmConsole()
{
    // Nothing here pumps events or notifies: that was the close step's work. The browser goes
    // first, while this window is still whole: a page being torn down still emits signals.
    disconnect(m_browser, nullptr, this, nullptr);
    // The QR window is a child and is destroyed only after this class's members are gone; a late
    // tick or close would otherwise call into a half-destroyed object.
    m_qrWindow->OnPollTick = nullptr;
    m_qrWindow->OnClosed = nullptr;
    m_qrWindow->CloseAllowed = true;
    m_injectTimer->stop();
    m_monitorTimer->stop();
    // Another window may have registered its browser since; only our own registration is
    // withdrawn.
    if (GlobalCEFApp && GlobalCEFApp->Chromium() == m_browser)
        GlobalCEFApp->SetChromium(nullptr);
    delete m_browser; // a child; deleted here, before the members it could reach are gone
    m_browser = nullptr;
    m_dispatcher->Clear();
}

void TFrmConsole::ReportException(const QString &where, const QString &what)
{
    AppendConsoleLog(where + QStringLiteral(": ") + what, QStringLiteral("ERROR TFrmConsole"));
    Dialogs::Request box;
    box.text = what;
    box.icon = QMessageBox::Critical;
    Dialogs::show(box);
}

// Keeps exceptions from passing through Qt's event loop, which does not support them. A return
// inside the body leaves the whole enclosing method. A comma in the body must stand inside
// parentheses: braces do not protect it, and the preprocessor would read a further macro argument.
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
    m_owner = owner;
    if (owner) {
        setProperty("owner", QVariant::fromValue(owner->OwnerObject()));
        if (GlobalCEFApp) {
            GlobalCEFApp->SetChromium(nullptr);
            GlobalCEFApp->SetChromium(m_browser);
        }
    }
    // The owner is already stored when this throws. A null owner passes and simply leaves the
    // window without one.
    if (owner && (!GlobalCEFApp || !owner->InjectJS() || !owner->InjectJS()->Ready()))
        throw std::runtime_error(Txt(TTextKey::TxtGlobalCefMissing).toStdString());
}

void TFrmConsole::ApplyConnectingLayout()
{
    m_titleChanges = 0;
    resize(1000, 605);
    m_browserPanel->setEnabled(true);
    // When embedded, the window fills its parent, which overrides the fixed size set above.
    if (!isWindow() && parentWidget())
        setGeometry(parentWidget()->rect());
}

void TFrmConsole::ApplyConnectedLayout()
{
    if (m_owner && m_owner->Config())
        SetZoom(m_owner->Config()->Zoom());
    m_browserPanel->setEnabled(true);
    resize(1000, 605);
    if (!isWindow() && parentWidget())
        setGeometry(parentWidget()->rect());
    // 20 lies beyond the range that OnTitleChange takes for a login, so later titles do not report
    // it again. Other methods read 20 or more as "logged in", which covers the time until the
    // script is injected.
    m_titleChanges = 20;
}

// Creates the browser on the first call and returns once it answers; throws when it does not. With
// a browser already there, the call only restarts monitoring and connects the page events again,
// as is needed after ConnectionLost.
void TFrmConsole::Connect()
{
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt())
        return;
    // A second call while the first waits for the browser (an event handled during the wait) adds nothing.
    if (m_closing || m_connecting)
        return;
    const QPointer<TFrmConsole> self(this);
    if (!m_browserReady) {
        m_connecting = true;
        // Resets the flag on every way out, the exceptions included. It goes through the guarded
        // pointer because the window can be destroyed while events are pumped below.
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
            if (m_owner && m_owner->InjectJS() && m_owner->InjectJS()->Ready())
                m_browser->SetDocumentStartScript(m_owner->InjectJS()->DocumentStartScript());
            m_browser->CreateBrowser();
            m_browserReady = m_browser->Initialized();
            // The browser's start needs the event loop, so the wait pumps events between sleeps of
            // 10 ms instead of blocking.
            while (!m_browserReady) {
                m_browserReady = m_browser->Initialized();
                if (m_browserReady)
                    break;
                QThread::msleep(10);
                QCoreApplication::processEvents();
                if (!StillHere(self))
                    return;
                // Leaving here with the browser not ready leads to the notice and the exception
                // below; a start failure that is already known does not wait for the time limit.
                if (clock.elapsed() >= kCreateTimeoutMs || !m_browser->StartFailure().isEmpty())
                    break;
            }
        } catch (...) {
            // The outcome is decided below, as after a creation that did not complete.
        }
    }
    if (m_browserReady) {
        if (!m_monitorTimer->isActive())
            m_monitorTimer->start();
    } else {
        m_monitorTimer->stop();
        SendNotification(TTypeHeader::Th_Disconnected);
        throw std::runtime_error(Txt(TTextKey::TxtErrorCreateBrowser).toStdString());
    }
    AttachBrowserEvents();
}

void TFrmConsole::AttachBrowserEvents()
{
    // Each connected once, however often this runs.
    connect(m_browser, &BrowserRuntime::ConsoleMessage, this, &TFrmConsole::OnConsoleMessage,
            Qt::UniqueConnection);
    connect(m_browser, &BrowserRuntime::TitleChange, this, &TFrmConsole::OnTitleChange,
            Qt::UniqueConnection);
    m_eventsAttached = true;
}

// Stops the intake and also drops the lines still queued in the dispatcher. The browser itself
// keeps running, and its Close signal stays connected.
void TFrmConsole::DetachBrowserEvents()
{
    disconnect(m_browser, &BrowserRuntime::ConsoleMessage, this, &TFrmConsole::OnConsoleMessage);
    disconnect(m_browser, &BrowserRuntime::TitleChange, this, &TFrmConsole::OnTitleChange);
    m_eventsAttached = false;
    m_dispatcher->Clear();
}

// Starts polling long before login: OnTimerConnect arms itself again every second until the owner
// reports Server_Connected.
void TFrmConsole::OnBrowserCreated()
{
    if (!m_closing)
        m_injectTimer->start();
}

// Injects the bridge script once per login. m_injected is set before the first pump, so nothing
// run by it injects twice. The owner's after-inject event comes next, then the monitor with the
// configured seconds (3 without a configuration), and Th_Initializing last.
void TFrmConsole::OnTimerConnect()
{
    // Stopped first, since the work below pumps events and a further tick would run inside this
    // one. The branches that must go on waiting start it again.
    m_injectTimer->stop();
    if (m_closing)
        return;
    GUARDED("OnTimerConnect", {
        if (!m_owner || m_owner->Status() != TStatusType::Server_Connected || m_injected) {
            // Already injected means the work is done and the timer stays off; otherwise the owner
            // is not connected yet and is asked again in a second.
            if (!m_injected)
                m_injectTimer->start();
            return;
        }
        VIdeverJS *js = m_owner->InjectJS();
        if (!js || !js->Ready()) {
            // The script text is not ready yet; the next tick asks again.
            m_injectTimer->start();
            return;
        }
        const QPointer<TFrmConsole> self(this);
        ExecuteJSDirect(js->ScriptText());
        m_injected = true;
        DelayPump(40);
        if (!StillHere(self))
            return;
        m_owner->RaiseAfterInjectJs();
        if (!StillHere(self))
            return;
        StartMonitor(m_owner->Config() ? m_owner->Config()->SecondsMonitor() : 3);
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
    // Stopped during the check and started again at the end, so a slow check never overlaps the
    // next and the full interval lies between them.
    m_monitorTimer->stop();
    const QPointer<TFrmConsole> self(this);
    GUARDED("OnTimerMonitoring", {
        if (!m_closing && m_owner && m_owner->TestConnect()) {
            // The battery ticks are counted only while m_monitorLowBattery is set, because the
            // second condition is then skipped.
            if (m_monitorLowBattery && BatteryCheckDue())
                GetBatteryLevel();
            ExecuteJS(BridgeScripts::Template("IsLoggedIn"), false);
        }
    })
    if (self && m_browserReady && !m_closing)
        m_monitorTimer->start();
}

// Counts one tick per call and is true on the first one past the limit: with 18, calls 1 to 18
// give false, call 19 gives true and the count starts over.
bool TFrmConsole::BatteryCheckDue()
{
    if (!m_browserReady)
        return false;
    ++m_monitorTicks;
    if (m_monitorTicks <= m_monitorTicksPerBatteryCheck)
        return false;
    m_monitorTicks = 0;
    return true;
}

// Takes the number of title changes since the last reset as the sign of a login. A count from
// kTitleChangesAtLogin to 9 reports it; ApplyConnectedLayout then sets 20, so the next change
// makes 21 and falls outside.
void TFrmConsole::OnTitleChange(const QString &)
{
    if (m_closing)
        return;
    GUARDED("TitleChange", {
        ++m_titleChanges;
        if (m_titleChanges >= PageBridge::kTitleChangesAtLogin && m_titleChanges < 10) {
            ApplyConnectedLayout();
            const QPointer<TFrmConsole> self(this);
            SendNotification(TTypeHeader::Th_Connected);
            if (!StillHere(self))
                return;
            // Armed again at every login, so a page that reloaded gets the script once more.
            if (!m_injected)
                m_injectTimer->start();
        } else if (m_titleChanges <= 3 && m_qrCodeType == TFormQrCodeType::Ft_Http) {
            // The early titles belong to the time before login, when the QR code is shown in the
            // page itself: two zoom steps smaller. Repeats cost nothing, as SetZoom ignores an
            // unchanged value.
            SetZoom(-2);
        }
    })
}

void TFrmConsole::ResetLoginDetection(const QString &why)
{
    // Read before the resets below wipe it out. Without a login behind it, the reset stays silent:
    // no log line and no notice.
    const bool wasLoggedIn = m_injected || m_titleChanges >= 20;
    m_titleChanges = 0;
    m_injected = false;
    m_injectTimer->stop();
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
    // Loads before login are part of normal start-up; resetting on them would throw away the title
    // count that leads to the login.
    if (!(m_injected || m_titleChanges >= 20))
        return;
    GUARDED("LoadStarted", ResetLoginDetection(QStringLiteral("New document after login: ") + url.toString()))
}

// Clears the login state, tells the owner that running page calls are lost, then either plans one
// reload or gives the page up. With a first back-off of b ms, the shift gives waits of 0, b, 2b
// and 4b for ends one to four, as far as the give-up limit lets the series go.
void TFrmConsole::OnRenderProcessEnded(bool abnormal, int exitCode)
{
    // A renderer that ends "normally" under a live page is just as gone: Chromium reports that when
    // it can no longer ask the zygote how its child ended.
    if (m_closing)
        return;
    GUARDED("RenderProcessEnded", {
        const bool loggedIn = m_injected || m_titleChanges >= 20;
        m_titleChanges = 0;
        m_injected = false;
        m_injectTimer->stop();
        // An end while its reload is still due is the same incident (Chromium reports a renderer that
        // failed to start twice), as is any end once the page was given up: neither counts nor
        // reloads again.
        const bool reloadDue = m_rendererReloadTimer->isActive() || m_pageLost;
        if (!reloadDue) {
            // The clock restarts at each counted end, so a series lasts as long as no gap between
            // two ends reaches kRendererSeriesMs, however long it is in total.
            if (!m_sinceRendererEnd.isValid() || m_sinceRendererEnd.elapsed() >= kRendererSeriesMs)
                m_rendererEnds = 0;
            m_sinceRendererEnd.start();
            ++m_rendererEnds;
        }
        const QString ended = QStringLiteral("The page's renderer ended (%1exit code %2)")
                                  .arg(abnormal ? QString() : QStringLiteral("normally, "))
                                  .arg(exitCode);
        const bool giveUp = !reloadDue && m_rendererEnds >= kRendererEndsToGiveUp;
        // One reload at a time: the first at once, each further one of the series after twice the wait.
        const int wait = m_rendererEnds <= 1 ? 0 : kRendererFirstBackOffMs << (m_rendererEnds - 2);
        if (!reloadDue)
            AppendConsoleLog(giveUp ? ended + QStringLiteral("; %1 times within %2 s, the page is not reloaded again")
                                              .arg(m_rendererEnds)
                                              .arg(kRendererSeriesMs / 1000)
                                    : ended + QStringLiteral("; reloading%1 (%2 of %3)")
                                                  .arg(wait ? QStringLiteral(" in %1 s").arg(wait / 1000.0) : QString())
                                                  .arg(m_rendererEnds)
                                                  .arg(kRendererEndsToGiveUp - 1),
                             QStringLiteral("TFrmConsole"));
        const QPointer<TFrmConsole> self(this);
        if (m_owner)
            m_owner->PageCallsLost(ended);
        if (!StillHere(self))
            return;
        if (loggedIn) {
            // Sent only if there was a login to abort, and after the owner has dropped its waiting
            // calls.
            SendNotification(TTypeHeader::Th_Abort);
            if (!StillHere(self))
                return;
        }
        if (giveUp) {
            // Tested again because the calls above can pump events, and a further end handled
            // there may already have given the page up. The flag is set before the owner is told,
            // so PageLost is raised once.
            if (!m_pageLost) {
                m_pageLost = true;
                if (m_owner)
                    m_owner->PageLost(ended);
            }
            return;
        }
        // The stored login brings the session back with the reload.
        if (!reloadDue)
            m_rendererReloadTimer->start(wait);
    })
}

void TFrmConsole::ReloadAfterRendererEnd()
{
    // Checked again because the wait may have been long: closing may have begun or the page been
    // given up in the meantime.
    if (!m_closing && m_browserReady && !m_pageLost)
        m_browser->ReloadIgnoreCache();
}

void TFrmConsole::OnDialogAnswered(BrowserRuntime::DialogKind kind, const QString &text)
{
    // Indexed by the dialog kind's number, so the order must follow BrowserRuntime::DialogKind,
    // and a new kind needs an entry here.
    static const char *const names[] = {"alert (accepted)", "confirm (true)", "prompt (cancelled)",
                                        "leave page"};
    AppendConsoleLog(QStringLiteral("Page dialog ") + QLatin1String(names[int(kind)]) + QStringLiteral(": ") +
                         text,
                     QStringLiteral("TFrmConsole"));
}

void TFrmConsole::OnBeforePopup(const QUrl &target, BrowserRuntime::WindowDisposition disposition)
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
        GUARDED("BeforePopup", m_openExternally(target))
    }
}

void TFrmConsole::OnBeforeDownload(const QUrl &source)
{
    AppendConsoleLog(QStringLiteral("Download cancelled: ") + source.toString(),
                     QStringLiteral("TFrmConsole"));
}

void TFrmConsole::OnBrowserClose()
{
    // Posted instead of called, so that the browser's signal handler returns before DestroyBrowser
    // closes the browser and pumps events.
    QCoreApplication::postEvent(this, new QEvent(WM_CONSOLE_DESTROY_BROWSER));
}

// Shuts the browser down step by step. Each step has its own try block, so one that throws does
// not keep the later ones from running.
void TFrmConsole::DisConnect()
{
    if (!m_browserReady)
        return;
    try {
        m_qrWindow->FTimerGetQrCode->stop();
    } catch (...) {
    }
    m_injectTimer->stop();
    m_monitorTimer->stop();
    // A reload still due would otherwise fire into the browser that is being closed.
    m_rendererReloadTimer->stop();
    try {
        // Has to come before the browser is closed and while m_browserReady still holds, because
        // ExecuteJS throws without it.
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
    // Gives the browser time to act on the close. The window may be destroyed meanwhile, hence the
    // check before the last members are written.
    DelayPump(200);
    if (!self)
        return;
    m_titleChanges = 0;
    m_browserReady = false;
}

// Halts the page but keeps the browser: m_browserReady stays set, so a later Connect does not
// create a new one.
void TFrmConsole::StopWebBrowser()
{
    m_titleChanges = 0;
    try {
        StopMonitor();
    } catch (...) {
    }
    m_injectTimer->stop();
    m_monitorTimer->stop();
    m_browser->StopLoad();
    const QPointer<TFrmConsole> self(this);
    SendNotification(TTypeHeader::Th_Abort);
    // The notice pumps events, and titles arriving then may have been counted.
    if (self)
        m_titleChanges = 0;
}

void TFrmConsole::ReloaderWeb()
{
    // A reload after a renderer end is already due: it is the one.
    if (!m_browserReady || m_rendererReloadTimer->isActive())
        return;
    m_browser->StopLoad();
    m_browser->ReloadIgnoreCache();
}

// Zero or less is the number of steps down from the normal size: -2 resets and then steps down
// twice. A positive value only resets. The constructor's starting value of 1 makes the first call
// with zero or less take effect.
void TFrmConsole::SetZoom(int Pvalue)
{
    if (Pvalue == m_zoom)
        return;
    m_zoom = Pvalue;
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

// Closes in a fixed order: notice, page events cut, browser closed, wait for its end, then the
// windows. It runs inside its own event and pumps others, so the m_closing test turns away a
// second close request.
void TFrmConsole::CloseSequence()
{
    if (m_closing)
        return;
    const QPointer<TFrmConsole> self(this);
    // Until this is set again below, closeEvent only hides the window, so nobody can close it
    // halfway through.
    m_closeAllowed = false;
    // Sent before m_closing is set, so handlers still find a working window and page.
    SendNotification(TTypeHeader::Th_Disconnecting);
    if (!self)
        return;
    m_closing = true; // from here on no timer, page event or queued script acts
    // The Close signal is not among those cut; the wait below depends on it to learn of the
    // browser's end.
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
    // Both flags must be set before the close() calls, which would otherwise be refused.
    m_closeAllowed = true;
    m_qrWindow->CloseAllowed = true;
    m_qrWindow->close();
    m_injectTimer->stop();
    m_monitorTimer->stop();
    SendNotification(TTypeHeader::Th_Destroy);
    if (!self)
        return;
    close();
    emit closed();
    Release();
}

void TFrmConsole::Release()
{
    m_dispatcher->ReleaseTarget();
}

void TFrmConsole::DestroyBrowser()
{
    if (m_browserDestroyed)
        return; // the bridge's fallback may post it again
    // Set before the pumps below, which may deliver a second event of this kind.
    m_browserDestroyed = true;
    const QPointer<TFrmConsole> self(this);
    if (m_browser->HasBrowser())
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
    // Set only after both notices, so CloseSequence, waiting on it, sends Th_Destroy after them.
    // If the browser ended earlier on its own, the flag is already set and that wait ends at once.
    m_closeDone = true;
    DelayPump(10);
}

void TFrmConsole::closeEvent(QCloseEvent *e)
{
    // A close by the operator only hides the window, and the session goes on; the real close comes
    // through CloseSequence.
    if (!m_closeAllowed) {
        e->ignore();
        hide();
        return;
    }
    e->accept();
}

void TFrmConsole::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Minimizing becomes hiding. The zero timer delays it until Qt has finished the state change,
    // and is dropped if the window is destroyed first.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] { hide(); });
}

// ---- scripts ----------------------------------------------------------------------------------------

void TFrmConsole::ExecuteJS(const QString &PScript, bool PDirect, const QString &Purl, int pStartline)
{
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt())
        return;
    // A missing connection is the caller's error and throws, whereas a recorded start error or a
    // browser not yet initialized is passed over silently.
    if (!m_browserReady)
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
            // The state is tested again because closing or disconnecting may have happened since
            // the call was queued. The script is then dropped without an exception, as its caller
            // has long returned.
            if (m_closing || !m_browserReady || !m_browser->Initialized())
                return;
            if (GlobalCEFApp && GlobalCEFApp->ErrorInt())
                return;
            m_browser->ExecuteJavaScript(PScript, QUrl(Purl), pStartline);
        },
        Qt::QueuedConnection);
}

// Makes none of ExecuteJS's checks and runs at once; for callers that already know the page is up.
void TFrmConsole::ExecuteJSDirect(const QString &PScript, const QString &Purl, int pStartline)
{
    m_browser->ExecuteJavaScript(PScript, QUrl(Purl), pStartline);
}

void TFrmConsole::ExecuteJSForResult(const QString &PScript, std::function<void(const QVariant &)> done)
{
    // When the script cannot run although the window is connected, done is called at once, before
    // this method returns, with an invalid QVariant. When it is not connected the method throws
    // and done is never called.
    if ((GlobalCEFApp && GlobalCEFApp->ErrorInt()) || !m_browser->Initialized()) {
        if (!m_browserReady)
            throw std::runtime_error(Txt(TTextKey::TxtNotConnected).toStdString());
        if (done)
            done(QVariant());
        return;
    }
    if (!m_browserReady)
        throw std::runtime_error(Txt(TTextKey::TxtNotConnected).toStdString());
    m_browser->ExecuteJavaScriptForResult(PScript, std::move(done));
}

void TFrmConsole::StartMonitor(int Seconds)
{
    ExecuteJSDirect(BridgeScripts::Fill("StartMonitor", {{"TEMPO", QString::number(Seconds)}}));
}

void TFrmConsole::StopMonitor()
{
    // Run directly, because a queued script would be dropped when the browser is closed right
    // afterwards. It throws when not connected, so the closing paths wrap it.
    ExecuteJS(BridgeScripts::Template("StopMonitor"), true);
}

void TFrmConsole::Logout()
{
    ExecuteJS(BridgeScripts::Template("Logout"), true);
}

void TFrmConsole::GetMyNumber()
{
    ExecuteJS(BridgeScripts::Template("GetMyNumber"), false);
}

// Asks for the contacts unless a request is still open. With true it asks for nothing: it clears
// the open request and reports Th_Initialized.
void TFrmConsole::GetAllContacts(bool PIgnorarLeitura1)
{
    if (PIgnorarLeitura1) {
        StopGettingContacts();
        return;
    }
    if (FgettingContact)
        return;
    ExecuteJS(BridgeScripts::Template("GetAllContacts"), false);
    // Set only after the script was accepted; if ExecuteJS throws, the next call may ask again.
    // TakeContacts clears it when the answer comes.
    FgettingContact = true;
}

void TFrmConsole::GetBatteryLevel()
{
    ExecuteJS(BridgeScripts::Template("GetBatteryLevel"), false);
}

// Records and hands out the notice, then pumps events. The handler or an event may destroy the
// window, so no member is touched after the handler, and callers must check before going on.
void TFrmConsole::SendNotification(TTypeHeader PTypeHeader, const TClassPadrao *PReturnClass)
{
    m_lastHeader = PTypeHeader;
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
    m_qrCodeType = PQrCodeType;
    const QPointer<TFrmConsole> self(this);
    // In this mode the code is read from the page in this window, so the separate QR window is
    // hidden.
    if (PQrCodeType == TFormQrCodeType::Ft_Http) {
        m_qrWindow->hide();
        SendNotification(TTypeHeader::Th_ConnectingFt_HTTP);
        if (!StillHere(self))
            return;
        ExecuteJS(BridgeScripts::Template("RequestQrCodeWEB"), false);
        if (PViewForm && !m_noScreen)
            show();
        return;
    }
    DelayPump(30);
    if (!StillHere(self))
        return;
    // Without any form, the owner's handler is the only place the code could go, so its absence is
    // an error.
    if (PQrCodeType == TFormQrCodeType::Ft_None && !(m_owner && m_owner->HasOnGetQrCode()))
        throw std::runtime_error(Txt(TTextKey::TxtNoQrCodeHandler).toStdString());
    SendNotification(TTypeHeader::Th_ConnectingFt_Desktop);
    if (!StillHere(self))
        return;
    if (!m_qrWindow->isVisible())
        m_qrWindow->ShowForm(PQrCodeType);
}

void TFrmConsole::StopQrCode(TFormQrCodeType PQrCodeType)
{
    m_qrWindow->hide();
    // In Http mode the page itself shows the code, so stopping it means closing the browser too.
    if (PQrCodeType == TFormQrCodeType::Ft_Http)
        DisConnect();
}

void TFrmConsole::OnTimerGetQrCode()
{
    // Stopped while the request is made and started again below, so ticks do not pile up. During
    // closing it stays off.
    m_qrWindow->FTimerGetQrCode->stop();
    if (m_closing)
        return;
    const QPointer<TFrmConsole> self(this);
    try {
        ExecuteJS(BridgeScripts::Template(m_qrCodeType == TFormQrCodeType::Ft_Http ? "RequestQrCodeWEB" : "RequestQrCodeForm"),
                  false);
    } catch (...) {
        // Not connected yet, or the page cannot answer: the next tick tries again.
    }
    if (self && !m_closing)
        m_qrWindow->FTimerGetQrCode->start();
}

void TFrmConsole::CaptureQrCode()
{
    if (m_closing || !m_browserReady)
        return;
    try {
        ExecuteJS(BridgeScripts::Template("RequestQrCodeWEB"), false);
    } catch (...) {
        // The page is not ready: the next capture tries again.
    }
}

void TFrmConsole::OnQrFormClosed()
{
    // Only in desktop mode does closing the QR window mean giving up the login; in the other modes
    // the page runs on.
    if (m_qrCodeType == TFormQrCodeType::Ft_Desktop)
        StopWebBrowser();
}

void TFrmConsole::ProcessQrCode(TClassPadrao *pClass)
{
    // Records of another type, and null, give a null pointer here and are ignored.
    auto *qr = dynamic_cast<TQrCodeClass *>(pClass);
    if (!qr)
        return;
    // These answers are not for the QR window, so it is hidden and no image is taken from them.
    if (qr->Tags().contains(TQrCodeRet::TQR_Http) || qr->Tags().contains(TQrCodeRet::TQR_Img)) {
        m_qrWindow->hide();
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
        // The window shows the code before the owner's handler runs, so an exception there does
        // not keep it from the operator.
        m_qrWindow->SetQrImage(*image);
        if (m_owner)
            m_owner->RaiseGetQrCode(this, *R);
    } catch (...) {
        // The next capture tries again.
    }
}

int TFrmConsole::PendingLines() const
{
    return m_dispatcher->Pending();
}

// ---- intake ----------------------------------------------------------------------------------------

void TFrmConsole::OnConsoleMessage(const QString &message)
{
    if (m_closing || !m_eventsAttached)
        return;
    // A Send waits for its result, perhaps inside a dispatch that holds the queue: the result is
    // handed over at once (the waiting Send only notes it); the line itself is logged in turn.
    if (m_owner) {
        if (const auto result = PageSendReport::SendResultFrom(message))
            m_owner->TakeSendResult(*result);
        else if (const auto ticket = PageSendReport::HandOverFrom(message))
            m_owner->TakeSendHandOver(*ticket);
    }
    m_dispatcher->Take(message);
}

// The record lives only for the duration of the call, so the handler must copy what it wants to
// keep. A parsing exception passes on to the caller, TakeContacts.
void TFrmConsole::ProcessPhoneBook(const QString &PCommand)
{
    const TRetornoAllContacts record(PCommand);
    if (m_owner)
        m_owner->RaiseGetAllContactList(record);
}

void TFrmConsole::ProcessGroupBook(const QString &PCommand)
{
    const TRetornoAllGroups record(PCommand);
    if (m_owner)
        m_owner->RaiseGetAllGroupList(record);
}

// ---- what the intake of the console lines asks of the window ---------------------------------------

void TFrmConsole::Hand(TTypeHeader kind, const QString &value, const TClassPadrao *record)
{
    // Unlike SendNotification, this neither records the header nor pumps events, so a line being
    // dispatched is not interrupted by others from here.
    if (OnNotificationCenter)
        OnNotificationCenter(kind, value, record);
}

void TFrmConsole::UnknownAnswer(const QString &answer)
{
    if (OnErrorInternal)
        OnErrorInternal(this, Txt(TTextKey::TxtUnknownScriptAnswer), answer);
}

void TFrmConsole::AnswerArrived(TTypeHeader kind)
{
    // The two QR answers leave the window alone, as ProcessQrCode decides about it; any other
    // answer hides it.
    if (kind != TTypeHeader::Th_GetQrCodeForm && kind != TTypeHeader::Th_GetQrCodeWEB)
        m_qrWindow->hide();
}

void TFrmConsole::TakeContacts(const QString &answer)
{
    // Clears the mark even if the answer cannot be parsed; otherwise GetAllContacts would refuse
    // further requests.
    const ScopeExit done{[this] { FgettingContact = false; }};
    ProcessPhoneBook(answer);
}

void TFrmConsole::TakeChats(TTypeHeader kind, const QString &answer)
{
    const ScopeExit done{[this] { FgettingChats = false; }};
    TChatList::Replace(m_chatList, answer); // the kept list is swapped only once the new one is whole
    // Handlers get a pointer to the list kept here, not a copy; the next chat answer replaces that
    // list.
    SendNotification(kind, m_chatList.get());
}

// Stops the timers and the intake, then asks for a forced disconnect. The browser is left open and
// m_browserReady set, so Connect can take up the same browser again.
void TFrmConsole::ConnectionLost()
{
    AppendConsoleLog(QStringLiteral("The page lost its connection"), QStringLiteral("TFrmConsole"));
    m_injectTimer->stop();
    m_monitorTimer->stop();
    DetachBrowserEvents();
    if (OnNotificationCenter)
        OnNotificationCenter(TTypeHeader::Th_ForceDisconnect, QString(), nullptr);
}
