#include "RelayCore.h"

#include "ChromiumBrowser.h"
#include "CommandLine.h"
#include "ConsoleLog.h"
#include "ExecutablePath.h"
#include "EventDelivery.h"
#include "EventsSetup.h"
#include "ExtraSettings.h"
#include "IBusinessAPI.h"
#include "Ismswebservice.h"
#include "JsonAnswer.h"
#include "LocalizedTexts.h"
#include "PageSupervisor.h"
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
#include "VIdever.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

bool isStopAppElapsed = false;

namespace {

const QString kNotSend = QStringLiteral("Not Send");
const QString kSend = QStringLiteral("Send");
const QString kNotConnected = QStringLiteral("Not connected to WhatsApp service server");
const QString kUnknownOutcome = QStringLiteral(
    "Outcome unknown: the sender stopped while this message was being sent; it is not sent again automatically");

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

// The bridge's own not-connected failures, in whatever language its texts are.
bool isBridgeNotConnected(const QString &text)
{
    return text == kNotConnected || (!Txt(TTextKey::TxtNotConnected).isEmpty() && text == Txt(TTextKey::TxtNotConnected)) ||
           (!Txt(TTextKey::TxtStatusDisconnected).isEmpty() && text == Txt(TTextKey::TxtStatusDisconnected));
}

QString programDir()
{
    return GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString::fromStdString(platform::programDataDir());
}

} // namespace

RelayCore::RelayCore(QObject *parent) : QObject(parent), m_sessionText(QStringLiteral("OFFLINE"))
{
    const ExtraSettings extra = ExtraSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString());
    const auto scaled = [&](int ms) { return qMax(1, ms * extra.timeScalePercent / 100); };
    m_reportWaitMs = scaled(m_reportWaitMs);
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

RelayCore::~RelayCore()
{
    ChromiumBrowser::StartFailureReporter() = nullptr;
}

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
    // The real bridge gets a supervisor of its page (a test double has no page).
    if (auto *page = qobject_cast<VIdever *>(bridge)) {
        ChromiumBrowser::StartFailureReporter() = [core = QPointer<RelayCore>(this)](const QString &reason) {
            if (core)
                core->BrowserUnusable(reason);
        };
        const ExtraSettings extra = ExtraSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString());
        new PageSupervisor(*this, *page, PageSupervisor::FromSettings(extra));
    }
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
    if (!sendingHeld() && (sentClicked || Unattended()) && !isTerminated && !m_stepRunning && VIdever1 && VIdever1->Auth(false))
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
    const ExtraSettings extra = ExtraSettings::load(dir);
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

bool RelayCore::journal(const QString &id, int state, const QString &destination, const QString &note,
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
    if (m_stepRunning || m_listingPage)
        m_heldAction = std::move(action);
    else
        action();
}

void RelayCore::runHeldAction()
{
    if (m_stepRunning || m_listingPage || !m_heldAction)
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
        FLimitFrom = 0;
        firstPagePending = true;
        m_loadRestarted = false;
        m_loadActive = false;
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
            setSendEnabled(!m_stepRunning);
            setLogoutEnabled(true);
            emit onlineChanged(true);
            registry->WriteBool("Installed", true);
            if (Unattended() && !m_stepRunning)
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
    if (!isTerminated && Unattended() && !m_pauseLeft && !m_stepRunning && !sendingHeld()) {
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
        FLimitFrom = 0;
        firstPagePending = true;
        m_loadRestarted = false;
        m_loadActive = false;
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
    std::map<std::string, std::string> shortLinkCache;
    const services::SoapOptions options = ServiceOptionsFromSettings(Urlname);
    // One short-link client per run, as the loader lives for one page.
    std::unique_ptr<services::Ismswebservice> shortLinks = services::BindShortLinkService({}, options);
    const bool armedBefore = isCloseOnNoMessage;
    if (!firstPagePending && m_loadActive && FLimitFrom <= 0) {
        // Everything before the position was reported: the load goes on with its first page again.
        FLimitFrom = 0;
        firstPagePending = true;
        m_loadRestarted = true;
        m_loadActive = false;
    }
    // A first page asked again inside a load that went on is no new load: nothing is decided on it.
    const bool firstPage = firstPagePending && !m_loadRestarted;
    const qint32 askedAt = FLimitFrom;
    bool loaded = false;
    bool appended = false;
    QStringList rowErrors;
    {
        std::string answer;
        bool called = false;
        try {
            const auto client = services::BindBusinessAPI(businessEndpoint(), options);
            const int from = firstPagePending ? (FLimitFrom == 0 ? -2147483647 : -FLimitFrom) : FLimitFrom;
            const int count = firstPagePending ? 20 : -1;
            answer = client->Outgoing_get(EntityID, UserName.toStdString(), Password.toStdString(), 6, 0, 0, "0",
                                          from, count);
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
                if (firstPagePending) {
                    // A first page gives the positions anew.
                    m_loadOrder.clear();
                    m_loadIndex.clear();
                    m_loadReported.clear();
                    m_loadActive = true;
                    m_loadRestarted = false;
                }
                int repeatedAt = -1;
                QSet<QString> listed;
                for (const RelayRow &row : m_rows)
                    listed.insert(row.idText);
                const int count = int(json.size());
                for (int i = 0; i < count; ++i) {
                    // Its place in the service's order, whether it is listed or not.
                    const auto placeId = json.isObjectAt(size_t(i)) ? json.memberAt(size_t(i), "OutgoingID") : std::nullopt;
                    const QString key = placeId ? loadKey(QString::fromStdString(*placeId))
                                                : QStringLiteral("?") + QString::number(m_loadOrder.size());
                    if (const auto seen = m_loadIndex.constFind(key); seen != m_loadIndex.cend()) {
                        if (count == 1)
                            repeatedAt = *seen;
                    } else {
                        m_loadIndex.insert(key, int(m_loadOrder.size()));
                        m_loadOrder << key;
                    }
                    try {
                        if (!json.isObjectAt(size_t(i)))
                            throw std::runtime_error("The queue element " + std::to_string(i + 1) + " is not an object.");
                        const auto id = json.memberAt(size_t(i), "OutgoingID");
                        const auto body = json.memberAt(size_t(i), "MessageBody");
                        if (!id || !body)
                            throw std::runtime_error("The queue element " + std::to_string(i + 1) +
                                                     " has no \"OutgoingID\" or \"MessageBody\".");
                        std::string expansion = *body;
                        if (QString::fromStdString(*body).toUpper().contains(QLatin1String("<SHORTURL"))) {
                            auto hit = shortLinkCache.find(*body);
                            if (hit == shortLinkCache.end())
                                hit = shortLinkCache.emplace(*body, shortLinks->ReplaceShortLink(*body)).first;
                            expansion = hit->second;
                        }
                        // The row's text is the expansion plus CR LF, byte for byte: an edit control as
                        // buffer would turn CR LF and U+2028 inside the text into its own line breaks.
                        const QString text = QString::fromStdString(expansion) + QStringLiteral("\r\n");
                        const auto destination = json.memberAt(size_t(i), "Destination");
                        if (!destination)
                            throw std::runtime_error("The queue element " + std::to_string(i + 1) +
                                                     " has no \"Destination\".");
                        const QString idText = QString::fromStdString(*id);
                        // A message already listed, or sent in this run, is not listed again.
                        if (!listed.contains(idText) && !m_sentThisRun.contains(idText) && !journaledOut(idText)) {
                            appendRow(RelayRow {idText, decimalInt32(idText), text, QString::fromStdString(*destination),
                                                RelayRow::State::Waiting, kNotSend});
                            journal(idText, int(SendJournal::State::Listed), QString::fromStdString(*destination));
                            listed.insert(idText);
                            appended = true;
                        }
                    } catch (const std::exception &e) {
                        rowErrors << QString::fromUtf8(e.what());
                    }
                    QCoreApplication::processEvents();
                    if (isTerminated)
                        return;
                }
                // FLimitFrom has moved back by the reports made while this page was listed.
                bool again = false;
                if (firstPagePending && count == 20) {
                    FLimitFrom += 20;
                } else if (!firstPagePending && count == 1 && repeatedAt >= 0) {
                    // The position fell short (the service kept messages that were reported): ask at
                    // once from the first place not known to be listed.
                    FLimitFrom = positionAfterRepeat(repeatedAt, askedAt) + (FLimitFrom - askedAt);
                    again = true;
                } else if (!firstPagePending && count == 1) {
                    FLimitFrom += 1;
                } else {
                    FLimitFrom = 1;
                }
                const bool goesOn = firstPagePending ? count == 20 : count == 1;
                firstPagePending = false;
                m_loadActive = goesOn;
                if (!again)
                    m_pageAgainRuns = 0;
                if (goesOn && again && m_pageAgainRuns < 3) {
                    ++m_pageAgainRuns;
                    pageAgainTimer->start();
                } else {
                    m_pageAgainRuns = 0;
                    setRunning(tmrGetMessages, goesOn);
                }
            }
        }
    }
    for (const QString &e : rowErrors)
        notify(e, Notice::Error);
    // Decided once per load, when its first page has been answered: the pages after it only append
    // rows, which the running loop reaches; deciding again at each of them would restart the loop at
    // the first row every 2 s and cut into its pause.
    if (isCloseOnNoMessage && firstPage && !firstPagePending && loaded) {
        if (m_rows.isEmpty())
            Close();
        else if (!m_stepRunning)
            btnSendClick();
    } else if (appended) {
        resumeLoopForNewRows();
    } else if (armedBefore && !loaded && Unattended() && !isTerminated) {
        // A failed load in the armed cycle tries again 20 s later instead of waiting for the hour.
        enable(unattendedReloadTimer);
    }
}

QString RelayCore::loadKey(const QString &id)
{
    // The id as the service counts it, so that "015" listed and 15 reported are one message.
    if (const auto n = decimalInt32(id))
        return QString::number(*n);
    return QStringLiteral("text:") + id;
}

void RelayCore::noteReported(qint32 id)
{
    const QString key = QString::number(id);
    if (!m_loadIndex.contains(key))
        return;
    m_loadReported.insert(key);
    // Whether or not the service took it off: moving back too far only repeats a listed message. A
    // first page still to come gives the positions anew.
    if (m_loadActive)
        FLimitFrom -= 1;
}

qint32 RelayCore::positionAfterRepeat(int index, qint32 askedAt) const
{
    // The repeated message stands at the asked position; of those after it in the load's order only
    // the unreported are surely still queued before the first one not yet seen.
    qint32 position = askedAt + 1;
    for (int i = index + 1; i < m_loadOrder.size(); ++i)
        if (!m_loadReported.contains(m_loadOrder[i]))
            ++position;
    return position;
}

void RelayCore::resumeLoopForNewRows()
{
    // The loop of an unattended run that ran out while the load was still paging goes on with the
    // new rows instead of waiting for the reload 20 s later.
    if (!Unattended() || !sentClicked || isTerminated || m_stepRunning || sendingHeld() || !VIdever1 ||
        !VIdever1->Auth(false))
        return;
    if (m_pauseLeft || tmrSendOneMessage->isActive() || tmrWaitCountdown->isActive())
        return;
    btnSendClick();
}

void RelayCore::btnSendClick()
{
    if (m_stepRunning || sendingHeld())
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
    if (isTerminated || m_stepRunning || sendingHeld())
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
    if (m_stepRunning || m_journalBroken) {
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
    outgoingID = *row.id;
    const QString destination = row.destination;
    const QString text = row.text;

    m_stepRunning = true;
    unattendedReloadTimer->stop();
    setSendEnabled(false);
    struct StepEnd
    {
        RelayCore *w;
        ~StepEnd()
        {
            w->m_stepRunning = false;
            w->runHeldAction();
        }
    } stepEnd {this};

    bool wasSent = false;
    bool failureCounted = false;
    QString bridgeError;
    // The page took the message and WhatsApp's result did not come: it may have gone out.
    QString unknownOutcome;
    const auto setStatus = [&](RelayRow::State state, const QString &status) { setRowStatus(id, state, status); };
    try {
        QMetaObject::Connection warning;
        if (!VIdever1)
            throw std::runtime_error(kNotConnected.toStdString());
        warning = connect(VIdever1, &SenderBridge::OnErroAndWarning, this,
                          [&](QObject *, const QString &error, const QString &info) {
                              bridgeError = info.isEmpty() ? error : error + ": " + info;
                          });
        try {
            VIdever1->Auth(true);
            // On disk before the page is asked: a crash from here on is never followed by a resend.
            m_journal->SetEntityId(EntityID ? std::optional<qint32>(EntityID) : std::nullopt);
            if (!journal(id, int(SendJournal::State::Sending), destination))
                throw std::runtime_error(m_journal->LastError().toStdString());
            VIdever1->Send(destination + "@c.us", text, wasSent, QString());
        } catch (const SendOutcomeUnknown &e) {
            unknownOutcome = QString::fromUtf8(e.what());
        } catch (...) {
            disconnect(warning);
            throw;
        }
        disconnect(warning);
        if (!unknownOutcome.isEmpty()) {
            // Never sent again, also not after a restart; reported as failed with what is known.
            m_sentThisRun.insert(id);
            if (VIdever1 && !VIdever1->LastSendTicket().isEmpty())
                m_unknownTickets.insert(VIdever1->LastSendTicket(), id);
            journal(id, int(SendJournal::State::Unknown), destination, unknownOutcome);
            setStatus(RelayRow::State::Unknown, unknownOutcome);
            ErrorMessage = unknownOutcome;
            reportStatus = 1;
            ++m_counters.unknown;
        } else if (wasSent) {
            const QString messageId = VIdever1 ? VIdever1->LastMessageId() : QString();
            m_sentThisRun.insert(id);
            journal(id, int(SendJournal::State::Sent), destination, QString(), messageId, VIdever1->LastMessageAt());
            AppendConsoleLog(QStringLiteral("Outgoing %1 sent to %2, WhatsApp message id %3")
                                 .arg(id, destination, messageId.isEmpty() ? QStringLiteral("(none)") : messageId),
                             QStringLiteral("Send"));
            m_lastSend = QDateTime::currentDateTime();
            registry->WriteDateTime("LastSent", *m_lastSend);
            setStatus(RelayRow::State::Sent, kSend);
            ErrorMessage = QStringLiteral("Sent");
            reportStatus = -1;
            ++m_counters.sent;
        } else if (!bridgeError.isEmpty()) {
            // An argument the bridge refused is a failure of this message, not a retry for ever.
            throw std::runtime_error(bridgeError.toStdString());
        } else {
            ErrorMessage = kNotConnected;
            reportStatus = 0;
            ++m_counters.failed;
            failureCounted = true;
        }
        DestinationNumber = destination;
        UpdateData();
        if (!unknownOutcome.isEmpty())
            journalReported(id);
        else
            journal(id, int(wasSent ? SendJournal::State::Reported : SendJournal::State::Failed), destination,
                    ErrorMessage);
    } catch (const std::exception &e) {
        QString failure = QString::fromUtf8(e.what());
        if (!wasSent && unknownOutcome.isEmpty() && isBridgeNotConnected(failure))
            failure = kNotConnected;
        if (unknownOutcome.isEmpty())
            setStatus(failure == kNotConnected ? RelayRow::State::NotConnected : RelayRow::State::Failed, failure);
        else
            setStatus(RelayRow::State::Unknown, unknownOutcome + " (" + failure + ")");
        // A step the bridge did not send and whose report then failed is still one failure.
        if (!wasSent && unknownOutcome.isEmpty() && !failureCounted)
            ++m_counters.failed;
        m_lastError = failure;
        DestinationNumber = destination;
        // A message that went out stays reported as sent; only the row shows the failed report.
        // An unknown outcome stays unknown.
        ErrorMessage = wasSent ? QStringLiteral("Sent") : !unknownOutcome.isEmpty() ? unknownOutcome : failure;
        reportStatus = wasSent ? -1 : (failure == kNotConnected ? 0 : 1);
        if (!wasSent && unknownOutcome.isEmpty() && !m_journalBroken)
            journal(id, int(SendJournal::State::Failed), destination, failure);
        UpdateData();
        if (wasSent)
            journal(id, int(SendJournal::State::Reported), destination, ErrorMessage);
        else if (!unknownOutcome.isEmpty())
            journalReported(id);
    }
    QCoreApplication::processEvents();
    FSendingRow += 1;
    emit countersChanged();
    if (wasSent) {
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

namespace {

struct StatusUpdate
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::string failure;
};

} // namespace

std::string RelayCore::reportOutcome(int id, int status, const QString &error, const QString &destination)
{
    noteReported(id);
    // A client of its own: a worker that outlived its wait may still be using the last one.
    std::shared_ptr<services::IBusinessAPI> client = services::BindBusinessAPI(businessEndpoint(), ServiceOptionsFromSettings());
    auto state = std::make_shared<StatusUpdate>();
    std::thread([state, client, entity = EntityID, user = UserName.toStdString(), pw = Password.toStdString(), id,
                 status, error = error.toStdString(), destination = destination.toStdString()] {
        std::string failure;
        try {
            client->Outgoing_set(entity, user, pw, id, status, error, destination);
        } catch (const std::exception &e) {
            failure = e.what();
            if (failure.empty())
                failure = "the status update failed";
        } catch (...) {
            failure = "the status update failed";
        }
        std::lock_guard<std::mutex> guard(state->lock);
        state->done = true;
        state->failure = failure;
        state->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> wait(state->lock);
    // The documented wait does not process window messages.
    if (!state->finished.wait_for(wait, std::chrono::milliseconds(m_reportWaitMs), [&] { return state->done; }))
        return "Update outgoing failed. OutgoingId: " + std::to_string(id);
    // A report that did not arrive counts like one that timed out.
    if (!state->failure.empty())
        return "Update outgoing failed. OutgoingId: " + std::to_string(id) + ": " + state->failure;
    return {};
}

void RelayCore::UpdateData()
{
    // Every outcome but a send reaches the service through here: the log gets each one too.
    if (reportStatus != -1)
        AppendConsoleLog(QStringLiteral("Outgoing %1 to %2 not sent: %3").arg(outgoingID).arg(DestinationNumber, ErrorMessage),
                         QStringLiteral("Send failed"));
    const std::string failure = reportOutcome(outgoingID, reportStatus, ErrorMessage, DestinationNumber);
    if (!failure.empty()) {
        ++m_counters.reportsFailed;
        emit countersChanged();
        // The row shows it too, but nobody watches the window of an unattended run.
        AppendConsoleLog(QString::fromStdString(failure), QStringLiteral("ERROR Outgoing_set"));
        enable(tmrErrorClose);
        throw std::runtime_error(failure);
    }
}

void RelayCore::RecoverJournal()
{
    if (!m_journal->IsOpen())
        return;
    for (const SendJournal::Entry &e : m_journal->Unfinished()) {
        const auto id = decimalInt32(e.outgoingId);
        if (!id)
            continue;
        m_sentThisRun.insert(e.outgoingId);
        if (e.state == SendJournal::State::Sent) {
            // The page took it and the report did not arrive: report it as sent, never send it again.
            if (reportOutcome(*id, -1, QStringLiteral("Sent"), e.destination).empty())
                journal(e.outgoingId, int(SendJournal::State::Reported), e.destination, QStringLiteral("Sent"));
        } else {
            // The sender died while the page was being asked, or WhatsApp's result never came:
            // nobody knows whether it went out. On disk as unknown before the report.
            const QString note =
                e.state == SendJournal::State::Unknown && e.note.startsWith(QLatin1String("Outcome unknown: "))
                    ? e.note
                    : kUnknownOutcome;
            if (e.state != SendJournal::State::Unknown)
                journal(e.outgoingId, int(SendJournal::State::Unknown), e.destination, note);
            if (reportOutcome(*id, 1, note, e.destination).empty())
                journalReported(e.outgoingId);
            appendRow(RelayRow {e.outgoingId, id, QString(), e.destination, RelayRow::State::Unknown, note});
        }
    }
}
