#include "ChromiumBrowser.h"

#include "BridgeScripts.h"
#include "ConsoleLog.h"
#include "DevToolsPipe.h"
#include "ScreencastView.h"

#include <QDir>
#include <QLayout>
#include <QTimer>

namespace {

constexpr int kCloseGraceMs = 3000;
constexpr const char *kWorld = "dovrelay";
constexpr const char *kTitleBinding = "__dovrelayTitle";

// Browsers of this process still running, by profile: one profile serves one browser at a time.
QList<QPointer<DevToolsPipe>> &livePipes()
{
    static QList<QPointer<DevToolsPipe>> pipes;
    return pipes;
}

QString firstLine(const QString &text)
{
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    return nl < 0 ? text : text.left(nl);
}

// A console argument as the browser prints it: strings bare, other values by their description.
QString consoleArgument(const rapidjson::Value &arg)
{
    if (!arg.IsObject())
        return {};
    const QString type = JsonText(arg, "type");
    const auto value = arg.FindMember("value");
    if (value != arg.MemberEnd()) {
        const rapidjson::Value &v = value->value;
        if (v.IsString())
            return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
        if (v.IsBool())
            return v.GetBool() ? QStringLiteral("true") : QStringLiteral("false");
        if (v.IsInt64())
            return QString::number(v.GetInt64());
        if (v.IsNumber())
            return QString::number(v.GetDouble(), 'g', 17);
        if (v.IsNull())
            return QStringLiteral("null");
    }
    if (type == u"undefined")
        return QStringLiteral("undefined");
    const QString unserializable = JsonText(arg, "unserializableValue");
    if (!unserializable.isEmpty())
        return unserializable;
    return JsonText(arg, "description");
}

} // namespace

ChromiumBrowser::ChromiumBrowser(QWidget *host, Options options, QObject *parent)
    : BrowserRuntime(parent), m_host(host), m_options(std::move(options)), m_network(m_options.network)
{
}

ChromiumBrowser::~ChromiumBrowser()
{
    if (m_pipe)
        disconnect(m_pipe.get(), nullptr, this, nullptr);
    const bool ran = bool(m_pipe);
    m_pipe.reset(); // ends the browser's process group (after its close, when one was asked)
    if (ran)
        ChromiumLaunch::RemoveLeftSingletonFolder(m_options.profileDir);
    delete m_view.data();
}

void ChromiumBrowser::problem(const QString &text)
{
    m_lastProblem = text;
    AppendConsoleLog(text, QStringLiteral("ERROR ChromiumBrowser"));
    emit ProblemReported(text);
}

void ChromiumBrowser::startFailed(const QString &text)
{
    problem(text);
    // Only a browser that never answered: one that ran and ended comes back with the next reload.
    if (m_ready || !m_startFailure.isEmpty())
        return;
    m_startFailure = text;
    emit StartFailedForGood(text);
}

void ChromiumBrowser::CreateBrowser()
{
    if (m_created || m_closing)
        return;
    m_created = true;
    // The page lives in the browser's process; the view is only a picture of it, which a run with no
    // screen does without.
    if (m_host) {
        m_view = new ScreencastView(this, m_host);
        connect(m_view, &ScreencastView::Input, this, &ChromiumBrowser::SendInput);
        connect(m_view, &ScreencastView::Resized, this, &ChromiumBrowser::ViewResized);
        connect(m_view, &ScreencastView::Shown, this, &ChromiumBrowser::ViewShown);
        if (m_host->layout())
            m_host->layout()->addWidget(m_view);
    }
    startBrowser(m_defaultUrl);
}

void ChromiumBrowser::startBrowser(const QUrl &firstUrl)
{
    if (m_closing || m_starting)
        return;
    QString error;
    QString note;
    const QString program = ChromiumLaunch::ProgramFor(m_options, &error, &note);
    if (!note.isEmpty())
        AppendConsoleLog(note, QStringLiteral("ChromiumBrowser"));
    if (program.isEmpty()) {
        startFailed(error);
        return;
    }
    // A browser of ours still closing on this profile would take the new one's place: end it first.
    for (const QPointer<DevToolsPipe> &old : std::exchange(livePipes(), {})) {
        if (old && old->Running())
            old->Kill();
    }
    QDir().mkpath(m_options.profileDir);
    ChromiumLaunch::RemoveLeftSingletonFolder(m_options.profileDir);
    m_startedSwitches = m_network.switches;
    m_session.clear();
    m_targetId.clear();
    m_openingPage = false;
    m_pagesWhileOpening.clear();
    m_title.clear();
    m_authTries.clear();
    m_zygotes.clear();
    m_launchFailed = false;
    m_rendererGone = false;
    m_loading = false;
    m_screencasting = false;

    if (m_pipe) {
        disconnect(m_pipe.get(), nullptr, this, nullptr);
        m_pipe.release()->deleteLater();
    }
    m_pipe = std::make_unique<DevToolsPipe>();
    DevToolsPipe *pipe = m_pipe.get();
    pipe->onEvent = [this](const QByteArray &method, const QByteArray &session, const rapidjson::Value &params) {
        onEvent(method, session, params);
    };
    m_startingProblem.clear();
    connect(pipe, &DevToolsPipe::ProtocolProblem, this, [this](const QString &text) {
        if (m_starting)
            m_startingProblem = text;
        problem(text);
    });
    connect(pipe, &DevToolsPipe::Ended, this, [this, pipe, program](int exitCode, bool expected) {
        if (m_pipe.get() != pipe)
            return;
        if (m_startTimer)
            m_startTimer->stop();
        const bool wasStarting = m_starting;
        m_starting = false;
        m_session.clear();
        m_screencasting = false;
        m_pipe.release()->deleteLater(); // not under its own signal
        if (expected || m_closing)
            return;
        const QString tail = firstLine(pipe->OutputTail().section(QLatin1Char('\n'), -1));
        if (!m_ready || wasStarting) {
            startFailed(
                QStringLiteral("The browser %1 ended (exit code %2) before its page answered on the DevTools "
                               "pipe%3")
                    .arg(program)
                    .arg(exitCode)
                    .arg(tail.isEmpty() ? QString() : QStringLiteral(": ") + tail));
            if (!m_ready)
                return;
        } else {
            problem(QStringLiteral("The browser ended (exit code %1); the page starts again with the next reload")
                        .arg(exitCode));
        }
        pageGone(true, exitCode, QStringLiteral("browser ended"));
    });
    if (!pipe->Start(program, ChromiumLaunch::Arguments(m_options, m_startedSwitches, ChromiumLaunch::IsHeadlessShell(program)), &error)) {
        m_pipe.reset();
        startFailed(QStringLiteral("The browser %1 cannot be started: %2").arg(program, error));
        return;
    }
    livePipes().append(pipe);
    m_starting = true;
    AppendConsoleLog(QStringLiteral("Browser started: %1 (pid %2), profile %3")
                         .arg(program)
                         .arg(pipe->Pid())
                         .arg(m_options.profileDir),
                     QStringLiteral("ChromiumBrowser"));

    if (!m_startTimer) {
        m_startTimer = new QTimer(this);
        m_startTimer->setSingleShot(true);
        connect(m_startTimer, &QTimer::timeout, this, [this, program] {
            if (!m_starting || !m_pipe)
                return;
            startFailed(
                QStringLiteral("The browser %1 did not answer on its DevTools pipe within %2 s; it was "
                               "ended%3")
                    .arg(program)
                    .arg(m_options.startAnswerMs / 1000.0)
                    .arg(m_startingProblem.isEmpty()
                             ? QString()
                             : QStringLiteral(" (before: ") + m_startingProblem + u')'));
            m_starting = false;
            disconnect(m_pipe.get(), nullptr, this, nullptr);
            m_pipe->Kill();
            m_pipe.reset();
            if (m_ready)
                pageGone(true, -1, QStringLiteral("no answer"));
        });
    }
    m_startTimer->start(m_options.startAnswerMs);

    pipe->Send("Browser.getVersion", "{}", {}, [this, pipe, firstUrl](const rapidjson::Value *result, const QString &) {
        if (!result || m_pipe.get() != pipe)
            return;
        m_userAgent = m_options.userAgent;
        if (m_userAgent.isEmpty()) {
            m_userAgent = JsonText(*result, "userAgent");
            m_userAgent.replace(QStringLiteral("HeadlessChrome/"), QStringLiteral("Chrome/"));
        }
        pipe->Send("Target.getTargets", "{}", {}, [this, pipe, firstUrl](const rapidjson::Value *result, const QString &) {
            if (!result || m_pipe.get() != pipe)
                return;
            QString target;
            const auto infos = result->FindMember("targetInfos");
            if (infos != result->MemberEnd() && infos->value.IsArray()) {
                for (const auto &info : infos->value.GetArray()) {
                    if (JsonText(info, "type") == u"page") {
                        target = JsonText(info, "targetId");
                        break;
                    }
                }
            }
            if (!target.isEmpty()) {
                attachPage(target, firstUrl);
                return;
            }
            pipe->Send("Target.createTarget", DevToolsParams().str("url", QStringLiteral("about:blank")).text(), {},
                       [this, pipe, firstUrl](const rapidjson::Value *result, const QString &) {
                           if (result && m_pipe.get() == pipe)
                               attachPage(JsonText(*result, "targetId"), firstUrl);
                       });
        });
    });
}

void ChromiumBrowser::attachPage(const QString &targetId, const QUrl &firstUrl)
{
    DevToolsPipe *pipe = m_pipe.get();
    m_targetId = targetId;
    // New windows of the page show up as targets: they are closed as soon as they appear.
    pipe->Send("Target.setDiscoverTargets", DevToolsParams().boolean("discover", true).text());
    pipe->Send("Target.attachToTarget", DevToolsParams().str("targetId", targetId).boolean("flatten", true).text(), {},
               [this, pipe, firstUrl](const rapidjson::Value *result, const QString &error) {
                   if (m_pipe.get() != pipe)
                       return;
                   if (!result) {
                       m_targetId.clear();
                       endStarting();
                       startFailed(QStringLiteral("The browser's page cannot be attached: ") + error);
                       return;
                   }
                   m_session = JsonText(*result, "sessionId").toUtf8();
                   preparePage(firstUrl);
               });
}

void ChromiumBrowser::SetDocumentStartScript(const QString &source)
{
    m_documentStart = source;
    if (m_pipe && !m_session.isEmpty())
        installDocumentStart();
}

void ChromiumBrowser::installDocumentStart()
{
    DevToolsPipe *pipe = m_pipe.get();
    if (!m_documentStartId.isEmpty())
        pipe->Send("Page.removeScriptToEvaluateOnNewDocument",
                   DevToolsParams().str("identifier", m_documentStartId).text(), m_session);
    m_documentStartId.clear();
    if (m_documentStart.isEmpty())
        return;
    pipe->Send("Page.addScriptToEvaluateOnNewDocument",
               DevToolsParams().str("source", BrowserRuntime::OriginGuarded(m_documentStart, m_defaultUrl)).text(),
               m_session, [this, pipe](const rapidjson::Value *result, const QString &) {
                   if (m_pipe.get() == pipe && result)
                       m_documentStartId = JsonText(*result, "identifier").toUtf8();
               });
}

void ChromiumBrowser::preparePage(const QUrl &firstUrl)
{
    DevToolsPipe *pipe = m_pipe.get();
    pipe->Send("Page.enable", "{}", m_session);
    pipe->Send("Runtime.enable", "{}", m_session);
    // The browser reports no title changes of its own: a watcher in a world of ours, which the page
    // cannot see, hands each one over through a binding, in order.
    pipe->Send("Runtime.addBinding",
               DevToolsParams().str("name", QByteArray(kTitleBinding)).str("executionContextName", QByteArray(kWorld)).text(),
               m_session);
    pipe->Send("Page.addScriptToEvaluateOnNewDocument",
               DevToolsParams().str("source", BridgeScripts::Template("TitleWatcher")).str("worldName", QByteArray(kWorld)).text(),
               m_session);
    m_documentStartId.clear(); // a new page: nothing of the old one is installed
    installDocumentStart();
    if (!m_userAgent.isEmpty())
        pipe->Send("Emulation.setUserAgentOverride", DevToolsParams().str("userAgent", m_userAgent).text(), m_session);
    applyMetrics();
    applyNetworkToPage();
    if (m_view && m_view->isVisible())
        startScreencast();
    // Once the page takes commands it counts as created; the document follows.
    pipe->Send("Runtime.evaluate", DevToolsParams().str("expression", QStringLiteral("1")).text(), m_session,
               [this, pipe, firstUrl](const rapidjson::Value *result, const QString &error) {
                   if (m_pipe.get() != pipe)
                       return;
                   if (!result) {
                       endStarting();
                       startFailed(QStringLiteral("The browser's page does not run scripts: ") + error);
                       return;
                   }
                   endStarting();
                   // A renderer runs now, so its zygotes do: a reload later checks they still do.
                   m_zygotes = ChromiumLaunch::Zygotes(pipe->Pid());
                   const bool first = !m_ready;
                   m_ready = true;
                   m_loadFailed = false;
                   pipe->Send("Page.navigate", DevToolsParams().str("url", firstUrl.toString()).text(), m_session,
                              [this, pipe](const rapidjson::Value *result, const QString &) {
                                  if (m_pipe.get() == pipe && result && !JsonText(*result, "errorText").isEmpty())
                                      m_loadFailed = true;
                              });
                   if (first)
                       emit AfterCreated();
               });
}

void ChromiumBrowser::endStarting()
{
    if (m_startTimer)
        m_startTimer->stop();
    m_starting = false;
}

bool ChromiumBrowser::Initialized() const
{
    return m_ready && !m_closing;
}

void ChromiumBrowser::onEvent(const QByteArray &method, const QByteArray &sessionId, const rapidjson::Value &params)
{
    static const bool trace = qEnvironmentVariableIsSet("DOVRELAY_DEVTOOLS_TRACE");
    if (trace)
        qWarning("devtools event %s%s", method.constData(), sessionId.isEmpty() ? "" : " (page)");
    if (m_closing)
        return;
    if (!sessionId.isEmpty()) {
        if (sessionId == m_session)
            onPageEvent(method, params);
        return;
    }
    if (method == "Target.targetCreated") {
        const auto info = params.FindMember("targetInfo");
        if (info == params.MemberEnd())
            return;
        const QString id = JsonText(info->value, "targetId");
        if (JsonText(info->value, "type") != u"page" || id == m_targetId || !m_pipe)
            return;
        // The browser announces a page it opens for us before its answer names it.
        if (m_openingPage)
            m_pagesWhileOpening.append(id);
        else if (!m_targetId.isEmpty())
            m_pipe->Send("Target.closeTarget", DevToolsParams().str("targetId", id).text());
    } else if (method == "Target.targetCrashed") {
        if (JsonText(params, "targetId") != m_targetId)
            return;
        const auto code = params.FindMember("errorCode");
        const QString status = JsonText(params, "status");
        if (status == u"failed to launch")
            m_launchFailed = true;
        AppendConsoleLog(QStringLiteral("The page's renderer ended: ") + status, QStringLiteral("ChromiumBrowser"));
        pageGone(true, code != params.MemberEnd() && code->value.IsInt() ? code->value.GetInt() : -1, status);
    } else if (method == "Target.detachedFromTarget") {
        if (JsonText(params, "sessionId").toUtf8() != m_session || m_session.isEmpty())
            return;
        // The page itself went (it closed its window): a reload brings a new one.
        m_session.clear();
        m_targetId.clear();
        m_screencasting = false;
        pageGone(true, 0, QStringLiteral("page closed"));
    }
}

void ChromiumBrowser::onPageEvent(const QByteArray &method, const rapidjson::Value &params)
{
    if (method == "Runtime.bindingCalled") {
        if (JsonText(params, "name") != QLatin1String(kTitleBinding))
            return;
        const QString title = JsonText(params, "payload");
        if (title != m_title) {
            m_title = title;
            emit TitleChange(title);
        }
    } else if (method == "Runtime.consoleAPICalled") {
        const auto args = params.FindMember("args");
        if (args == params.MemberEnd() || !args->value.IsArray() || args->value.Empty())
            return;
        QStringList parts;
        for (const auto &arg : args->value.GetArray())
            parts << consoleArgument(arg);
        emit ConsoleMessage(parts.join(QLatin1Char(' ')));
    } else if (method == "Runtime.exceptionThrown") {
        const auto details = params.FindMember("exceptionDetails");
        if (details == params.MemberEnd())
            return;
        const QString text = JsonText(details->value, "text");
        const auto exception = details->value.FindMember("exception");
        const QString description =
            exception != details->value.MemberEnd() ? firstLine(JsonText(exception->value, "description")) : QString();
        emit ConsoleMessage(description.isEmpty() ? text : text + QLatin1Char(' ') + description);
    } else if (method == "Page.frameStartedLoading") {
        if (JsonText(params, "frameId") == m_targetId) {
            m_loadFailed = false;
            m_loading = true;
            m_rendererGone = false; // a document loads: a later end is a new one
            m_title.clear(); // a new document starts without a title
            emit MainFrameLoadStarted(m_url);
        }
    } else if (method == "Page.frameNavigated") {
        const auto frame = params.FindMember("frame");
        if (frame != params.MemberEnd() && !frame->value.HasMember("parentId"))
            m_url = QUrl(JsonText(frame->value, "url"));
    } else if (method == "Page.frameStoppedLoading") {
        // Only a load seen starting: a new browser's blank first page may report its end after we attach.
        if (JsonText(params, "frameId") == m_targetId && std::exchange(m_loading, false))
            emit LoadFinished(!m_loadFailed);
    } else if (method == "Page.screencastFrame") {
        const auto id = params.FindMember("sessionId");
        if (id != params.MemberEnd() && id->value.IsInt() && m_pipe)
            m_pipe->Send("Page.screencastFrameAck", DevToolsParams().integer("sessionId", id->value.GetInt()).text(),
                         m_session);
        if (m_view) {
            const QByteArray data = QByteArray::fromBase64(JsonText(params, "data").toLatin1());
            m_view->SetFrame(QImage::fromData(data, "JPEG"));
        }
    } else if (method == "Page.javascriptDialogOpening") {
        // As the embedded page answers them: alert accepted, confirm and leave-page true, prompt cancelled.
        const QString type = JsonText(params, "type");
        DialogKind kind = DialogKind::Alert;
        if (type == u"confirm")
            kind = DialogKind::Confirm;
        else if (type == u"prompt")
            kind = DialogKind::Prompt;
        else if (type == u"beforeunload")
            kind = DialogKind::LeavePage;
        if (m_pipe)
            m_pipe->Send("Page.handleJavaScriptDialog",
                         DevToolsParams().boolean("accept", DialogAccepted(kind)).text(), m_session);
        emit DialogAnswered(kind, JsonText(params, "message"));
    } else if (method == "Page.windowOpen") {
        const auto features = params.FindMember("windowFeatures");
        const bool popup = features != params.MemberEnd() && features->value.IsArray() && !features->value.Empty();
        emit BeforePopup(QUrl(JsonText(params, "url")),
                         popup ? WindowDisposition::NewPopup : WindowDisposition::NewForegroundTab);
    } else if (method == "Inspector.targetCrashed") {
        // Reported through Target.targetCrashed with its status; this one only when that is missing.
    } else if (method == "Inspector.detached") {
        // A renderer whose zygote went too ends without a crash report: only this says it is gone.
        if (JsonText(params, "reason") == u"Render process gone." && !m_rendererGone) {
            AppendConsoleLog(QStringLiteral("The page's renderer is gone"), QStringLiteral("ChromiumBrowser"));
            pageGone(true, -1, QStringLiteral("render process gone"));
        }
    } else if (method == "Fetch.requestPaused") {
        if (m_pipe)
            m_pipe->Send("Fetch.continueRequest", DevToolsParams().str("requestId", JsonText(params, "requestId")).text(),
                         m_session);
    } else if (method == "Fetch.authRequired") {
        const QString request = JsonText(params, "requestId");
        const auto challenge = params.FindMember("authChallenge");
        const bool proxy =
            challenge != params.MemberEnd() && JsonText(challenge->value, "source") == u"Proxy";
        DevToolsParams answer;
        answer.str("requestId", request);
        // The proxy login once per request: a wrong one is not offered again and again.
        if (proxy && !m_network.proxyUsername.isEmpty() && m_authTries.value(request) == 0) {
            m_authTries[request] = 1;
            answer.raw("authChallengeResponse", DevToolsParams()
                                                    .str("response", QByteArray("ProvideCredentials"))
                                                    .str("username", m_network.proxyUsername)
                                                    .str("password", m_network.proxyPassword)
                                                    .text());
        } else {
            answer.raw("authChallengeResponse", DevToolsParams().str("response", QByteArray("CancelAuth")).text());
        }
        if (m_pipe)
            m_pipe->Send("Fetch.continueWithAuth", answer.text(), m_session);
    }
}

void ChromiumBrowser::pageGone(bool abnormal, int exitCode, const QString &)
{
    m_rendererGone = true;
    m_screencasting = false;
    emit RenderProcessEnded(abnormal, exitCode);
}

void ChromiumBrowser::evaluate(const QString &script, bool awaitPromise, std::function<void(const QVariant &)> done)
{
    if (!m_pipe || m_session.isEmpty()) {
        if (done)
            QTimer::singleShot(0, this, [done] { done(QVariant()); });
        return;
    }
    DevToolsParams params;
    params.str("expression", script);
    if (!done) {
        m_pipe->Send("Runtime.evaluate", params.text(), m_session);
        return;
    }
    params.boolean("returnByValue", true).boolean("awaitPromise", awaitPromise);
    m_pipe->Send("Runtime.evaluate", params.text(), m_session,
                 [done = std::move(done)](const rapidjson::Value *result, const QString &) {
                     // A script that threw, or a page that went first, hands on an empty value.
                     if (!result || result->HasMember("exceptionDetails")) {
                         done(QVariant());
                         return;
                     }
                     const auto remote = result->FindMember("result");
                     if (remote == result->MemberEnd() || !remote->value.IsObject()) {
                         done(QVariant());
                         return;
                     }
                     const auto value = remote->value.FindMember("value");
                     done(value != remote->value.MemberEnd() ? JsonToVariant(value->value) : QVariant());
                 });
}

void ChromiumBrowser::ExecuteJavaScript(const QString &script, const QUrl &, int)
{
    evaluate(script, false, {});
}

void ChromiumBrowser::ExecuteJavaScriptForResult(const QString &script, std::function<void(const QVariant &)> done)
{
    evaluate(script, false, std::move(done));
}

void ChromiumBrowser::EvaluateAwaitingPromise(const QString &script, std::function<void(const QVariant &)> done)
{
    evaluate(script, true, std::move(done));
}

void ChromiumBrowser::StopLoad()
{
    if (m_pipe && !m_session.isEmpty())
        m_pipe->Send("Page.stopLoading", "{}", m_session);
}

void ChromiumBrowser::ReloadIgnoreCache()
{
    if (m_closing || !m_created || m_starting)
        return;
    const QUrl url = m_url.isValid() && !m_url.isEmpty() && m_url.scheme() != u"about" ? m_url : m_defaultUrl;
    if (m_pipe && m_pipe->Running() && !canStartRenderers()) {
        // Chromium does not bring back the zygote it forks renderers from: every reload would fail
        // to launch one. A new browser on the same profile brings the page back.
        AppendConsoleLog(QStringLiteral("The browser can no longer start a renderer for its page (%1); it starts "
                                        "again")
                             .arg(m_launchFailed ? QStringLiteral("it failed to launch one")
                                                 : QStringLiteral("its zygote ended")),
                         QStringLiteral("ChromiumBrowser"));
        restartBrowser(url);
        return;
    }
    if (m_pipe && m_pipe->Running() && !m_session.isEmpty()) {
        m_pipe->Send("Page.reload", DevToolsParams().boolean("ignoreCache", true).text(), m_session);
        return;
    }
    if (m_pipe && m_pipe->Running()) {
        // The browser runs but its page went: a new page in it.
        m_starting = true;
        m_openingPage = true;
        if (m_startTimer)
            m_startTimer->start(m_options.startAnswerMs);
        DevToolsPipe *pipe = m_pipe.get();
        pipe->Send("Target.createTarget", DevToolsParams().str("url", QStringLiteral("about:blank")).text(), {},
                   [this, pipe, url](const rapidjson::Value *result, const QString &error) {
                       if (m_pipe.get() != pipe)
                           return;
                       m_openingPage = false;
                       const QString target = result ? JsonText(*result, "targetId") : QString();
                       for (const QString &other : std::exchange(m_pagesWhileOpening, {})) {
                           if (other != target)
                               pipe->Send("Target.closeTarget", DevToolsParams().str("targetId", other).text());
                       }
                       if (!result) {
                           endStarting();
                           problem(QStringLiteral("The browser cannot open a new page: ") + error);
                           return;
                       }
                       attachPage(target, url);
                   });
        return;
    }
    AppendConsoleLog(QStringLiteral("Starting the browser again for ") + url.toString(),
                     QStringLiteral("ChromiumBrowser"));
    startBrowser(url);
}

void ChromiumBrowser::CloseBrowser(bool)
{
    if (m_closing)
        return;
    m_closing = true;
    if (m_startTimer)
        m_startTimer->stop();
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    if (m_pipe)
        m_pipe->Stop(kCloseGraceMs); // its profile is written out; the group ends with it at the latest
    ReportClosedLater();
}

void ChromiumBrowser::ApplyZoom()
{
    applyMetrics();
}

void ChromiumBrowser::UpdatePreferences(const BrowserNetwork &network)
{
    if (network == m_network)
        return;
    const bool switchesChanged = network.switches != m_startedSwitches;
    m_network = network;
    applyNetworkToPage();
    if (!switchesChanged || !m_pipe || !m_pipe->Running() || m_closing)
        return;
    // The proxy is fixed at the browser's start: it closes (its profile written out) and starts again.
    AppendConsoleLog(QStringLiteral("The proxy settings changed; the browser starts again with them"),
                     QStringLiteral("ChromiumBrowser"));
    restartBrowser(m_url.isValid() && !m_url.isEmpty() && m_url.scheme() != u"about" ? m_url : m_defaultUrl);
}

bool ChromiumBrowser::canStartRenderers() const
{
    return !m_launchFailed && ChromiumLaunch::ZygotesIntact(m_zygotes);
}

void ChromiumBrowser::restartBrowser(const QUrl &url)
{
    DevToolsPipe *old = m_pipe.release();
    disconnect(old, nullptr, this, nullptr);
    old->onEvent = nullptr; // nothing of the old browser reaches the page any more
    old->setParent(this);   // ended with us at the latest
    m_session.clear();
    m_starting = true; // a reload meanwhile waits for the new browser
    connect(old, &DevToolsPipe::Ended, this, [this, old, url] {
        old->deleteLater();
        m_starting = false;
        if (!m_closing)
            startBrowser(url);
    });
    old->Stop(kCloseGraceMs);
}

void ChromiumBrowser::applyNetworkToPage()
{
    if (!m_pipe || m_session.isEmpty())
        return;
    // The proxy login is answered on request; requests themselves go on untouched.
    if (!m_network.proxyUsername.isEmpty())
        m_pipe->Send("Fetch.enable",
                     DevToolsParams()
                         .boolean("handleAuthRequests", true)
                         .raw("patterns", "[{\"urlPattern\":\"*\"}]")
                         .text(),
                     m_session);
    else
        m_pipe->Send("Fetch.disable", "{}", m_session);
    if (!m_network.headerName.isEmpty()) {
        m_pipe->Send("Network.enable", "{}", m_session);
        m_pipe->Send("Network.setExtraHTTPHeaders",
                     DevToolsParams()
                         .raw("headers", DevToolsParams().str(m_network.headerName.toUtf8().constData(),
                                                              m_network.headerValue)
                                             .text())
                         .text(),
                     m_session);
    }
}

QWidget *ChromiumBrowser::View() const
{
    return m_view;
}

qint64 ChromiumBrowser::BrowserPid() const
{
    return m_pipe && m_pipe->Running() ? m_pipe->Pid() : 0;
}

qint64 ChromiumBrowser::RenderProcessPid() const
{
    const qint64 browser = BrowserPid();
    return browser > 0 ? ChromiumLaunch::PageRenderer(browser) : 0;
}

QSize ChromiumBrowser::viewSize() const
{
    if (m_view && m_view->width() > 0 && m_view->height() > 0)
        return m_view->size();
    return QSize(1000, 605);
}

void ChromiumBrowser::applyMetrics()
{
    if (!m_pipe || m_session.isEmpty())
        return;
    // The zoom as the browser's own: fewer CSS pixels drawn larger.
    const QSize size = viewSize();
    const qreal zoom = ZoomFactor();
    m_pipe->Send("Emulation.setDeviceMetricsOverride", DevToolsParams()
                                                           .integer("width", qRound(size.width() / zoom))
                                                           .integer("height", qRound(size.height() / zoom))
                                                           .num("deviceScaleFactor", zoom)
                                                           .boolean("mobile", false)
                                                           .text(),
                 m_session);
    if (m_screencasting)
        startScreencast();
}

void ChromiumBrowser::startScreencast()
{
    if (!m_pipe || m_session.isEmpty())
        return;
    const QSize size = viewSize();
    m_screencasting = true;
    m_pipe->Send("Page.startScreencast", DevToolsParams()
                                             .str("format", QByteArray("jpeg"))
                                             .integer("quality", 80)
                                             .integer("maxWidth", size.width())
                                             .integer("maxHeight", size.height())
                                             .text(),
                 m_session);
}

void ChromiumBrowser::ViewResized(QSize)
{
    applyMetrics();
}

void ChromiumBrowser::ViewShown(bool shown)
{
    if (!m_pipe || m_session.isEmpty())
        return;
    if (shown && !m_screencasting) {
        startScreencast();
    } else if (!shown && m_screencasting) {
        m_screencasting = false;
        m_pipe->Send("Page.stopScreencast", "{}", m_session);
    }
}

void ChromiumBrowser::SendInput(const QByteArray &method, const QByteArray &params)
{
    if (m_pipe && !m_session.isEmpty() && !m_closing)
        m_pipe->Send(method, params, m_session);
}
