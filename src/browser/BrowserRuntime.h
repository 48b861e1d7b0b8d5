#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

/// What the console window asks of the embedded browser and the events it relies on. The Qt WebEngine
/// view implements it; the caller fixes the order of the calls and their arguments.
class BrowserRuntime : public QObject
{
    Q_OBJECT

public:
    /// How a page asked for a new window.
    enum class WindowDisposition { CurrentTab, NewForegroundTab, NewBackgroundTab, NewPopup, NewWindow };

    using QObject::QObject;
    ~BrowserRuntime() override;

    virtual void SetDefaultUrl(const QUrl &url) = 0;
    /// Starts creating the browser; Initialized() turns true some time later (callers poll it for up
    /// to 15000 ms).
    virtual void CreateBrowser() = 0;
    virtual bool Initialized() const = 0;
    /// Runs a script in the main frame's main world and returns at once; answers come as console lines.
    virtual void ExecuteJavaScript(const QString &script, const QUrl &sourceUrl, int startLine) = 0;
    virtual void StopLoad() = 0;
    virtual void ReloadIgnoreCache() = 0;
    /// Closes the browser; BeforeClose then Close follow.
    virtual void CloseBrowser(bool force) = 0;
    virtual void ResetZoomStep() = 0;
    virtual void DecZoomStep() = 0;
    virtual void NotifyMoveOrResizeStarted() = 0;
    /// Applies changed proxy and custom-header settings.
    virtual void UpdatePreferences() = 0;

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
};
