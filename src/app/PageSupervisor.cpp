#include "PageSupervisor.h"

#include "ConsoleLog.h"
#include "ProgramSettings.h"
#include "PageHandle.h"
#include "ProcessMemory.h"
#include "SenderBridge.h"


namespace {

constexpr qint64 kMB = 1024 * 1024;

} // namespace

PageSupervisor::Limits PageSupervisor::FromSettings(const ProgramSettings &settings)
{
    Limits l;
    l.heartbeatMs = settings.supervisorHeartbeatSeconds * 1000;
    l.answerMs = settings.supervisorAnswerSeconds * 1000;
    l.memoryLimitBytes = qint64(settings.supervisorMemoryLimitMB) * kMB;
    l.recoveryMs = settings.supervisorRecoverySeconds * 1000;
    return l;
}

PageSupervisor::PageSupervisor(SenderBridge &bridge, PageHandle &page, Limits limits, Sender sender, QObject *parent)
    : QObject(parent), m_bridge(bridge), m_page(page), m_limits(limits), m_sender(std::move(sender))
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
    connect(&m_page, &PageHandle::HeartbeatAnswered, this, &PageSupervisor::heartbeatAnswered);
    connect(&m_bridge, &SenderBridge::OnGetStatus, this, [this](QObject *) { statusChanged(); });
    connect(&m_page, &PageHandle::PageLost, this, &PageSupervisor::pageLost);
    connect(&m_page, &PageHandle::RendererEnded, this, &PageSupervisor::rendererEnded);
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

std::optional<qint64> PageSupervisor::rendererMemory() const
{
    return platform::residentBytes(m_page.RendererPid());
}

void PageSupervisor::tick()
{
    if (m_state != State::Watching || m_sender.ending() || !online() || m_sender.sendStepRunning())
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
        m_page.AskHeartbeat();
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
    // Only misses in a row count: miss, answer, miss leaves the counter at 1.
    m_misses = 0;
}

void PageSupervisor::answerMissed()
{
    if (!m_awaitingAnswer)
        return;
    m_awaitingAnswer = false;
    // A session that went offline during the wait is not a hanging page, so no miss is counted.
    if (m_state != State::Watching || !online())
        return;
    ++m_misses;
    log(QStringLiteral("the heartbeat was not answered within %1 s (%2 in a row)")
            .arg(m_limits.answerMs / 1000.0)
            .arg(m_misses));
    // With the defaults and a page silent from the start of the watch, heartbeats go out at 30 s
    // and 60 s, the misses fall at 40 s and 70 s, and the second one starts the recovery.
    if (m_misses >= m_limits.missesToRecover)
        recover(QStringLiteral("heartbeat"), QStringLiteral("the heartbeat was not answered %1 times in a row").arg(m_misses), true);
}

void PageSupervisor::rendererEnded(bool, int exitCode)
{
    if (!m_everOnline || m_state == State::Ended || m_sender.ending())
        return;
    if (m_state == State::Recovering)
        return; // the console reloads, one at a time; the recovery's wait goes on
    // The console brings the page back (it alone reloads after a renderer end); this holds sending.
    recover(QStringLiteral("renderer_crash"), QStringLiteral("the page's renderer crashed (exit code %1)").arg(exitCode), false);
}

void PageSupervisor::pageLost(const QString &why)
{
    if (m_state == State::Ended || m_sender.ending())
        return;
    const bool wasRecovering = m_state == State::Recovering;
    m_state = State::Ended;
    m_tick.stop();
    m_recovery.stop();
    m_stepWait.stop();
    log(QStringLiteral("%1; the page cannot come back, the run ends as a lost connection does").arg(why));
    if (wasRecovering)
        emit recoveryEnded(false);
    emit runLost();
}

void PageSupervisor::statusChanged()
{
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
    emit pauseWanted(false);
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
    emit pauseWanted(true);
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
    if (m_sender.sendStepRunning()) {
        if (!m_stepWait.isActive())
            m_stepWait.start();
        return;
    }
    m_stepWait.stop();
    if (m_reloadDue) {
        m_reloadDue = false;
        m_page.Reload();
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
        emit runLost();
        return;
    }
    log(QStringLiteral("reloading the page again (attempt %1 of %2)").arg(m_failures + 1).arg(m_limits.failuresToEnd));
    m_reloadDue = true;
    continueRecovery();
}
