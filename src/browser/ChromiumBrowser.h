#pragma once

#include "BrowserNetwork.h"
#include "BrowserRuntime.h"
#include "ChromiumLaunch.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include <rapidjson/document.h>

class DevToolsPipe;
class ScreencastView;
class QTimer;

/// The browser runtime over the system's Chromium (`chromium`, `chromium-browser`, `google-chrome`, or
/// a configured executable), spoken to over its DevTools pipe: no port is opened. The page is one
/// target of that browser with its own profile folder; its frames are drawn by a ScreencastView in
/// the host's layout. Dialogs are answered as the embedded engine answers them, new windows are
/// closed and reported as BeforePopup, and a browser that ends is a renderer that ended.
class ChromiumBrowser : public BrowserRuntime
{
    Q_OBJECT

public:
    using Options = ChromiumLaunch::Options;

    ChromiumBrowser(QWidget *host, Options options, QObject *parent = nullptr);
    ~ChromiumBrowser() override;

    void SetDefaultUrl(const QUrl &url) override { m_defaultUrl = url; }
    void SetDocumentStartScript(const QString &source) override;
    void CreateBrowser() override;
    bool Initialized() const override;
    void ExecuteJavaScript(const QString &script, const QUrl &sourceUrl, int startLine) override;
    void ExecuteJavaScriptForResult(const QString &script, std::function<void(const QVariant &)> done) override;
    /// The same, waiting for a promise the script returns to settle.
    void EvaluateAwaitingPromise(const QString &script, std::function<void(const QVariant &)> done);
    void StopLoad() override;
    void ReloadIgnoreCache() override;
    void CloseBrowser(bool force) override;
    void NotifyMoveOrResizeStarted() override {}
    void UpdatePreferences(const BrowserNetwork &network) override;
    QWidget *View() const override;
    bool HasBrowser() const override { return m_created && !m_closing; }
    qint64 RenderProcessPid() const override;

    /// The browser process, 0 when none runs.
    qint64 BrowserPid() const;
    /// The last problem reported (empty when none).
    QString LastProblem() const { return m_lastProblem; }
    QString StartFailure() const override { return m_startFailure; }

    // From the view.
    void ViewResized(QSize size);
    void ViewShown(bool shown);
    void SendInput(const QByteArray &method, const QByteArray &params);

protected:
    void ApplyZoom() override;

private:
    void startBrowser(const QUrl &firstUrl);
    void onEvent(const QByteArray &method, const QByteArray &sessionId, const rapidjson::Value &params);
    void onPageEvent(const QByteArray &method, const rapidjson::Value &params);
    void attachPage(const QString &targetId, const QUrl &firstUrl);
    void installDocumentStart();
    void preparePage(const QUrl &firstUrl);
    void endStarting(); // the page answers, or its start failed: a reload may start it again
    void pageGone(bool abnormal, int exitCode, const QString &why);
    void evaluate(const QString &script, bool awaitPromise, std::function<void(const QVariant &)> done);
    void applyMetrics();
    void startScreencast();
    void applyNetworkToPage();
    void restartBrowser(const QUrl &url);
    bool canStartRenderers() const;
    void problem(const QString &text);
    void startFailed(const QString &text); // before the first page answered: the browser cannot be used
    QSize viewSize() const;

    QPointer<QWidget> m_host;
    QPointer<ScreencastView> m_view;
    Options m_options;
    QUrl m_defaultUrl;
    QString m_documentStart;
    QByteArray m_documentStartId; // the browser's identifier of the script added for it
    QUrl m_url; // the main frame's document
    std::unique_ptr<DevToolsPipe> m_pipe;
    QByteArray m_session;
    QString m_targetId;
    QString m_title;
    QString m_userAgent;
    BrowserNetwork m_network;
    QStringList m_startedSwitches;
    QHash<QString, int> m_authTries;
    QHash<qint64, QByteArray> m_zygotes; // the processes it forks renderers from: their command lines
    bool m_launchFailed = false; // the browser reported it could not start a renderer
    bool m_rendererGone = false; // the page's renderer was reported ended (once per renderer)
    QTimer *m_startTimer = nullptr;
    bool m_created = false;  // CreateBrowser ran
    bool m_ready = false;    // the page answered once: Initialized
    bool m_starting = false; // a browser is being started or its page attached
    bool m_openingPage = false; // a new page asked for, the browser's answer naming it outstanding
    QStringList m_pagesWhileOpening; // pages the browser announced meanwhile: all but the one named are closed
    bool m_closing = false;
    bool m_loadFailed = false;
    bool m_loading = false; // the main frame's load was seen starting
    bool m_screencasting = false;
    QString m_lastProblem;
    QString m_startFailure;
    QString m_startingProblem; // a protocol problem while the browser was starting
};
