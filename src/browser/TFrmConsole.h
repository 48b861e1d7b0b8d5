#pragma once

#include "BridgeConstants.h"
#include "BrowserEvents.h"
#include "BrowserRuntime.h"
#include "ConsoleKinds.h"

#include <QEvent>
#include <QPointer>
#include <QQueue>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class IConsoleOwner;
class QTimer;
class TChatList;
class TClassAllGroupContacts;
class TClassPadrao;
class TFrmQRCode;
class TQrCodeClass;
class TResponseConsoleMessage;

/// The window that hosts the web client: creates the embedded browser, injects the bridge script
/// after login, runs scripts in the page, watches the login, captures the QR code and takes every
/// console line of the page in, one at a time and in order, to dispatch it by kind. It reports its
/// progress to the bridge through OnNotificationCenter. It is only ever deleted with deleteLater.
class TFrmConsole : public QWidget
{
    Q_OBJECT

public:
    /// The window's private events (posted by the bridge and by the browser's close).
    static constexpr QEvent::Type WM_CONSOLE_CLOSE = QEvent::Type(0x8000 + 0x101);
    static constexpr QEvent::Type WM_CONSOLE_DESTROY_BROWSER = QEvent::Type(0x8000 + 0xA06);
    static constexpr int kCreateTimeoutMs = 15000;
    /// Overall limit of the close wait, after which the window frees itself anyway.
    static constexpr int kCloseWaitLimitMs = 10000;

    /// `runtime` replaces the Qt WebEngine browser (tests); the window takes ownership.
    explicit TFrmConsole(QWidget *parent = nullptr, std::unique_ptr<BrowserRuntime> runtime = {});
    ~TFrmConsole() override;

    void Connect();
    void DisConnect();
    void StartMonitor(int Seconds);
    void StopMonitor();
    void consoleClear();
    void StartQrCode(TFormQrCodeType PQrCodeType, bool PViewForm);
    void StopQrCode(TFormQrCodeType PQrCodeType);
    /// Takes one QR result of the dispatch; anything but a TQrCodeClass is ignored.
    void ProcessQrCode(TClassPadrao *pClass);
    void StopWebBrowser();
    void ReloaderWeb();
    void SetZoom(int Pvalue);
    /// Throws std::runtime_error(TxtGlobalCefMissing) when the runtime or the owner's script is missing.
    void SetOwnerForm(IConsoleOwner *owner);
    IConsoleOwner *OwnerForm() const { return FOwner; }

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

    /// Sets FHeaderAtual, raises OnNotificationCenter when assigned, then processes pending events.
    void SendNotification(TTypeHeader PTypeHeader, const TClassPadrao *PReturnClass = nullptr);
    void StopGettingContacts();
    void ProcessPhoneBook(const QString &PCommand);
    void ProcessGroupBook(const QString &PCommand);

    // Page operations of the life cycle (constant scripts).
    void Logout();
    void GetMyNumber();
    void GetAllContacts(bool PIgnorarLeitura1);
    void GetBatteryLevel();

    bool Conectado() const { return FConectado; }
    TFrmQRCode *FormQrCode() const { return FrmQRCode; }
    const TChatList *ChatList() const { return FChatList.get(); }
    bool MonitorLowBattry() const { return FMonitorLowBattry; }
    void SetMonitorLowBattry(bool value) { FMonitorLowBattry = value; }
    BrowserRuntime *Browser() const { return m_browser; }
    int PageCounter() const { return LPaginaId; }
    TTypeHeader HeaderAtual() const { return FHeaderAtual; }
    TFormQrCodeType FormType() const { return FFormType; }
    int ZoomLevel() const { return Fzoom; }
    bool IsClosing() const { return m_closing; }
    /// Console lines received and not yet dispatched.
    int PendingLines() const { return int(m_pending.size()); }
    QTimer *TimerConnect() const { return FTimerConnect; }
    QTimer *TimerMonitoring() const { return FTimerMonitoring; }

    bool FgettingContact = false;
    bool FgettingGroups = false;
    bool FgettingChats = false;
    TNotificationCenter OnNotificationCenter;
    TOnErroInternal OnErrorInternal;

    /// How http(s) addresses of popups reach the system's browser (tests replace it).
    static std::function<void(const QUrl &)> &ExternalOpener();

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
    // Browser events.
    void Chromium1AfterCreated();
    void Chromium1TitleChange(const QString &title);
    void Chromium1ConsoleMessage(const QString &message);
    void Chromium1BeforePopup(const QUrl &target, BrowserRuntime::WindowDisposition disposition);
    void Chromium1BeforeDownload(const QUrl &source);
    void Chromium1Close();
    void OnMainFrameLoadStarted(const QUrl &url);
    void OnRenderProcessEnded(bool abnormal, int exitCode);
    void OnDialogAnswered(BrowserRuntime::DialogKind kind, const QString &text);
    void AttachBrowserEvents();
    void DetachBrowserEvents();

    // Timers.
    void OnTimerConnect();
    void OnTimerMonitoring();
    void OnTimerGetQrCode();
    void OnQrFormClosed();
    bool BatteryCheckDue();

    // Intake and dispatch.
    void DrainConsoleLines();
    void ConsoleIntake(const QString &message);
    void ProcessConsoleResponse(const TResponseConsoleMessage &envelope);
    void NotifyGroupContacts(const TClassAllGroupContacts &record);

    void ApplyConnectingLayout();
    void ApplyConnectedLayout();
    /// A new document after login or injection, or a renderer that ended: count the login again.
    void ResetLoginDetection(const QString &why);
    void CloseSequence();
    void DestroyBrowser();
    void ReportException(const QString &where, const QString &what);
    /// False when the window went or closes meanwhile: the caller returns at once.
    bool StillHere(const QPointer<TFrmConsole> &self) const { return self && !m_closing; }

    int LPaginaId = 0;
    int Fzoom = 1;
    bool FCanClose = false;
    QString FDirTemp;
    bool FConectado = false;
    QTimer *FTimerConnect = nullptr;
    QTimer *FTimerMonitoring = nullptr;
    QString FGetProfilePicThumbURL;
    int FCountBattery = 0;
    int FCountBatteryMax = 0;
    TFrmQRCode *FrmQRCode = nullptr;
    TFormQrCodeType FFormType = TFormQrCodeType::Ft_Http;
    TTypeHeader FHeaderAtual = TTypeHeader::Th_None;
    std::unique_ptr<TChatList> FChatList;
    bool FMonitorLowBattry = false;
    IConsoleOwner *FOwner = nullptr;

    QWidget *Pnl_Geral = nullptr;
    BrowserRuntime *m_browser = nullptr; // child of this window
    QQueue<QString> m_pending;
    bool m_draining = false;
    bool m_drainPosted = false;
    bool m_eventsAttached = false;
    bool m_connecting = false; // Connect is waiting for the browser
    bool m_injected = false;
    bool m_closing = false;
    bool m_closeDone = false;
    bool m_browserDestroyed = false;
};
