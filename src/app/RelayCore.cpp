#include "RelayCore.h"

#include "CommandLine.h"
#include "ConsoleLog.h"
#include "ExecutablePath.h"
#include "EventDelivery.h"
#include "EventsSetup.h"
#include "ProgramSettings.h"
#include "IBusinessAPI.h"
#include "JournalRecovery.h"
#include "Ismswebservice.h"
#include "JsonAnswer.h"
#include "LocalizedTexts.h"
#include "ProgramArguments.h"
#include "ProgramFolder.h"
#include "SendJournal.h"
#include "SenderBridge.h"
#include "ServiceOptions.h"
#include "ServiceUrl.h"
#include "SettingsFile.h"
#include "Terminal.h"
#include "TCEFConfig.h"
#include "UserRegistry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QTimer>

#include <cstdio>

bool isStopAppElapsed = false;

namespace {


QTimer *makeTimer(QObject *owner, int ms, Qt::TimerType type = Qt::CoarseTimer)
{
    auto *t = new QTimer(owner);
    t->setInterval(ms);
    t->setTimerType(type);
    return t;
}

// "Enabling" a timer that already runs leaves it running from where it was.
void enable(QTimer *t)
{
    if (!t->isActive())
        t->start();
}

void setRunning(QTimer *t, bool on)
{
    if (on)
        enable(t);
    else
        t->stop();
}

QString programDir()
{
    return GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString::fromStdString(platform::programDataDir());
}

} // namespace

namespace {

int scaledMs(const ProgramSettings &extra, int ms)
{
    return qMax(1, ms * extra.timeScalePercent / 100);
}

} // namespace

RelayCore::RelayCore(const ProgramSettings &extra, QObject *parent)
    : QObject(parent), m_reporter(std::chrono::milliseconds(scaledMs(extra, 60000))), m_settings(extra),
      m_sessionText(QStringLiteral("OFFLINE"))
{
    const auto scaled = [&](int ms) { return scaledMs(extra, ms); };
    // On the path to ONLINE: a coarse timer may fire 5 ms late.
    tmrActivate = makeTimer(this, 100, Qt::PreciseTimer);
    tmrGetMessages = makeTimer(this, 2000);
    // The two ticks between sent messages are the loop's floor: a coarse timer may move each by 5 %.
    tmrSendOneMessage = makeTimer(this, scaled(1000), Qt::PreciseTimer);
    tmrWaitCountdown = makeTimer(this, scaled(1000), Qt::PreciseTimer);
    unattendedReloadTimer = makeTimer(this, scaled(20000), Qt::PreciseTimer);
    tmrFinalizing = makeTimer(this, 1000);
    tmrHourClose = makeTimer(this, extra.hourCloseSeconds * 1000, Qt::PreciseTimer);
    tmrErrorClose = makeTimer(this, scaled(30000));
    tmrStopApp = makeTimer(this, scaled(5000), Qt::PreciseTimer);
    pageAgainTimer = makeTimer(this, 0);
    pageAgainTimer->setSingleShot(true);
    connect(tmrActivate, &QTimer::timeout, this, [this] { guarded([this] { tmrActivateTimer(); }); });
    connect(tmrGetMessages, &QTimer::timeout, this, [this] { guarded([this] { tmrGetMessagesTimer(); }); });
    connect(pageAgainTimer, &QTimer::timeout, this, [this] { guarded([this] { tmrGetMessagesTimer(); }); });
    connect(tmrSendOneMessage, &QTimer::timeout, this, [this] { guarded([this] { tmrSendOneMessageTimer(); }); });
    connect(tmrWaitCountdown, &QTimer::timeout, this, [this] { guarded([this] { tmrWaitCountdownTimer(); }); });
    connect(unattendedReloadTimer, &QTimer::timeout, this, [this] { guarded([this] { tmr2Timer(); }); });
    connect(tmrFinalizing, &QTimer::timeout, this, [this] { guarded([this] { tmrFinalizingTimer(); }); });
    connect(tmrHourClose, &QTimer::timeout, this, [this] { Close(); });
    connect(tmrErrorClose, &QTimer::timeout, this, [this] { Close(); });
    connect(tmrStopApp, &QTimer::timeout, this, [this] { guarded([this] { tmrStopAppTimer(); }); });
}

RelayCore::~RelayCore() = default;

void RelayCore::Start()
{
    FormCreate();
    tmrActivate->start();
    tmrHourClose->start();
}

void RelayCore::SetBridge(SenderBridge *bridge)
{
    VIdever1 = bridge;
    if (!bridge)
        return;
    bridge->setParent(this);
    connect(bridge, &SenderBridge::OnGetStatus, this, [this](QObject *s) { VIdever1GetStatus(s); });
    connect(bridge, &SenderBridge::OnDisconnected, this, [this](QObject *s) { VIdever1Disconnected(s); });
    connect(bridge, &SenderBridge::OnDisconnectedBrute, this, [this](QObject *s) { VIdever1DisconnectedBrute(s); });
    // Delivery and read receipts: kept with the message, they never change its outcome.
    connect(bridge, &SenderBridge::OnMessageAck, this,
            [this](QObject *, const QString &messageKey, const QString &reader, int ack) {
                if (m_journal && m_journal->IsOpen() && !m_journalBroken && m_journal->RecordAck(messageKey, reader, ack) &&
                    m_events)
                    m_events->kick();
            });
    // Customers' messages: kept once, with their event for the business.
    connect(bridge, &SenderBridge::OnIncomingMessage, this, [this](QObject *, const PageSendReport::Incoming &in) {
        if (m_journal && m_journal->IsOpen() && !m_journalBroken && m_journal->RecordIncoming(in) && m_events)
            m_events->kick();
    });
    // WhatsApp's result of a send whose outcome was reported as unknown: the journal learns it (its
    // state, WhatsApp's id, so that later acks join it); the service is not told a second time.
    connect(bridge, &SenderBridge::OnLateSendResult, this,
            [this](QObject *, const QString &ticket, bool sent, const QString &messageId, const QString &text) {
                const QString id = m_unknownTickets.take(ticket);
                if (id.isEmpty() || !m_journal || !m_journal->IsOpen() || m_journalBroken)
                    return;
                const QString note = sent ? QStringLiteral("Sent after the wait, WhatsApp message id %1").arg(messageId)
                                          : QStringLiteral("Not sent, WhatsApp answered after the wait: %1").arg(text);
                if (!m_journal->RecordLateResult(id, sent, messageId, note))
                    return;
                if (m_events)
                    m_events->kick();
                AppendConsoleLog(QStringLiteral("Outgoing %1 (outcome unknown): %2").arg(id, note),
                                 QStringLiteral("Send"));
            });
    // An incomplete bridge script keeps the session offline; the first panel names what it lacks.
    connect(bridge, &SenderBridge::OnBridgeIncomplete, this, [this](QObject *, const QString &text) { ReportProblem(text); });
    connect(bridge, &SenderBridge::OnGetStatus, this, [this](QObject *) {
        if (VIdever1 && VIdever1->Status() == TStatusType::Inject_Initialized && !m_problemText.isEmpty())
            ReportProblem(QString());
    });
}

void RelayCore::ReportProblem(const QString &text)
{
    m_problemText = text;
    emit problemChanged(text);
}

void RelayCore::BrowserUnusable(const QString &reason)
{
    if (m_browserUnusable)
        return;
    m_browserUnusable = true;
    m_startUpFailed = true;
    const QString text = QStringLiteral("The browser runtime could not be used: ") + reason;
    std::fprintf(stderr, "Dovrelay: %s\n", text.toLocal8Bit().constData());
    AppendConsoleLog(Unattended() ? text + QStringLiteral("; the unattended run ends") : text,
                     QStringLiteral("ERROR Browser"));
    ReportProblem(text);
    // Not while a login is creating the console: its wait for the browser would be closed under it.
    if (!m_inLogin)
        actOnUnusableBrowser();
}

void RelayCore::actOnUnusableBrowser()
{
    if (!m_browserUnusable || m_browserUnusableTold)
        return;
    m_browserUnusableTold = true;
    if (Unattended())
        RequestClose();
    else
        notify(m_problemText, Notice::Error);
}

void RelayCore::SetSendingPaused(bool paused)
{
    if (m_sendingPaused == paused)
        return;
    m_sendingPaused = paused;
    if (paused) {
        tmrSendOneMessage->stop();
        return;
    }
    resumeAfterHold();
}

void RelayCore::PauseSending()
{
    if (m_operatorPaused)
        return;
    m_operatorPaused = true;
    tmrSendOneMessage->stop();
    emit actionsChanged();
}

void RelayCore::ResumeSending()
{
    if (!m_operatorPaused)
        return;
    m_operatorPaused = false;
    emit actionsChanged();
    resumeAfterHold();
}

void RelayCore::resumeAfterHold()
{
    // Goes on where the loop stood: btnSendClick starts again from the first row not yet sent. An
    // unattended run held before its session came up starts here the sending it skipped then.
    if (!sendingHeld() && (sentClicked || Unattended()) && !isTerminated && !m_sendStep.running() && VIdever1 && VIdever1->Auth(false))
        btnSendClick();
}

void RelayCore::EndRunAsLostConnection()
{
    m_sendingPaused = false;
    if (VIdever1)
        VIdever1->Disconnect();
    if (Unattended() && !isTerminated)
        Close();
}

void RelayCore::guarded(const std::function<void()> &handler)
{
    // Nothing leaves a handler: a failure goes to the default error display, as the original did.
    try {
        handler();
    } catch (const std::exception &e) {
        notify(QString::fromUtf8(e.what()), Notice::Error);
    } catch (...) {
        notify(Txt(TTextKey::TxtUnknownError).isEmpty() ? QStringLiteral("Unknown error") : Txt(TTextKey::TxtUnknownError),
               Notice::Error);
    }
}

void RelayCore::notify(const QString &text, Notice kind)
{
    if (kind == Notice::Error)
        m_lastError = text;
    emit noticeRequested(text, kind);
}

void RelayCore::FormCreate()
{
    if (GlobalCEFApp)
        GlobalCEFApp->SetLogConsoleActive(true);
    isStopAppElapsed = false;
    registry = std::make_unique<platform::UserRegistry>();
    registry->WriteBool("Installed", false);
    registry->WriteString("Path", QString::fromStdString(platform::executablePath()));
    sentClicked = false;
    try {
        const QString copy = SettingsFile::setAsideUnreadable(SettingsFileName());
        if (!copy.isEmpty())
            AppendConsoleLog(QStringLiteral("Settings.ini holds no readable setting; it was copied to %1 before "
                                            "being written again")
                                 .arg(copy),
                             QStringLiteral("Settings"));
    } catch (const std::exception &e) {
        AppendConsoleLog(QString::fromUtf8(e.what()), QStringLiteral("ERROR Settings"));
    }
    isNoIniFile = !IniFileRead();
    ProtectTypedProxyPassword(programDir(), m_settings);
    if (const auto last = registry->ReadDateTime("LastSent")) {
        const qint64 elapsed = qAbs(last->secsTo(QDateTime::currentDateTime()));
        if (elapsed < delayBetweenMessagesInSeconds)
            setPause(int(delayBetweenMessagesInSeconds - elapsed));
    }
    isCloseOnNoMessage = false;
    finalizingCount = 20;
    m_journal = std::make_unique<SendJournal>();
    if (!m_journal->Open(QString::fromStdString(platform::joinPath(programDir().toStdString(), SendJournal::kFileName)))) {
        m_journalBroken = true;
        m_startUpFailed = true;
        return;
    }
    startEvents();
}

QString RelayCore::StatusReason(TStatusType status)
{
    switch (status) {
    case TStatusType::Inject_Initializing: return QStringLiteral("the page is starting");
    case TStatusType::Inject_Destroying:
    case TStatusType::Inject_Destroy: return QStringLiteral("the page is closing");
    case TStatusType::Server_Disconnected:
    case TStatusType::Server_Disconnecting: return QStringLiteral("disconnected");
    case TStatusType::Server_Connected:
    case TStatusType::Server_Connecting: return QStringLiteral("connecting");
    case TStatusType::Server_ConnectedDown: return QStringLiteral("the connection is down");
    case TStatusType::Server_ConnectingNoPhone: return QStringLiteral("the phone is not reachable");
    case TStatusType::Server_TimeOut: return QStringLiteral("timed out");
    default: return QString();
    }
}

void RelayCore::sessionEvent(const QString &status, const QString &reason)
{
    if (status == m_lastSessionEvent)
        return;
    m_lastSessionEvent = status;
    if (!m_events || m_journalBroken || !m_journal->RecordSessionStatus(status, reason))
        return;
    m_events->kick();
}

void RelayCore::startEvents()
{
    const QString dir = programDir();
    const ProgramSettings &extra = m_settings;
    if (extra.eventsUrl.isEmpty())
        return;
    const QUrl url(extra.eventsUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        notify(QStringLiteral("Events stay off: EventsUrl in Settings.ini is no http or https address"), Notice::Warning);
        return;
    }
    bool made = false;
    QString error;
    const QByteArray secret = EventsSecretFor(dir, extra, made, error);
    if (secret.isEmpty()) {
        notify(QStringLiteral("Events stay off: %1").arg(error), Notice::Warning);
        return;
    }
    if (made) {
        // Only a terminal is shown the secret: stdout of a service is kept in the system's journal.
        const QByteArray text = platform::StdoutIsTerminal()
                                    ? "Events secret (shown this once, kept protected in Settings.ini): " + secret + "\n"
                                    : QByteArray("Events secret made and kept protected in Settings.ini; to know it, "
                                                 "set EventsSecret to a value of your own\n");
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    m_journal->SetEvents(true, extra.eventsKinds);
    EventDelivery::Options o;
    o.url = url;
    o.secret = secret;
    o.maxAgeHours = extra.eventsMaxAgeHours;
    o.timeoutSeconds = extra.eventsTimeoutSeconds;
    o.proxy = extra.serviceProxy;
    o.proxyUser = extra.serviceProxyUsername;
    o.proxyPassword = extra.serviceProxyPassword;
    m_events = std::make_unique<EventDelivery>(*m_journal, o);
    m_events->start();
    AppendConsoleLog(QStringLiteral("Events are posted to %1").arg(url.toDisplayString()), QStringLiteral("Events"));
}

bool RelayCore::recordState(const QString &id, int state, const QString &destination, const QString &note,
                            const QString &messageId, const QDateTime &whatsAppAt)
{
    if (!m_journalBroken &&
        m_journal->Record(id, static_cast<SendJournal::State>(state), destination, note, messageId, whatsAppAt)) {
        if (m_events)
            m_events->kick();
        return true;
    }
    m_journalBroken = true;
    tellJournalBroken();
    return false;
}

void RelayCore::journalReported(const QString &id)
{
    if (m_journalBroken || m_journal->MarkReported(id))
        return;
    m_journalBroken = true;
    tellJournalBroken();
}

void RelayCore::tellJournalBroken()
{
    if (m_journalToldBroken)
        return;
    m_journalToldBroken = true;
    notify(QStringLiteral("The send journal %1 cannot be opened or written (%2). Sending stops, so that no "
                          "message goes out unrecorded.")
               .arg(m_journal->FileName(), m_journal->LastError()),
           Notice::Error);
}

QString RelayCore::PauseText(int seconds)
{
    const int s = seconds % 60;
    return QStringLiteral("0") + QString::number(seconds / 60) + ":" + (s < 10 ? "0" : "") + QString::number(s);
}

QString RelayCore::SettingsFileName() const
{
    return QString::fromStdString(platform::joinPath(programDir().toStdString(), "Settings.ini"));
}

bool RelayCore::IniFileRead()
{
    const QString path = SettingsFileName();
    const auto values = SettingsFile::read(path);
    if (!values)
        return false;
    Urlname = values->url;
    UserName = values->username;
    Password = values->password;
    m_passwordUnreadable = values->passwordUnreadable;
    if (values->passwordUnreadable) {
        if (const QString told = SettingsFile::passwordUnreadableNoticeOnce(); !told.isEmpty())
            notify(told, Notice::Warning);
    }
    EntityID = values->entityId;
    AutoAdjustNumber = values->autoAdjustNumber;
    delayBetweenMessagesInSeconds = values->delaySeconds;
    if (!values->delayKeyExists) {
        try {
            SettingsFile::addMissingDelay(path);
        } catch (const std::exception &e) {
            notify(QString::fromStdString(e.what()));
        }
    }
    return true;
}

void RelayCore::ReadCommandLine()
{
    const CommandLine line = CommandLine::parse(ProgramArguments::get());
    firstArgument = line.firstArgument;
    // From here on, this step's own boxes included: in an unattended run none waits for an operator.
    emit modeRead(Unattended());
    if (!line.hasValues)
        return;

    bool passwordGiven = false;
    bool invalid = false;
    for (const CommandLine::Argument &a : line.arguments) {
        if (a.lineBreak) {
            notify(a.refusal);
            invalid = true;
            continue;
        }
        if (!a.refusal.isEmpty()) {
            notify(a.refusal);
            CloseAsRefused();
            continue;
        }
        switch (a.key) {
        case CommandLine::Key::SoapUrl:
            Urlname = a.value;
            break;
        case CommandLine::Key::EntityId:
            EntityID = *a.entityId;
            break;
        case CommandLine::Key::UserName:
            UserName = a.value;
            break;
        case CommandLine::Key::Password:
            Password = a.value;
            passwordGiven = true;
            break;
        }
    }
    if (invalid) {
        // Nothing is half written: a value the file cannot hold stops the whole write.
        CloseAsRefused();
        return;
    }

    const QString path = SettingsFileName();
    const bool created = !QFileInfo::exists(path);
    try {
        // A stored password this account cannot open is kept unless a new one was given.
        const bool writePassword = passwordGiven || !m_passwordUnreadable;
        SettingsFile::writeAccount(path, Urlname, UserName, writePassword ? std::optional<QString>(Password) : std::nullopt,
                                   EntityID);
        if (writePassword)
            m_passwordUnreadable = false;
    } catch (const std::exception &e) {
        notify(QString::fromStdString(e.what()));
    }
    // A later read of the new file finds no "AutoAdjustNumber" and means on; the first run agrees.
    if (created && QFileInfo::exists(path))
        AutoAdjustNumber = true;
}

void RelayCore::ClearAndReloadList()
{
    holdWhileRowsInUse([this] {
        clearRows();
        IniFileRead();
        enable(tmrGetMessages);
    });
}

void RelayCore::Close()
{
    if (m_closer)
        m_closer();
    else
        FormClose();
}

void RelayCore::RequestClose()
{
    m_closeDecided = true;
    emit closeRequested();
    QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
}

void RelayCore::CloseAsRefused()
{
    m_commandLineRefused = true;
    RequestClose();
}

void RelayCore::Stop()
{
    AppendConsoleLog(QStringLiteral("The system asked the program to end: it closes as after EXIT"),
                     QStringLiteral("Close"));
    m_stopRequested = true;
    Close();
}

void RelayCore::holdWhileRowsInUse(std::function<void()> action)
{
    // Rows must not vanish under a send step or a page being listed (both pump events): a clear
    // asked for meanwhile runs when both have ended.
    if (m_sendStep.running() || m_listingPage)
        m_heldAction = std::move(action);
    else
        action();
}

void RelayCore::runHeldAction()
{
    if (m_sendStep.running() || m_listingPage || !m_heldAction)
        return;
    const auto held = std::exchange(m_heldAction, nullptr);
    held();
}

int RelayCore::rowIndexById(const QString &idText) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].idText == idText)
            return i;
    return -1;
}

void RelayCore::appendRow(RelayRow row)
{
    m_rows << std::move(row);
    ++m_counters.listed;
    emit rowAppended(int(m_rows.size()) - 1);
    emit countersChanged();
}

void RelayCore::setRowStatus(const QString &idText, RelayRow::State state, const QString &status)
{
    // Found again by its id: the wait of a send step pumped events.
    const int i = rowIndexById(idText);
    if (i < 0)
        return;
    m_rows[i].state = state;
    m_rows[i].status = status;
    emit rowChanged(i);
}

void RelayCore::clearRows()
{
    m_rows.clear();
    // The loop's place was among the old rows: it goes on from the first of the new ones.
    FSendingRow = 0;
    emit rowsCleared();
}

void RelayCore::setSessionText(const QString &text)
{
    m_sessionText = text;
    emit sessionTextChanged(text);
}

void RelayCore::setSendEnabled(bool on)
{
    if (m_sendEnabled == on)
        return;
    m_sendEnabled = on;
    emit actionsChanged();
}

void RelayCore::setLogoutEnabled(bool on)
{
    if (m_logoutEnabled == on)
        return;
    m_logoutEnabled = on;
    emit actionsChanged();
}

void RelayCore::setPause(std::optional<int> seconds)
{
    m_pauseLeft = seconds;
    emit pauseChanged();
}

services::SoapOptions RelayCore::serviceOptions() const
{
    return ServiceOptionsFrom(m_settings, Urlname);
}

std::string RelayCore::businessEndpoint() const
{
    return services::ServiceUrl::businessEndpoint(Urlname.toStdString());
}

void RelayCore::FormActivate()
{
    enable(tmrActivate);
}

void RelayCore::tmrActivateTimer()
{
    tmrActivate->stop();
    if (isTerminated || m_closeDecided)
        return;
    if (VIdever1)
        VIdever1->SetAutoAdjust(AutoAdjustNumber);
    ReadCommandLine();
    // A refused command line closes the window: loading or a login now would only add messages
    // that are not what happened.
    if (m_closeDecided)
        return;
    if (isNoIniFile && EntityID == 0) {
        emit settingsWanted();
        FormActivate(); // the window is active again when the settings window closes
        return;
    }
    if (m_pauseLeft && !isTerminated)
        enable(tmrWaitCountdown);
    if (!isTerminated && !m_journalRecovered) {
        m_journalRecovered = true;
        RecoverJournal();
    }
    if (!isTerminated) {
        m_loader.startLoad();
        enable(tmrGetMessages);
    }
    if (Unattended() && GlobalCEFApp)
        GlobalCEFApp->SetLogConsoleActive(true);
    btnLoginClick();
}

void RelayCore::btnLoginClick()
{
    // No console is started once closing has begun or been decided.
    if (!VIdever1 || isTerminated || m_closeDecided)
        return;
    const QPointer<RelayCore> self(this);
    m_inLogin = true;
    try {
        if (!VIdever1->Auth(false)) {
            VIdever1->SetFormQrCodeType(TFormQrCodeType::Ft_Http);
            VIdever1->FormQrCodeStart(true);
        }
        if (!m_browserUnusable && !VIdever1->FormQrCodeShowing())
            VIdever1->SetFormQrCodeShowing(true);
    } catch (...) {
        try {
            if (!m_browserUnusable && VIdever1 && !VIdever1->FormQrCodeShowing())
                VIdever1->SetFormQrCodeShowing(true);
        } catch (...) {
            notify(QStringLiteral("Error on showing qr"));
        }
    }
    if (!self)
        return;
    m_inLogin = false;
    actOnUnusableBrowser();
}

void RelayCore::VIdever1GetStatus(QObject *Sender)
{
    try {
        auto *bridge = qobject_cast<SenderBridge *>(Sender);
        if (bridge && bridge->Status() == TStatusType::Inject_Initialized) {
            m_online = true;
            sessionEvent(QStringLiteral("online"));
            setSessionText(QStringLiteral("ONLINE"));
            setSendEnabled(!m_sendStep.running());
            setLogoutEnabled(true);
            emit onlineChanged(true);
            registry->WriteBool("Installed", true);
            if (Unattended() && !m_sendStep.running())
                btnSendClick();
            emit wentOnline();
        } else {
            m_online = false;
            if (bridge && bridge->Status() == TStatusType::Server_ConnectingReaderCode)
                sessionEvent(QStringLiteral("login_needed"));
            else if (m_lastSessionEvent != QLatin1String("logged_out"))
                sessionEvent(QStringLiteral("offline"), bridge ? StatusReason(bridge->Status()) : QString());
            setSessionText(QStringLiteral("OFFLINE"));
            setSendEnabled(false);
            setLogoutEnabled(false);
            emit onlineChanged(false);
        }
    } catch (const std::exception &e) {
        notify(QStringLiteral("Error in get status ") + QString::fromUtf8(e.what()));
    }
}

void RelayCore::VIdever1Disconnected(QObject *)
{
    notify(QStringLiteral("Connection Close"));
}

void RelayCore::VIdever1DisconnectedBrute(QObject *)
{
    sessionEvent(QStringLiteral("logged_out"), QStringLiteral("logged out by the phone"));
    notify(QStringLiteral("Connection was terminated by cell phone"));
}

void RelayCore::btn2Click()
{
    if (!VIdever1)
        return;
    if (VIdever1->Auth(true)) {
        VIdever1->Logtout();
        VIdever1->Disconnect();
    }
}

bool RelayCore::FormClose()
{
    if (!isStopAppElapsed && !tmrStopApp->isActive()) {
        // Handlers stand still from here on, also while the shut-down below waits.
        const bool wasTerminated = isTerminated;
        isTerminated = true;
        // Taken before the shut-down, which ends the session itself.
        const bool online = VIdever1 && VIdever1->Status() == TStatusType::Inject_Initialized;
        bool go = true;
        try {
            go = !VIdever1 || VIdever1->ShutDown(!m_stopRequested);
        } catch (const std::exception &e) {
            notify(QString::fromUtf8(e.what()), Notice::Error);
        }
        if (!go) {
            // The operator refused: the window stays and keeps working.
            isTerminated = wasTerminated;
            m_closeDecided = false;
            return false;
        }
        m_endedWithoutSession = Unattended() && !online;
    }
    isTerminated = true;
    if (isStopAppElapsed)
        return true;
    setSessionText(QStringLiteral("Closing..."));
    // A later request must not push the end back: the program ends 5 s after the first.
    if (!tmrStopApp->isActive())
        tmrStopApp->start();
    return false;
}

::ExitCode RelayCore::RunExitCode() const
{
    // One code, the cause the caller must act on first.
    if (m_startUpFailed)
        return ::ExitCode::StartUpFailed;
    if (m_commandLineRefused)
        return ::ExitCode::CommandLineRefused;
    if (m_journal && m_journal->IsOpen() && !m_journal->Unfinished().isEmpty())
        return ::ExitCode::UnreportedOutcomes;
    if (m_endedWithoutSession)
        return ::ExitCode::SessionLost;
    return ::ExitCode::Done;
}

void RelayCore::tmrStopAppTimer()
{
    isStopAppElapsed = true;
    tmrStopApp->stop();
    Close();
    // Ends every event loop, also that of a message box still open.
    QCoreApplication::exit(0);
}

void RelayCore::tmr2Timer()
{
    unattendedReloadTimer->stop();
    if (!isTerminated && Unattended() && !m_pauseLeft && !m_sendStep.running() && !sendingHeld()) {
        isCloseOnNoMessage = true;
        btnLoadMessageClick();
    }
}

void RelayCore::tmrFinalizingTimer()
{
    if (isTerminated)
        return;
    if (finalizingCount >= 0)
        setSessionText(QStringLiteral("FINALIZING ") + QString::number(finalizingCount));
    finalizingCount -= 1;
}

void RelayCore::btnLoadMessageClick()
{
    holdWhileRowsInUse([this] {
        clearRows();
        m_loader.startLoad();
        enable(tmrGetMessages);
    });
}

void RelayCore::tmrGetMessagesTimer()
{
    // A message this sender already handed to the page (or may have) is never listed again.
    const auto journaledOut = [this](const QString &id) {
        const auto entry = m_journal->IsOpen() ? m_journal->Find(id) : std::nullopt;
        return entry && (entry->state == SendJournal::State::Sending || entry->state == SendJournal::State::Sent ||
                         entry->state == SendJournal::State::Reported || entry->state == SendJournal::State::Unknown);
    };
    tmrGetMessages->stop();
    pageAgainTimer->stop();
    if (isTerminated)
        return;
    const services::SoapOptions options = serviceOptions();
    // One short-link client per run, as the loader lives for one page.
    std::unique_ptr<services::Ismswebservice> shortLinks = services::BindShortLinkService({}, options);
    const bool armedBefore = isCloseOnNoMessage;
    const QueueLoader::Request request = m_loader.nextRequest();
    bool loaded = false;
    bool appended = false;
    QStringList rowErrors;
    {
        std::string answer;
        bool called = false;
        try {
            const auto client = services::BindBusinessAPI(businessEndpoint(), options);
            answer = client->Outgoing_get(EntityID, UserName.toStdString(), Password.toStdString(), 6, 0, 0, "0",
                                          request.limitFrom, request.limitCount);
            called = true;
        } catch (const std::exception &e) {
            // Silent on screen in an unattended run, so the log is where the cause can be found.
            AppendConsoleLog(QStringLiteral("The queue could not be loaded: ") + QString::fromUtf8(e.what()),
                             QStringLiteral("ERROR Outgoing_get"));
            if (!Unattended())
                notify(QStringLiteral("Can't connect to server"));
        }
        if (called) {
            const services::JsonAnswer json(answer);
            if (json.shape() == services::JsonAnswer::Shape::NotJson) {
                AppendConsoleLog(QStringLiteral("The queue answer is not JSON"), QStringLiteral("ERROR Outgoing_get"));
                if (!Unattended())
                    notify(QStringLiteral("Json from web server not correct !! Please contact administrator !"));
            } else if (json.shape() == services::JsonAnswer::Shape::Object) {
                notify(QString::fromStdString(json.member("ResultMessage").value_or("")));
            } else if (json.shape() == services::JsonAnswer::Shape::Array) {
                m_listingPage = true;
                struct ListingEnd
                {
                    RelayCore *w;
                    ~ListingEnd()
                    {
                        w->m_listingPage = false;
                        w->runHeldAction();
                    }
                } listingEnd {this};
                loaded = true;
                const QueueLoader::Page page =
                    m_loader.takePage(json, [&](const std::string &body) { return shortLinks->ReplaceShortLink(body); });
                QSet<QString> listed;
                for (const RelayRow &row : m_rows)
                    listed.insert(row.idText);
                for (const QueueLoader::Page::Element &element : page.elements) {
                    if (!element.row) {
                        rowErrors << element.error;
                    } else if (const QString &idText = element.row->idText;
                               // A message already listed, or sent in this run, is not listed again.
                               !listed.contains(idText) && !m_sentThisRun.contains(idText) && !journaledOut(idText)) {
                        appendRow(*element.row);
                        recordState(idText, int(SendJournal::State::Listed), element.row->destination);
                        listed.insert(idText);
                        appended = true;
                    }
                    QCoreApplication::processEvents();
                    if (isTerminated)
                        return;
                }
                switch (m_loader.finishPage(page)) {
                case QueueLoader::Next::AtOnce:
                    pageAgainTimer->start();
                    break;
                case QueueLoader::Next::Later:
                    enable(tmrGetMessages);
                    break;
                case QueueLoader::Next::Done:
                    tmrGetMessages->stop();
                    break;
                }
            }
        }
    }
    for (const QString &e : rowErrors)
        notify(e, Notice::Error);
    // Decided once per load, when its first page has been answered: the pages after it only append
    // rows, which the running loop reaches; deciding again at each of them would restart the loop at
    // the first row every 2 s and cut into its pause.
    if (isCloseOnNoMessage && request.firstOfLoad && !m_loader.firstPagePending() && loaded) {
        if (m_rows.isEmpty())
            Close();
        else if (!m_sendStep.running())
            btnSendClick();
    } else if (appended) {
        resumeLoopForNewRows();
    } else if (armedBefore && !loaded && Unattended() && !isTerminated) {
        // A failed load in the armed cycle tries again 20 s later instead of waiting for the hour.
        enable(unattendedReloadTimer);
    }
}

void RelayCore::resumeLoopForNewRows()
{
    // The loop of an unattended run that ran out while the load was still paging goes on with the
    // new rows instead of waiting for the reload 20 s later.
    if (!Unattended() || !sentClicked || isTerminated || m_sendStep.running() || sendingHeld() || !VIdever1 ||
        !VIdever1->Auth(false))
        return;
    if (m_pauseLeft || tmrSendOneMessage->isActive() || tmrWaitCountdown->isActive())
        return;
    btnSendClick();
}

void RelayCore::btnSendClick()
{
    if (m_sendStep.running() || sendingHeld())
        return;
    sentClicked = true;
    setSendEnabled(false);
    FSendingRow = 0;
    const bool taken = SendNextMessage();
    setSendEnabled(!taken);
    setRunning(unattendedReloadTimer, m_sendEnabled);
}

void RelayCore::tmrSendOneMessageTimer()
{
    tmrSendOneMessage->stop();
    if (isTerminated || m_sendStep.running() || sendingHeld())
        return;
    const bool taken = SendNextMessage();
    setSendEnabled(!taken);
    setRunning(unattendedReloadTimer, m_sendEnabled);
    setRunning(tmrFinalizing, unattendedReloadTimer->isActive());
}

bool RelayCore::SendNextMessage()
{
    if (m_pauseLeft) {
        enable(tmrWaitCountdown);
        return false;
    }
    if (m_sendStep.running() || m_journalBroken) {
        if (m_journalBroken)
            tellJournalBroken();
        return false;
    }
    while (FSendingRow < m_rows.size() &&
           (!m_rows[FSendingRow].sendable() || m_sentThisRun.contains(m_rows[FSendingRow].idText)))
        FSendingRow += 1;
    if (FSendingRow >= m_rows.size())
        return false;
    const RelayRow &row = m_rows[FSendingRow];
    const QString id = row.idText;
    if (!row.id)
        throw std::runtime_error("'" + id.toStdString() + "' is not a valid integer value");
    const qint32 outgoingID = *row.id;
    const QString destination = row.destination;
    const QString text = row.text;

    const SendStep::Running running(m_sendStep, [this] { runHeldAction(); });
    unattendedReloadTimer->stop();
    setSendEnabled(false);

    const SendStep::Outcome step = m_sendStep.run(VIdever1, destination, text, [&] {
        m_journal->SetEntityId(EntityID ? std::optional<qint32>(EntityID) : std::nullopt);
        return recordState(id, int(SendJournal::State::Sending), destination) ? QString() : m_journal->LastError();
    });
    switch (step.kind) {
    case SendStep::Outcome::Kind::Unknown:
        m_sentThisRun.insert(id);
        if (!step.ticket.isEmpty())
            m_unknownTickets.insert(step.ticket, id);
        recordState(id, int(SendJournal::State::Unknown), destination, step.status);
        ++m_counters.unknown;
        break;
    case SendStep::Outcome::Kind::Sent:
        m_sentThisRun.insert(id);
        recordState(id, int(SendJournal::State::Sent), destination, QString(), step.messageId, step.messageAt);
        AppendConsoleLog(QStringLiteral("Outgoing %1 sent to %2, WhatsApp message id %3")
                             .arg(id, destination, step.messageId.isEmpty() ? QStringLiteral("(none)") : step.messageId),
                         QStringLiteral("Send"));
        m_lastSend = QDateTime::currentDateTime();
        registry->WriteDateTime("LastSent", *m_lastSend);
        ++m_counters.sent;
        break;
    case SendStep::Outcome::Kind::NotSent:
        ++m_counters.failed;
        break;
    case SendStep::Outcome::Kind::Failed:
        ++m_counters.failed;
        m_lastError = step.status;
        if (!m_journalBroken)
            recordState(id, int(SendJournal::State::Failed), destination, step.status);
        break;
    }
    if (step.kind != SendStep::Outcome::Kind::NotSent)
        setRowStatus(id, step.state, step.status);

    OutcomeReporter::Outcome report {outgoingID, step.reportStatus, step.reportText, destination};
    const auto reported = [&] {
        if (step.kind == SendStep::Outcome::Kind::Unknown)
            journalReported(id);
        else if (step.kind == SendStep::Outcome::Kind::Sent)
            recordState(id, int(SendJournal::State::Reported), destination, report.text);
        else if (step.kind == SendStep::Outcome::Kind::NotSent)
            recordState(id, int(SendJournal::State::Failed), destination, report.text);
    };
    if (const QString failure = UpdateData(report); failure.isEmpty()) {
        reported();
    } else if (step.kind == SendStep::Outcome::Kind::Failed) {
        // The report of a failure is the second one already: its failure goes to the error display.
        throw std::runtime_error(failure.toStdString());
    } else {
        // The first report failed: the row shows it, and the outcome is reported once more. A
        // message that went out stays reported as sent; an unknown outcome stays unknown.
        m_lastError = failure;
        if (step.kind == SendStep::Outcome::Kind::Unknown)
            setRowStatus(id, RelayRow::State::Unknown, step.status + " (" + failure + ")");
        else
            setRowStatus(id, RelayRow::State::Failed, failure);
        if (step.kind == SendStep::Outcome::Kind::NotSent) {
            report.text = failure;
            report.status = 1;
            if (!m_journalBroken)
                recordState(id, int(SendJournal::State::Failed), destination, failure);
        }
        // When this second report fails too, its failure ends the step and goes to the error display.
        if (const QString again = UpdateData(report); !again.isEmpty())
            throw std::runtime_error(again.toStdString());
        if (step.kind == SendStep::Outcome::Kind::Sent || step.kind == SendStep::Outcome::Kind::Unknown)
            reported();
    }
    QCoreApplication::processEvents();
    FSendingRow += 1;
    emit countersChanged();
    if (step.sent()) {
        setPause(delayBetweenMessagesInSeconds);
        enable(tmrWaitCountdown);
    } else {
        enable(tmrSendOneMessage);
    }
    return true;
}

void RelayCore::tmrWaitCountdownTimer()
{
    tmrWaitCountdown->stop();
    if (isTerminated)
        return;
    if (m_pauseLeft.value_or(0) > 0) {
        setPause(*m_pauseLeft - 1);
        tmrWaitCountdown->start();
        return;
    }
    setPause(std::nullopt);
    if (sentClicked)
        enable(tmrSendOneMessage);
}

QString RelayCore::UpdateData(const OutcomeReporter::Outcome &outcome)
{
    // Every outcome but a send reaches the service through here: the log gets each one too.
    if (outcome.status != -1)
        AppendConsoleLog(QStringLiteral("Outgoing %1 to %2 not sent: %3").arg(outcome.id).arg(outcome.destination, outcome.text),
                         QStringLiteral("Send failed"));
    const QString failure = report(outcome);
    if (!failure.isEmpty()) {
        ++m_counters.reportsFailed;
        emit countersChanged();
        // The row shows it too, but nobody watches the window of an unattended run.
        AppendConsoleLog(failure, QStringLiteral("ERROR Outgoing_set"));
        enable(tmrErrorClose);
    }
    return failure;
}

QString RelayCore::report(const OutcomeReporter::Outcome &outcome)
{
    m_loader.noteReported(outcome.id);
    return m_reporter.report(account(), serviceOptions(), outcome);
}

void RelayCore::RecoverJournal()
{
    const JournalRecovery::Result r =
        JournalRecovery::run(*m_journal, [this](const OutcomeReporter::Outcome &o) { return report(o); });
    m_sentThisRun.unite(r.handled);
    if (r.written && m_events)
        m_events->kick();
    if (r.failed) {
        m_journalBroken = true;
        tellJournalBroken();
    }
    for (const RelayRow &row : r.rows)
        appendRow(row);
}
