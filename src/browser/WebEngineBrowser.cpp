#include "WebEngineBrowser.h"

#include "ConsoleLog.h"
#include "ConsolePage.h"
#include "ProxySettings.h"
#include "RequestHeaderInterceptor.h"
#include "JsLiteral.h"
#include "TCEFConfig.h"

#include <QAuthenticator>
#include <QWebEngineLoadingInfo>
#include <QNetworkProxyFactory>

#include <QLayout>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

BrowserRuntime::WindowDisposition dispositionOf(QWebEngineNewWindowRequest::DestinationType type)
{
    switch (type) {
    case QWebEngineNewWindowRequest::InNewTab:
        return BrowserRuntime::WindowDisposition::NewForegroundTab;
    case QWebEngineNewWindowRequest::InNewBackgroundTab:
        return BrowserRuntime::WindowDisposition::NewBackgroundTab;
    case QWebEngineNewWindowRequest::InNewDialog:
        return BrowserRuntime::WindowDisposition::NewPopup;
    case QWebEngineNewWindowRequest::InNewWindow:
        return BrowserRuntime::WindowDisposition::NewWindow;
    }
    return BrowserRuntime::WindowDisposition::NewWindow;
}

// Chromium's net errors that come from the proxy (net_error_list.h).
bool isProxyError(int code)
{
    switch (code) {
    case -111: // TUNNEL_CONNECTION_FAILED
    case -115: // PROXY_AUTH_UNSUPPORTED
    case -127: // PROXY_AUTH_REQUESTED
    case -130: // PROXY_CONNECTION_FAILED
    case -323: // UNEXPECTED_PROXY_AUTH
    case -336: // PROXY_HTTP_1_1_REQUIRED
    case -120: // SOCKS_CONNECTION_FAILED
    case -122: // SOCKS_CONNECTION_HOST_UNREACHABLE
        return true;
    default:
        return false;
    }
}

} // namespace

void WebEngineBrowser::InstallDocumentStartScript(QWebEnginePage *page, const QString &source, const QUrl &origin)
{
    static const QString kName = QStringLiteral("dovrelay-document-start");
    QWebEngineScriptCollection &scripts = page->scripts();
    for (const QWebEngineScript &old : scripts.find(kName))
        scripts.remove(old);
    if (source.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(kName);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(OriginGuarded(source, origin));
    scripts.insert(script);
}

void WebEngineBrowser::SetDocumentStartScript(const QString &source)
{
    m_documentStart = source;
    if (m_page)
        InstallDocumentStartScript(m_page, m_documentStart, m_defaultUrl);
}

QWebEngineProfile *WebEngineBrowser::Profile(TCEFConfig &config)
{
    if (auto *profile = qobject_cast<QWebEngineProfile *>(config.ProfileObject()))
        return profile;
    const TCEFConfig::ProfileFolders folders = config.PrepareProfileFolders();
    auto made = std::make_unique<QWebEngineProfile>(QStringLiteral("Dovrelay"));
    QWebEngineProfile *profile = made.get();
    profile->setPersistentStoragePath(folders.storage);
    profile->setCachePath(folders.cache + "/http");
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    config.SetProfileObject(std::move(made));
    return profile;
}

QString WebEngineBrowser::PlainUserAgent(QWebEngineProfile *profile)
{
    QString ua = profile->httpUserAgent();
    // Each "QtWebEngine/<version>" and the space after it.
    const QLatin1StringView product("QtWebEngine/");
    for (qsizetype at = ua.indexOf(product); at >= 0; at = ua.indexOf(product, at)) {
        qsizetype end = at + product.size();
        while (end < ua.size() && ua[end] != u' ')
            ++end;
        if (end == at + product.size()) {
            at = end; // no version: not the product token
            continue;
        }
        ua.remove(at, end - at + (end < ua.size() ? 1 : 0));
    }
    return ua.simplified();
}

void WebEngineBrowser::ApplyProxySettingsAtStart(const ProxySettings &settings)
{
    if (!settings.stored || !settings.problem.isEmpty())
        return;
    // Chromium's own switches: Qt WebEngine takes them over Qt's application proxy, and they carry
    // what Qt's proxy cannot (SOCKS4, bypass list, PAC, automatic detection).
    QStringList flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(u' ', Qt::SkipEmptyParts);
    flags << settings.ChromiumSwitches();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(u' ').toLocal8Bit());
    if (settings.mode == ProxySettings::Mode::System)
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    RequestHeaderInterceptor::instance().set(settings.headerName, settings.headerValue);
}

bool WebEngineBrowser::AnswerProxyAuthentication(const QString &proxyHost, QAuthenticator *authenticator)
{
    const ProxySettings &settings = ProxySettingsInEffect();
    if (settings.user.isEmpty() && settings.password.isEmpty()) {
        AppendConsoleLog(QStringLiteral("The proxy %1 asks for a user name and password; the network settings "
                                        "hold none.")
                             .arg(proxyHost),
                         QStringLiteral("Proxy"));
        return false;
    }
    authenticator->setUser(settings.user);
    authenticator->setPassword(settings.password);
    return true;
}

WebEngineBrowser::WebEngineBrowser(QWidget *host, QString userAgent, QObject *parent)
    : BrowserRuntime(parent), m_host(host), m_userAgent(std::move(userAgent))
{
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The view and its page go with us (we are only deleted from the event loop, never under a
    // page signal); what they emit while going reaches nobody.
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    if (!m_view)
        delete m_page.data();
    delete m_view.data();
    delete m_closingView.data();
    delete m_closingPage.data();
}

void WebEngineBrowser::CreateBrowser()
{
    if (m_page || m_closing || !GlobalCEFApp)
        return;
    QWebEngineProfile *profile = Profile(*GlobalCEFApp);
    profile->setHttpUserAgent(m_userAgent.isEmpty() ? PlainUserAgent(profile) : m_userAgent);
    // Downloads never start; several browsers over a run each cancel them, which is harmless.
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *download) {
                const QUrl source = download->url();
                download->cancel();
                emit BeforeDownload(source);
            });

    profile->setUrlRequestInterceptor(&RequestHeaderInterceptor::instance());
    if (m_host) {
        m_view = new QWebEngineView(m_host);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        m_page = new ConsolePage(profile, m_view);
        m_view->setPage(m_page);
        if (m_host->layout())
            m_host->layout()->addWidget(m_view);
    } else {
        m_page = new ConsolePage(profile, this);
    }

    connect(m_page, &ConsolePage::consoleLine, this, &BrowserRuntime::ConsoleMessage);
    connect(m_page, &ConsolePage::dialogAnswered, this, &BrowserRuntime::DialogAnswered);
    connect(m_page, &QWebEnginePage::titleChanged, this, &BrowserRuntime::TitleChange);
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &, QAuthenticator *authenticator, const QString &proxyHost) {
                // Left empty, the request is cancelled.
                if (AnswerProxyAuthentication(proxyHost, authenticator))
                    m_proxyAnswered = proxyHost;
            });
    // Qt WebEngine asks once: a load that fails after the credentials were given was refused them
    // (Chromium gives up with "too many retries" or the proxy's 407).
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        const bool proxyError = (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                                 info.errorCode() == 407) ||
                                (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain &&
                                 isProxyError(info.errorCode()));
        const bool failed = info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
        if (failed && (proxyError || !m_proxyAnswered.isEmpty())) {
            const ProxySettings &proxy = ProxySettingsInEffect();
            const QString server = proxy.mode == ProxySettings::Mode::Fixed ? proxy.ServerUrl() : QStringLiteral("in use");
            AppendConsoleLog(!m_proxyAnswered.isEmpty()
                                 ? QStringLiteral("The proxy %1 refused the user name and password of the network "
                                                  "settings (%2) loading %3.")
                                       .arg(m_proxyAnswered, info.errorString(), info.url().toString())
                                 : QStringLiteral("The page %1 cannot be loaded through the proxy %2 (%3).")
                                       .arg(info.url().toString(), server, info.errorString()),
                             QStringLiteral("Proxy"));
        }
        m_proxyAnswered.clear();
    });
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        if (!m_page)
            return;
        // A page with no view counts as hidden: the web client would stop its animation frames
        // and Chromium would slow its timers. Told before its contents exist, the page forgets it.
        if (!m_view)
            m_page->setVisible(true);
        emit MainFrameLoadStarted(m_page->requestedUrl());
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        ApplyZoom(); // Chromium may drop the factor with a new document
        emit LoadFinished(ok);
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                emit RenderProcessEnded(status != QWebEnginePage::NormalTerminationStatus, exitCode);
            });
    connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        // Not opened in here: createWindow refuses it once this returns.
        emit BeforePopup(request.requestedUrl(), dispositionOf(request.destination()));
    });
    ApplyZoom();
    InstallDocumentStartScript(m_page, m_documentStart, m_defaultUrl);
    m_page->setUrl(m_defaultUrl);
    QTimer::singleShot(0, this, [this] {
        if (m_page)
            emit AfterCreated();
    });
}

bool WebEngineBrowser::Initialized() const
{
    return m_page != nullptr && !m_closing;
}

void WebEngineBrowser::ExecuteJavaScript(const QString &script, const QUrl &, int)
{
    // Qt WebEngine takes no source address or first line; the script runs in the main world.
    if (m_page)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

void WebEngineBrowser::ExecuteJavaScriptForResult(const QString &script,
                                                  std::function<void(const QVariant &)> done)
{
    if (!m_page) {
        if (done)
            done(QVariant());
        return;
    }
    // Qt answers pending callbacks with an empty value when the page goes away first.
    m_page->runJavaScript(script, QWebEngineScript::MainWorld,
                          [done = std::move(done)](const QVariant &value) {
                              if (done)
                                  done(value);
                          });
}

void WebEngineBrowser::StopLoad()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void WebEngineBrowser::ReloadIgnoreCache()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void WebEngineBrowser::CloseBrowser(bool)
{
    if (m_closing)
        return;
    m_closing = true;
    if (m_page) {
        m_page->triggerAction(QWebEnginePage::Stop);
        disconnect(m_page, nullptr, this, nullptr);
    }
    if (m_view) {
        m_view->hide();
        m_view->deleteLater(); // its page goes with it, once no frame of ours is on the stack
        m_closingView = m_view;
        m_view = nullptr;
    } else if (m_page) {
        m_page->deleteLater();
        m_closingPage = m_page;
    }
    m_page = nullptr;
    ReportClosedLater();
}

void WebEngineBrowser::UpdatePreferences(const BrowserNetwork &network)
{
    RequestHeaderInterceptor::instance().set(network.headerName, network.headerValue);
}

QWidget *WebEngineBrowser::View() const
{
    return m_view;
}

bool WebEngineBrowser::HasBrowser() const
{
    return !m_page.isNull();
}

qint64 WebEngineBrowser::RenderProcessPid() const
{
    return m_page ? m_page->renderProcessPid() : 0;
}

ConsolePage *WebEngineBrowser::Page() const
{
    return m_page;
}

void WebEngineBrowser::ApplyZoom()
{
    if (m_page)
        m_page->setZoomFactor(ZoomFactor());
}
