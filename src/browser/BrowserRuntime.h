#pragma once

#include "BrowserNetwork.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QList>
#include <QVariant>
#include <functional>

class QWidget;

/// What the console window asks of the browser and the events it relies on. Both engines implement
/// it (Qt WebEngine inside the program, the system's Chromium over its DevTools pipe; MakeBrowser
/// makes the one the settings choose); the caller fixes the order of the calls and their arguments.
/// Every event is delivered on the main thread.
class BrowserRuntime : public QObject
{
    Q_OBJECT

public:
    /// How a page asked for a new window.
    enum class WindowDisposition
    {
        CurrentTab,
        NewForegroundTab,
        NewBackgroundTab,
        NewPopup,
        NewWindow
    };
    /// Page dialogs; none of them ever blocks.
    enum class DialogKind
    {
        Alert,
        Confirm,
        Prompt,
        LeavePage
    };

    /// Chromium's zoom steps, as its zoom in / zoom out commands walk them.
    static const QList<qreal> &ZoomSteps();

    using QObject::QObject;
    ~BrowserRuntime() override;

    virtual void SetDefaultUrl(const QUrl &url) = 0;
    /// Starts creating the browser; Initialized() turns true some time later (callers poll it for up
    /// to 15000 ms).
    virtual void CreateBrowser() = 0;
    virtual bool Initialized() const = 0;
    /// Why creating the browser failed for good (the runtime cannot be used: missing, broken, not
    /// answering); empty while it may still come up. Callers waiting for Initialized() stop there.
    virtual QString StartFailure() const { return {}; }
    /// Runs a script in the main frame's main world and returns at once; answers come as console lines.
    virtual void ExecuteJavaScript(const QString &script, const QUrl &sourceUrl, int startLine) = 0;
    /// The same, handing the script's completion value to `done` on the main thread (never when the
    /// page went away first).
    virtual void ExecuteJavaScriptForResult(const QString &script,
                                            std::function<void(const QVariant &)> done) = 0;
    virtual void StopLoad() = 0;
    virtual void ReloadIgnoreCache() = 0;
    /// Closes the browser; BeforeClose then Close follow, queued.
    virtual void CloseBrowser(bool force) = 0;
    /// Back to 100 %.
    void ResetZoomStep();
    /// One step smaller (none below the smallest).
    void DecZoomStep();
    /// The zoom factor in force.
    qreal ZoomFactor() const;
    virtual void NotifyMoveOrResizeStarted() = 0;
    /// Takes changed network settings (what of them the engine can change while it runs).
    virtual void UpdatePreferences(const BrowserNetwork &network) = 0;
    /// A script for every new document of the main frame, run before the page's own scripts, only
    /// while the document is of the default address's origin. Empty: none. Applies from the next
    /// document; an engine without such scripts ignores it (the injection after login still loads
    /// what the script needs).
    virtual void SetDocumentStartScript(const QString &source) { Q_UNUSED(source) }
    /// The document-start source wrapped so that it runs only in documents of the origin of url.
    static QString OriginGuarded(const QString &source, const QUrl &url);
    /// The widget that shows the page, once created; none when the engine was made with no host (a
    /// run with no screen, where the page runs with no view).
    virtual QWidget *View() const = 0;
    /// Whether the browser was created and is not closed yet: CloseBrowser has one to close.
    virtual bool HasBrowser() const { return View() != nullptr; }
    /// The process that renders the page, 0 when none is known.
    virtual qint64 RenderProcessPid() const { return 0; }
    /// Whether a page dialog of `kind` is accepted: alert, confirm and leave-page are, a prompt is
    /// cancelled.
    static bool DialogAccepted(DialogKind kind) { return kind != DialogKind::Prompt; }

signals:
    void AfterCreated();
    void BeforeClose();
    void Close();
    void BeforePopup(const QUrl &target, BrowserRuntime::WindowDisposition disposition);
    void OpenUrlFromTab(const QUrl &target, BrowserRuntime::WindowDisposition disposition);
    void BeforeDownload(const QUrl &source);
    /// The page title, one event per change, in order.
    void TitleChange(const QString &title);
    /// One event per console line, in the order written.
    void ConsoleMessage(const QString &message);
    /// A new document starts loading in the main frame (reload, navigation, the page reloading itself).
    void MainFrameLoadStarted(const QUrl &url);
    void LoadFinished(bool ok);
    /// The renderer process ended; `abnormal` unless it exited normally.
    void RenderProcessEnded(bool abnormal, int exitCode);
    /// A page dialog that was answered at once without showing anything.
    void DialogAnswered(BrowserRuntime::DialogKind kind, const QString &text);
    /// A problem of the engine, beside its console log line: for the operator to see.
    void ProblemReported(const QString &text);
    /// The browser's first start failed for good (StartFailure's text); told once.
    void StartFailedForGood(const QString &reason);

protected:
    /// The zoom factor changed: the engine shows the page at ZoomFactor().
    virtual void ApplyZoom() {}
    /// BeforeClose then Close, in the runtime's order, once the caller has returned to the event loop.
    void ReportClosedLater();

private:
    int m_zoomIndex = int(ZoomSteps().indexOf(1.0));
};
