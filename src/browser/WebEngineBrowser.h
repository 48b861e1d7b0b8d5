#pragma once

#include "BrowserRuntime.h"

#include <QPointer>

class ConsolePage;
class QAuthenticator;
class QWebEnginePage;
class QWebEngineProfile;
struct ProxySettings;
class TCEFConfig;
class QWebEngineView;

/// The embedded browser of the console window over Qt WebEngine: one view with a ConsolePage on the
/// process's persistent profile, placed in the host widget's layout; with no host, the page alone,
/// kept visible to the web client. No context menu, downloads cancelled, new windows refused
/// (reported as BeforePopup).
class WebEngineBrowser : public BrowserRuntime
{
    Q_OBJECT

public:
    /// The one persistent web profile of `config`, made on first use (after the QApplication exists)
    /// and held by it.
    static QWebEngineProfile *Profile(TCEFConfig &config);
    /// The profile's user agent without the Qt WebEngine token: the plain Chrome one.
    static QString PlainUserAgent(QWebEngineProfile *profile);

    /// Hands the network settings to Qt WebEngine; call before the QApplication exists (its proxy
    /// switches are read once, when the engine starts). Unusable or absent settings change nothing.
    static void ApplyProxySettingsAtStart(const ProxySettings &settings);
    /// The answer to a proxy's authentication request: the user name and password in effect. False
    /// (logged, the request then fails) when there are none.
    static bool AnswerProxyAuthentication(const QString &proxyHost, QAuthenticator *authenticator);

    /// `userAgent` for the profile, applied when the browser is created; empty keeps the plain Chrome one.
    explicit WebEngineBrowser(QWidget *host, QString userAgent = {}, QObject *parent = nullptr);
    ~WebEngineBrowser() override;

    void SetDefaultUrl(const QUrl &url) override { m_defaultUrl = url; }
    void SetDocumentStartScript(const QString &source) override;
    /// Installs `source` as the page's document-creation script in the main world, main frame only,
    /// acting only in documents of `origin`'s origin; replaces an earlier one, empty removes it.
    static void InstallDocumentStartScript(QWebEnginePage *page, const QString &source, const QUrl &origin);
    QUrl DefaultUrl() const { return m_defaultUrl; }
    void CreateBrowser() override;
    bool Initialized() const override;
    void ExecuteJavaScript(const QString &script, const QUrl &sourceUrl, int startLine) override;
    void ExecuteJavaScriptForResult(const QString &script,
                                    std::function<void(const QVariant &)> done) override;
    void StopLoad() override;
    void ReloadIgnoreCache() override;
    void CloseBrowser(bool force) override;
    void NotifyMoveOrResizeStarted() override {}
    /// Of the network settings only the custom header can change in a running Qt WebEngine; the
    /// proxy and its credentials go in at the next start.
    void UpdatePreferences(const BrowserNetwork &network) override;
    QWidget *View() const override;
    bool HasBrowser() const override;
    qint64 RenderProcessPid() const override;

    ConsolePage *Page() const;

protected:
    /// The factor goes to the page (and again after each load: Chromium may drop it with a new document).
    void ApplyZoom() override;

private:

    QPointer<QWidget> m_host;
    QPointer<QWebEngineView> m_view;
    QPointer<QWebEngineView> m_closingView; // asked to go, not gone yet
    QPointer<ConsolePage> m_page;
    QPointer<ConsolePage> m_closingPage; // of a page with no view: asked to go, not gone yet
    QUrl m_defaultUrl;
    QString m_userAgent;
    QString m_proxyAnswered; // the proxy given the credentials during the current load
    QString m_documentStart;
    bool m_closing = false;
};
