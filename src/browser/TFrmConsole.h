#pragma once

#include "BridgeConstants.h"
#include "BrowserEvents.h"
#include "BrowserFactory.h"
#include "BrowserRuntime.h"
#include "ConsoleDispatcher.h"
#include "ConsoleKinds.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class ProgramSettings;
class IConsoleOwner;
class QTimer;
class TChatList;
class TClassAllGroupContacts;
class TClassPadrao;
class TFrmQRCode;
class TQrCodeClass;

/// What the creator of a console window decides for it: the web client's address, the browser
/// engine, and how web addresses of popups leave the program.
struct ConsoleSetup
{
    /// The window the settings describe, its engine given the network settings `network`.
    static ConsoleSetup Of(const ProgramSettings &settings, const BrowserNetwork &network = {});

    QUrl webClientUrl = QUrl(QStringLiteral("https://web.whatsapp.com/"));
    BrowserChoice browser;
    /// Where http(s) addresses of popups go; empty: the desktop's web browser.
    std::function<void(const QUrl &)> openExternally;
    /// A run with no screen: the page runs with no view and the window is never shown.
    bool noScreen = false;
};

/// The window that hosts the web client: creates the embedded browser, injects the bridge script
/// after login, runs scripts in the page, watches the login, captures the QR code and takes every
/// console line of the page in, one at a time and in order, to dispatch it by kind. It reports its
/// progress to the bridge through OnNotificationCenter. It is only ever deleted with deleteLater.
class TFrmConsole : public QWidget, private ConsoleDispatchTarget
{
    Q_OBJECT

public:
    using Setup = ConsoleSetup;

    /// The window's private events (posted by the bridge and by the browser's close).
    static constexpr QEvent::Type WM_CONSOLE_CLOSE = QEvent::Type(0x8000 + 0x101);
    static constexpr QEvent::Type WM_CONSOLE_DESTROY_BROWSER = QEvent::Type(0x8000 + 0xA06);
    static constexpr int kCreateTimeoutMs = 15000;
    /// Overall limit of the close wait, after which the window frees itself anyway.
    static constexpr int kCloseWaitLimitMs = 10000;
    /// Renderer ends less than this apart count as one series: each reload of the series waits
    /// twice as long as the one before, and the series that reaches kRendererEndsToGiveUp ends
    /// with the page lost.
    static constexpr int kRendererSeriesMs = 60000;
    static constexpr int kRendererEndsToGiveUp = 5;
    static constexpr int kRendererFirstBackOffMs = 1000;

    /// `runtime` replaces the browser of the setup's engine (tests); the window takes ownership.
    explicit TFrmConsole(QWidget *parent = nullptr, Setup setup = {}, std::unique_ptr<BrowserRuntime> runtime = {});
    ~TFrmConsole() override;

    void Connect();
    void DisConnect();
    void StartMonitor(int Seconds);
    void StopMonitor();
    void StartQrCode(TFormQrCodeType PQrCodeType, bool PViewForm);
    void StopQrCode(TFormQrCodeType PQrCodeType);
    /// Takes one QR result of the dispatch; anything but a TQrCodeClass is ignored.
    void ProcessQrCode(TClassPadrao *pClass);
    void StopWebBrowser();
    void ReloaderWeb();
    /// Frees the window once nothing of it is under way: at once, or when the console line being
    /// dispatched is done (deleteLater alone could free it inside one of that line's waits).
    void Release();
    void SetZoom(int Pvalue);
    /// Throws std::runtime_error(TxtGlobalCefMissing) when the runtime or the owner's script is missing.
    void SetOwnerForm(IConsoleOwner *owner);
    IConsoleOwner *OwnerForm() const { return m_owner; }

    /// Runs a script in the page's main frame: at once (direct) or after the current work (queued;
    /// nothing runs when the window is gone or closing by then). Throws std::runtime_error
    /// ("You are not connected to the service server") while not connected; nothing with ErrorInt.
    void ExecuteJS(const QString &PScript, bool PDirect, const QString &Purl = QStringLiteral("about:blank"),
                   int pStartline = 0);
    /// Runs a script in the main frame at once, without any check.
    void ExecuteJSDirect(const QString &PScript, const QString &Purl = QStringLiteral("about:blank"),
                         int pStartline = 0);
    /// Runs a script at once and hands its completion value to `done` (an invalid value when the page
    /// could not run it). Same checks as ExecuteJS.
    void ExecuteJSForResult(const QString &PScript, std::function<void(const QVariant &)> done);

    /// Sets m_lastHeader, raises OnNotificationCenter when assigned, then processes pending events.
    void SendNotification(TTypeHeader PTypeHeader, const TClassPadrao *PReturnClass = nullptr);
    void StopGettingContacts();
    void ProcessPhoneBook(const QString &PCommand);
    void ProcessGroupBook(const QString &PCommand);

    // Page calls of the life cycle.
    void Logout();
    void GetMyNumber();
    void GetAllContacts(bool PIgnorarLeitura1);
    void GetBatteryLevel();

    bool Conectado() const { return m_browserReady; }
    /// Asks the page once for its login QR code (the web client's mode captures only at the start);
    /// the answer comes back as a QR result. Nothing when the page cannot run it now.
    void CaptureQrCode();
    TFrmQRCode *FormQrCode() const { return m_qrWindow; }
    const TChatList *ChatList() const { return m_chatList.get(); }
    bool MonitorLowBattry() const { return m_monitorLowBattery; }
    void SetMonitorLowBattry(bool value) { m_monitorLowBattery = value; }
    BrowserRuntime *Browser() const { return m_browser; }
    int PageCounter() const { return m_titleChanges; }
    TTypeHeader HeaderAtual() const { return m_lastHeader; }
    TFormQrCodeType FormType() const { return m_qrCodeType; }
    int ZoomLevel() const { return m_zoom; }
    bool IsClosing() const { return m_closing; }
    /// Console lines received and not yet dispatched.
    int PendingLines() const;
    QTimer *TimerConnect() const { return m_injectTimer; }
    QTimer *TimerMonitoring() const { return m_monitorTimer; }

    bool FgettingContact = false;
    bool FgettingGroups = false;
    bool FgettingChats = false;
    TNotificationCenter OnNotificationCenter;
    TOnErroInternal OnErrorInternal;

signals:
    /// One console line has been dispatched (or dropped by the filters); for tests and benchmarks.
    void lineHandled(const QString &line);
    /// The window has finished its close sequence and asked to be deleted.
    void closed();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // ConsoleDispatchTarget: what the intake of the console lines asks of this window.
    QObject *TargetObject() override { return this; }
    bool Closing() const override { return m_closing; }
    void ReportException(const QString &where, const QString &what) override;
    void LineHandled(const QString &line) override { emit lineHandled(line); }
    void Notify(TTypeHeader kind, const TClassPadrao *record) override { SendNotification(kind, record); }
    void Hand(TTypeHeader kind, const QString &value, const TClassPadrao *record) override;
    IConsoleOwner *Owner() const override { return m_owner; }
    void NoteHeader(TTypeHeader kind) override { m_lastHeader = kind; }
    void UnknownAnswer(const QString &answer) override;
    void AnswerArrived(TTypeHeader kind) override;
    void TakeContacts(const QString &answer) override;
    void TakeChats(TTypeHeader kind, const QString &answer) override;
    void ChatsTaken() override { FgettingChats = false; }
    void TakeQrCode(TClassPadrao *record) override { ProcessQrCode(record); }
    void ConnectionLost() override;

    // Browser events.
    void OnBrowserCreated();
    void OnTitleChange(const QString &title);
    void OnConsoleMessage(const QString &message);
    void OnBeforePopup(const QUrl &target, BrowserRuntime::WindowDisposition disposition);
    void OnBeforeDownload(const QUrl &source);
    void OnBrowserClose();
    void OnMainFrameLoadStarted(const QUrl &url);
    void OnRenderProcessEnded(bool abnormal, int exitCode);
    void ReloadAfterRendererEnd();
    void OnDialogAnswered(BrowserRuntime::DialogKind kind, const QString &text);
    void AttachBrowserEvents();
    void DetachBrowserEvents();

    // Timers.
    void OnTimerConnect();
    void OnTimerMonitoring();
    void OnTimerGetQrCode();
    void OnQrFormClosed();
    bool BatteryCheckDue();

    void ApplyConnectingLayout();
    void ApplyConnectedLayout();
    /// A new document after login or injection, or a renderer that ended: count the login again.
    void ResetLoginDetection(const QString &why);
    void CloseSequence();
    void DestroyBrowser();
    /// False when the window went or closes meanwhile: the caller returns at once.
    bool StillHere(const QPointer<TFrmConsole> &self) const { return self && !m_closing; }

    int m_titleChanges = 0;
    int m_zoom = 1;
    bool m_closeAllowed = false;
    bool m_browserReady = false;
    QTimer *m_injectTimer = nullptr;
    QTimer *m_monitorTimer = nullptr;
    int m_monitorTicks = 0;
    int m_monitorTicksPerBatteryCheck = 0;
    TFrmQRCode *m_qrWindow = nullptr;
    TFormQrCodeType m_qrCodeType = TFormQrCodeType::Ft_Http;
    TTypeHeader m_lastHeader = TTypeHeader::Th_None;
    std::unique_ptr<TChatList> m_chatList;
    bool m_monitorLowBattery = false;
    IConsoleOwner *m_owner = nullptr;
    std::function<void(const QUrl &)> m_openExternally;
    bool m_noScreen = false;

    QWidget *m_browserPanel = nullptr;
    BrowserRuntime *m_browser = nullptr; // child of this window
    ConsoleDispatcher *m_dispatcher = nullptr; // child of this window
    bool m_eventsAttached = false;
    bool m_connecting = false; // Connect is waiting for the browser
    bool m_injected = false;
    bool m_closing = false;
    bool m_closeDone = false;
    bool m_browserDestroyed = false;
    // A renderer that ended: one reload at a time, backing off within a series of ends.
    QTimer *m_rendererReloadTimer = nullptr;
    int m_rendererEnds = 0;
    QElapsedTimer m_sinceRendererEnd;
    bool m_pageLost = false;
};
