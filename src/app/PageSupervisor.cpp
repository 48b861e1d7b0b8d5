#include "PageSupervisor.h"

#include "BrowserRuntime.h"
#include "ConsoleLog.h"
#include "ExtraSettings.h"
#include "ProcessMemory.h"
#include "TFrmConsole.h"
#include "RelayCore.h"
#include "VIdever.h"


namespace {

constexpr qint64 kMB = 1024 * 1024;

} // namespace

PageSupervisor::Limits PageSupervisor::FromSettings(const ExtraSettings &settings)
{
    Limits l;
    l.heartbeatMs = settings.supervisorHeartbeatSeconds * 1000;
    l.answerMs = settings.supervisorAnswerSeconds * 1000;
    l.memoryLimitBytes = qint64(settings.supervisorMemoryLimitMB) * kMB;
    l.recoveryMs = settings.supervisorRecoverySeconds * 1000;
    return l;
}

PageSupervisor::PageSupervisor(RelayCore &main, VIdever &bridge, Limits limits)
    : QObject(&main), m_main(main), m_bridge(bridge), m_limits(limits)
{
    m_tick.setInterval(m_limits.heartbeatMs);
    m_answer.setSingleShot(true);
    m_answer.setInterval(m_limits.answerMs);
    m_recovery.setSingleShot(true);
    m_recovery.setInterval(m_limits.recoveryMs);
    m_stepWait.setInterval(200);
    connect(&m_tick, &QTimer::timeout, this, &PageSupervisor::tick);
    connect(&m_answer, &QTimer::timeout, this, &PageSupervisor::answerMissed);
    connect(&m_recovery, &QTimer::timeout, this, &PageSupervisor::recoveryTimedOut);
    connect(&m_stepWait, &QTimer::timeout, this, &PageSupervisor::continueRecovery);
    connect(&m_bridge, &VIdever::OnIsConnected, this, [this](QObject *, bool) { heartbeatAnswered(); });
    connect(&m_bridge, &SenderBridge::OnGetStatus, this, [this](QObject *) { statusChanged(); });
    connect(&m_bridge, &VIdever::OnPageLost, this, [this](QObject *, const QString &why) { pageLost(why); });
    m_tick.start();
}

PageSupervisor::~PageSupervisor() = default;

bool PageSupervisor::online() const
{
    return m_bridge.Status() == TStatusType::Inject_Initialized;
}

void PageSupervisor::log(const QString &text) const
{
    AppendConsoleLog(QStringLiteral("Page supervisor: ") + text, QStringLiteral("PageSupervisor"));
}

void PageSupervisor::watchBrowser()
{
    TFrmConsole *console = m_bridge.Console();
    BrowserRuntime *browser = console ? console->Browser() : nullptr;
    if (browser == m_watched)
        return;
    m_watched = browser;
    if (browser)
        connect(browser, &BrowserRuntime::RenderProcessEnded, this, &PageSupervisor::rendererEnded);
}

std::optional<qint64> PageSupervisor::rendererMemory() const
{
    TFrmConsole *console = m_bridge.Console();
    BrowserRuntime *browser = console ? console->Browser() : nullptr;
    if (!browser)
        return std::nullopt;
    return platform::residentBytes(browser->RenderProcessPid());
}

void PageSupervisor::tick()
{
    watchBrowser();
    if (m_state != State::Watching || m_main.terminated() || !online() || m_main.SendStepRunning())
        return;
    if (const auto rss = rendererMemory()) {
        if (*rss <= m_limits.memoryLimitBytes) {
            m_memoryArmed = true;
        } else if (m_memoryArmed) {
            recover(QStringLiteral("renderer_memory"), QStringLiteral("renderer memory %1 MB is above the limit of %2 MB")
                        .arg(*rss / kMB)
                        .arg(m_limits.memoryLimitBytes / kMB),
                    true);
            return;
        }
    }
    if (m_awaitingAnswer)
        return;
    m_awaitingAnswer = true;
    m_answer.start();
    try {
        m_bridge.CheckIsConnected();
    } catch (const std::exception &) {
        // An unanswered call counts as a miss when the answer time is over.
    }
}

void PageSupervisor::heartbeatAnswered()
{
    if (!m_awaitingAnswer)
        return;
    m_awaitingAnswer = false;
    m_answer.stop();
    m_misses = 0;
}

void PageSupervisor::answerMissed()
{
    if (!m_awaitingAnswer)
        return;
    m_awaitingAnswer = false;
    if (m_state != State::Watching || !online())
        return;
    ++m_misses;
    log(QStringLiteral("the heartbeat was not answered within %1 s (%2 in a row)")
            .arg(m_limits.answerMs / 1000.0)
            .arg(m_misses));
    if (m_misses >= m_limits.missesToRecover)
        recover(QStringLiteral("heartbeat"), QStringLiteral("the heartbeat was not answered %1 times in a row").arg(m_misses), true);
}

void PageSupervisor::rendererEnded(bool, int exitCode)
{
    if (!m_everOnline || m_state == State::Ended || m_main.terminated())
        return;
    if (m_state == State::Recovering)
        return; // the console reloads, one at a time; the recovery's wait goes on
    // The console brings the page back (it alone reloads after a renderer end); this holds sending.
    recover(QStringLiteral("renderer_crash"), QStringLiteral("the page's renderer crashed (exit code %1)").arg(exitCode), false);
}

void PageSupervisor::pageLost(const QString &why)
{
    if (m_state == State::Ended || m_main.terminated())
        return;
    const bool wasRecovering = m_state == State::Recovering;
    m_state = State::Ended;
    m_tick.stop();
    m_recovery.stop();
    m_stepWait.stop();
    log(QStringLiteral("%1; the page cannot come back, the run ends as a lost connection does").arg(why));
    if (wasRecovering)
        emit recoveryEnded(false);
    m_main.EndRunAsLostConnection();
}

void PageSupervisor::statusChanged()
{
    watchBrowser();
    if (!online())
        return;
    m_everOnline = true;
    if (m_state != State::Recovering)
        return;
    m_recovery.stop();
    m_stepWait.stop();
    m_state = State::Watching;
    m_failures = 0;
    m_misses = 0;
    m_awaitingAnswer = false;
    m_answer.stop();
    // A reload that cannot bring memory under the limit is not repeated until memory falls below it.
    if (const auto rss = rendererMemory(); rss && *rss > m_limits.memoryLimitBytes) {
        m_memoryArmed = false;
        log(QStringLiteral("renderer memory is %1 MB right after the session came back, above the limit of %2 MB; "
                           "no further reload for memory until it falls below")
                .arg(*rss / kMB)
                .arg(m_limits.memoryLimitBytes / kMB));
    }
    log(QStringLiteral("the session is back after: %1; sending goes on").arg(m_cause));
    m_tick.start();
    emit recoveryEnded(true);
    m_main.SetSendingPaused(false);
}

void PageSupervisor::recover(const QString &kind, const QString &cause, bool reload)
{
    if (m_state != State::Watching)
        return;
    m_state = State::Recovering;
    m_cause = cause;
    ++m_recoveries;
    ++m_byCause[kind];
    m_awaitingAnswer = false;
    m_answer.stop();
    m_main.SetSendingPaused(true);
    log(QStringLiteral("%1; sending paused, %2 (attempt %3 of %4)")
            .arg(cause, reload ? QStringLiteral("reloading the page") : QStringLiteral("waiting for the page to reload"))
            .arg(m_failures + 1)
            .arg(m_limits.failuresToEnd));
    emit recoveryStarted(cause);
    m_reloadDue = reload;
    continueRecovery();
}

void PageSupervisor::continueRecovery()
{
    if (m_state != State::Recovering)
        return;
    // The reload waits until a send step under way has ended.
    if (m_main.SendStepRunning()) {
        if (!m_stepWait.isActive())
            m_stepWait.start();
        return;
    }
    m_stepWait.stop();
    if (m_reloadDue) {
        m_reloadDue = false;
        if (TFrmConsole *console = m_bridge.Console())
            console->ReloaderWeb();
    }
    m_recovery.start();
}

void PageSupervisor::recoveryTimedOut()
{
    if (m_state != State::Recovering)
        return;
    ++m_failures;
    log(QStringLiteral("the session did not come back within %1 s after: %2 (failed recovery %3 of %4)")
            .arg(m_limits.recoveryMs / 1000)
            .arg(m_cause)
            .arg(m_failures)
            .arg(m_limits.failuresToEnd));
    if (m_failures >= m_limits.failuresToEnd) {
        m_state = State::Ended;
        m_tick.stop();
        log(QStringLiteral("%1 recoveries failed in a row; the run ends as a lost connection does")
                .arg(m_failures));
        emit recoveryEnded(false);
        m_main.EndRunAsLostConnection();
        return;
    }
    log(QStringLiteral("reloading the page again (attempt %1 of %2)").arg(m_failures + 1).arg(m_limits.failuresToEnd));
    m_reloadDue = true;
    continueRecovery();
}
