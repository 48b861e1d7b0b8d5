#include "RelayConsoleSource.h"

#include "EventDelivery.h"
#include "PageHandle.h"
#include "PageSupervisor.h"
#include "ProgramVersion.h"
#include "RelayCore.h"
#include "SendJournal.h"
#include "SenderBridge.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

RelayConsoleSource::RelayConsoleSource(RelayCore &core, QString engine, QObject *parent)
    : QObject(parent), m_core(core), m_engine(std::move(engine))
{
    m_uptime.start();
    // The bridge may not exist yet at this point; captureQrCode tries again on each timer pass.
    watchBridge();
    m_capture.setInterval(2000);
    connect(&m_capture, &QTimer::timeout, this, &RelayConsoleSource::captureQrCode);
    // The code is of no use once the session is back; a session that ends shows a new one.
    connect(&m_core, &RelayCore::onlineChanged, this, [this](bool online) {
        if (online) {
            m_capture.stop();
            setQrCode(QImage());
        } else {
            m_capture.start();
        }
    });
    // The handler above only hears of later changes, so a core that is offline from the start
    // needs its timer started here.
    if (!m_core.Online())
        m_capture.start();
}

void RelayConsoleSource::captureQrCode()
{
    watchBridge();
    PageHandle *handle = page();
    if (m_core.Online() || m_core.terminated() || !handle ||
        m_core.Bridge()->Status() == TStatusType::Inject_Initialized)
        return;
    handle->CaptureQrCode();
}

PageHandle *RelayConsoleSource::page() const
{
    return m_core.Bridge() ? m_core.Bridge()->Page() : nullptr;
}

PageSupervisor *RelayConsoleSource::supervisor() const
{
    // Looked up on every call, so it does not matter whether the supervisor is created before or
    // after this object. Null means that the run has none.
    return m_core.findChild<PageSupervisor *>(QString(), Qt::FindDirectChildrenOnly);
}

void RelayConsoleSource::watchBridge()
{
    PageHandle *handle = page();
    if (!handle || handle == m_watched)
        return;
    m_watched = handle;
    connect(handle, &PageHandle::QrCodeChanged, this, &RelayConsoleSource::setQrCode);
}

void RelayConsoleSource::setQrCode(const QImage &image)
{
    // Clearing an already empty code is not announced; a real picture is announced each time, even
    // when it equals the last one.
    if (image.isNull() && m_qr.isNull())
        return;
    m_qr = image;
    emit qrCodeChanged(m_qr);
}

ConsoleStatus RelayConsoleSource::status() const
{
    ConsoleStatus s;
    s.online = m_core.Online();
    s.connection = m_core.SessionText();
    s.engine = m_engine;
    // The window title keeps its own form ("1.00 0"); here the version as people write it.
    s.programVersion = ProgramVersion::plainText();
    if (const PageHandle *handle = page()) {
        s.account = handle->OwnNumber();
        s.bridgeVersion = handle->BridgeVersion();
    }
    s.uptimeSeconds = m_uptime.elapsed() / 1000;
    s.lastError = m_core.ProblemText().isEmpty() ? m_core.LastError() : m_core.ProblemText();
    s.pauseRemainingSeconds = m_core.PauseSecondsLeft();
    s.sendingPaused = m_core.SendingPausedByOperator();
    s.loginNeeded = !s.online && !m_qr.isNull();
    s.unattended = m_core.Unattended();
    s.sendingActive = false;
    int waiting = 0;
    for (const RelayRow &row : m_core.Rows())
        waiting += row.sendable() ? 1 : 0;
    // Why nothing goes out comes first: the reason that blocks, in the order the sender checks.
    if (m_core.Closing())
        s.sendingText = QStringLiteral("no: the program is closing");
    else if (m_core.JournalBroken())
        s.sendingText = QStringLiteral("no: the send journal cannot be written, nothing is sent in this run");
    else if (!s.online)
        s.sendingText = s.loginNeeded ? QStringLiteral("no: not logged in, the QR code waits to be scanned")
                                      : QStringLiteral("no: not logged in (%1)").arg(s.connection);
    else if (m_core.SendingPaused())
        s.sendingText = QStringLiteral("no: the page is being brought back");
    else if (s.sendingPaused)
        s.sendingText = QStringLiteral("no: held by the operator");
    else if (m_core.SendStepRunning()) {
        s.sendingActive = true;
        s.sendingText = QStringLiteral("sending a message");
    } else if (s.pauseRemainingSeconds) {
        s.sendingActive = true;
        s.sendingText = QStringLiteral("pausing between messages");
    } else if (waiting == 0) {
        s.sendingActive = true;
        s.sendingText = QStringLiteral("ready: no message waiting");
    } else {
        s.sendingActive = true;
        s.sendingText = QStringLiteral("ready: %1 waiting").arg(waiting);
    }
    return s;
}

QImage RelayConsoleSource::qrCode() const
{
    return m_core.Online() ? QImage() : m_qr;
}

QList<ConsoleRow> RelayConsoleSource::rows() const
{
    QList<ConsoleRow> out;
    out.reserve(m_core.Rows().size());
    for (const RelayRow &row : m_core.Rows())
        out << ConsoleRow{row.idText, row.destination, row.text.trimmed(), row.status};
    return out;
}

ConsoleJournalPage RelayConsoleSource::journal(const ConsoleJournalQuery &query) const
{
    ConsoleJournalPage page;
    const SendJournal *journal = m_core.Journal();
    if (!journal || !journal->IsOpen())
        return page;
    for (const SendJournal::Entry &e : journal->Recent(query.search, query.limit, query.offset, &page.total)) {
        page.entries << ConsoleJournalEntry{
            e.outgoingId, SendJournal::StateName(e.state), e.destination, e.note, e.messageId, e.ack,
            e.changedAt};
    }
    return page;
}

ConsoleEvents RelayConsoleSource::events() const
{
    ConsoleEvents out;
    const SendJournal *journal = m_core.Journal();
    if (!journal || !journal->EventsOn())
        return out;
    const SendJournal::OutboxCounts c = journal->EventCounts();
    out.on = true;
    out.url = m_core.Events() ? m_core.Events()->url().toDisplayString() : QString();
    out.queued = quint64(c.queued);
    out.delivered = quint64(c.delivered);
    out.dead = quint64(c.dead);
    out.lastDelivered = c.lastDelivered;
    out.lastError = c.lastError;
    for (const SendJournal::OutboxEvent &e : journal->RecentEvents(200)) {
        const auto state = e.deliveredAt.isValid() ? QStringLiteral("delivered")
                           : e.deadAt.isValid()    ? QStringLiteral("dead")
                                                   : QStringLiteral("queued");
        // The subject only orders events: a session event, or a customer's message that answers none
        // of ours, names no message of the queue.
        const QString outgoingId = QJsonDocument::fromJson(e.body).object().value(QLatin1String("outgoingId")).toString();
        out.events << ConsoleEvent{e.eventId, e.kind, outgoingId, state, e.attempts, e.createdAt, e.lastError};
    }
    return out;
}

ConsoleCounters RelayConsoleSource::counters() const
{
    ConsoleCounters c;
    const RelayCore::Counters t = m_core.Totals();
    c.listed = quint64(t.listed);
    c.sent = quint64(t.sent);
    c.failed = quint64(t.failed);
    c.unknown = quint64(t.unknown);
    c.reportsFailed = quint64(t.reportsFailed);
    for (const RelayRow &row : m_core.Rows())
        c.queueLength += row.sendable() ? 1 : 0;
    c.sendingPaused = m_core.SendingPausedByOperator();
    c.pauseRemainingSeconds = m_core.PauseSecondsLeft();
    if (const PageSupervisor *s = supervisor()) {
        c.recoveries = s->RecoveriesByCause();
        c.rendererMemoryBytes = s->RendererMemory();
    }
    if (const auto last = m_core.LastSendTime())
        c.secondsSinceLastSend = qMax<qint64>(0, last->secsTo(QDateTime::currentDateTimeUtc()));
    c.online = m_core.Online();
    if (const SendJournal *j = m_core.Journal(); j && j->EventsOn()) {
        const SendJournal::OutboxCounts e = j->EventCounts();
        c.eventsOn = true;
        c.eventsQueued = quint64(e.queued);
        c.eventsDelivered = quint64(e.delivered);
        c.eventsFailing = quint64(e.failing);
        c.eventsDead = quint64(e.dead);
        if (e.oldestQueued)
            c.oldestQueuedEventSeconds = qMax<qint64>(0, e.oldestQueued->secsTo(QDateTime::currentDateTimeUtc()));
    }
    return c;
}

ConsoleHealth RelayConsoleSource::health() const
{
    ConsoleHealth h = sendingHealth();
    // A dead receiver is not a dead sender: named, without changing the answer.
    if (const SendJournal *j = m_core.Journal(); j && j->EventsOn()) {
        const SendJournal::OutboxCounts e = j->EventCounts();
        if (e.oldestQueued && e.oldestQueued->secsTo(QDateTime::currentDateTimeUtc()) > 3600)
            h.reason += QStringLiteral("; %1 events wait for the receiver, the oldest for more than an hour (%2)")
                            .arg(e.queued)
                            .arg(e.lastError.isEmpty() ? QStringLiteral("no error") : e.lastError);
    }
    return h;
}

ConsoleHealth RelayConsoleSource::sendingHealth() const
{
    if (m_core.Closing())
        return {false, QStringLiteral("the program is closing")};
    if (m_core.JournalBroken())
        return {false, QStringLiteral("the send journal cannot be written: nothing is sent in this run")};
    if (!m_core.Online())
        return {false, m_qr.isNull()
                           ? QStringLiteral("not logged in (%1)").arg(m_core.SessionText())
                           : QStringLiteral("not logged in: the login QR code waits to be scanned")};
    if (m_core.SendingPaused())
        return {false, QStringLiteral("the page is being brought back; sending waits")};
    if (!m_core.ProblemText().isEmpty())
        return {false, m_core.ProblemText()};
    // An operator's pause is on purpose: the sender is still able to send once resumed.
    if (m_core.SendingPausedByOperator())
        return {true, QStringLiteral("logged in; sending paused by the operator")};
    return {true, QStringLiteral("logged in and able to send")};
}

ConsoleActionResult RelayConsoleSource::perform(ConsoleAction action)
{
    try {
        switch (action) {
        case ConsoleAction::Logout:
            if (!m_core.Online())
                return {false, QStringLiteral("not logged in")};
            // From the event loop, after the answer: the logout waits on the page while it pumps
            // events, which must not happen inside the console's request.
            QTimer::singleShot(0, &m_core, [core = &m_core] { core->Logout(); });
            // An unattended run ends with its session, as on a lost connection; its next start
            // shows a new code.
            return {true, m_core.Unattended()
                              ? QStringLiteral("logging out: this unattended run ends; its next start shows a new QR code")
                              : QStringLiteral("logging out: LOGIN in the program's window shows a new QR code")};
        case ConsoleAction::ReloadQueue:
            if (m_core.Closing())
                return {false, QStringLiteral("the program is closing")};
            m_core.ReloadQueue();
            return {true, m_core.SendStepRunning()
                              ? QStringLiteral("the queue is reloaded once the message under way is done")
                              : QStringLiteral("reloading the queue")};
        case ConsoleAction::Pause:
            if (m_core.SendingPausedByOperator())
                return {false, QStringLiteral("sending is paused already")};
            m_core.PauseSending();
            return {true, m_core.SendStepRunning()
                              ? QStringLiteral("sending paused after the message under way")
                              : QStringLiteral("sending paused")};
        case ConsoleAction::RedeliverEvents: {
            SendJournal *journal = m_core.Journal();
            if (!journal || !journal->EventsOn() || !m_core.Events())
                return {false, QStringLiteral("events are off")};
            const int n = journal->RedeliverDead();
            m_core.Events()->kick();
            return {n > 0, n > 0 ? QStringLiteral("%1 events queued again").arg(n)
                                 : QStringLiteral("no event was given up")};
        }
        case ConsoleAction::Resume:
            if (!m_core.SendingPausedByOperator())
                return {false, QStringLiteral("sending is not paused")};
            m_core.ResumeSending();
            return {true, QStringLiteral("sending resumed")};
        }
    } catch (const std::exception &e) {
        return {false, QString::fromUtf8(e.what())};
    }
    return {false, QStringLiteral("unknown action")};
}
