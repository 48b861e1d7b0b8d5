#pragma once

#include "BridgeConstants.h"
#include "ExitCodes.h"
#include "ProgramSettings.h"
#include "OutcomeReporter.h"
#include "QueueLoader.h"
#include "RelayRow.h"
#include "SendStep.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;
class EventDelivery;
class SendJournal;
class SenderBridge;

namespace platform {
class UserRegistry;
}

/// The sender without its window: the queue as rows, the session, the send loop with its pause, the
/// unattended cycle, the closing and the exit code. The paging of the queue, the step that hands one
/// message to the bridge, the status update and the recovery of the journal are collaborators with
/// state of their own. It runs under a QCoreApplication; a window, when there is one, draws it from
/// its signals and hands it the operator's clicks. Every timer of the sender lives here, with its
/// documented interval.
class RelayCore : public QObject
{
    Q_OBJECT

public:
    enum class Notice { Information, Warning, Error };

    /// Counts of this run: rows listed (a reload lists its rows again), messages sent, steps that
    /// failed or found the bridge not sending, outcomes unknown, and status updates that failed.
    struct Counters
    {
        int listed = 0;
        int sent = 0;
        int failed = 0;
        int unknown = 0;
        int reportsFailed = 0;
    };

    /// `settings`: the extra section of "Settings.ini" as the start read it.
    explicit RelayCore(const ProgramSettings &settings, QObject *parent = nullptr);
    ~RelayCore() override;

    /// Reads the settings, the registry and the journal, and starts the activation and the hour
    /// close. Called once its listeners are connected.
    void Start();

    /// The bridge component; the core takes it over (tests give a double).
    void SetBridge(SenderBridge *bridge);
    SenderBridge *Bridge() const { return VIdever1; }

    /// The pause text: "0", minutes, ":", seconds with a leading 0 below 10.
    static QString PauseText(int seconds);
    /// Why the session is offline, in a receiver's words.
    static QString StatusReason(TStatusType status);
    /// "Settings.ini" next to the executable.
    QString SettingsFileName() const;

    // What a window or console shows.
    const QList<RelayRow> &Rows() const { return m_rows; }
    bool Online() const { return m_online; }
    /// Status panel 1: "OFFLINE", "ONLINE", "FINALIZING n" or "Closing...".
    QString SessionText() const { return m_sessionText; }
    /// Seconds of the pause still to run; empty when no pause runs.
    std::optional<int> PauseSecondsLeft() const { return m_pauseLeft; }
    /// What the bridge or the browser says is wrong with the page; empty when nothing is.
    QString ProblemText() const { return m_problemText; }
    QString LastError() const { return m_lastError; }
    Counters Totals() const { return m_counters; }
    std::optional<QDateTime> LastSendTime() const { return m_lastSend; }
    bool SendEnabled() const { return m_sendEnabled; }
    bool LogoutEnabled() const { return m_logoutEnabled; }
    bool Unattended() const { return firstArgument == QLatin1String("-autosend"); }
    /// True from taking a row until its report has been made.
    bool SendStepRunning() const { return m_sendStep.running(); }
    /// Closing has begun: the handlers of the timers do nothing from now on.
    bool terminated() const { return isTerminated; }
    /// The service's address and the account, as the settings and the command line gave them.
    ServiceAccount account() const { return {Urlname, UserName, Password, EntityID}; }
    /// The service clients' options, for the service address in use.
    services::SoapOptions serviceOptions() const;
    /// The page supervisor holds sending while it brings the page back.
    bool SendingPaused() const { return m_sendingPaused; }
    /// An operator or console paused sending.
    bool SendingPausedByOperator() const { return m_operatorPaused; }
    /// True once a close has been asked for: nothing new (loader, login) starts after it.
    bool CloseDecided() const { return m_closeDecided; }
    /// True once a close is under way, whatever asked for it.
    bool Closing() const { return m_closeDecided || isTerminated; }
    /// The send journal could not be opened or written: no message is sent for the rest of the run.
    bool JournalBroken() const { return m_journalBroken; }
    /// True while the stored password could not be opened and no new one was given.
    bool PasswordUnreadable() const { return m_passwordUnreadable; }
    SendJournal *Journal() const { return m_journal.get(); }
    /// The delivery of events to the business's receiver; null when "EventsUrl" is empty.
    EventDelivery *Events() const { return m_events.get(); }
    /// What the run ended as, for the process exit code; asked when the message loop has ended.
    ::ExitCode RunExitCode() const;

    /// How a close request reaches its owner: a window closes itself (and asks FormClose); without
    /// one the core asks FormClose directly.
    void SetCloser(std::function<void()> closer) { m_closer = std::move(closer); }
    /// Every close request, whatever its source; false when it is refused for now.
    bool FormClose();
    /// Asks for a close (the close timers, EXIT, an empty unattended queue, a lost session).
    void Close();
    /// Runs an event's handler: a failure leaving it goes to the error display (noticeRequested), as
    /// every handler's failure does.
    void guarded(const std::function<void()> &handler);
    /// Asks for a close later, from the event loop (bad arguments).
    void RequestClose();
    /// The run cannot go on with what it was given (a refused command line, no account in a headless
    /// run): closes as RequestClose does, with the exit code of a refused command line.
    void CloseAsRefused();
    /// The system asks the program to end (a service stop, Ctrl+C): closes as EXIT does, without
    /// asking an operator.
    void Stop();

    /// The window became active: the activation procedure runs 100 ms later.
    void FormActivate();
    /// Reads "Settings.ini" into the fields; answers whether the file exists.
    bool IniFileRead();
    /// Clears the rows, reads the settings again and starts the loader (after SAVE). While a message
    /// is being sent this waits until its step has ended.
    void ClearAndReloadList();
    /// The page supervisor's pause: no new row is taken while set; clearing it goes on with the row
    /// the loop paused at.
    void SetSendingPaused(bool paused);
    /// The page could not be brought back: ends the session (and an unattended run) as a lost
    /// connection does.
    void EndRunAsLostConnection();
    /// A problem of the page that the browser reports itself.
    void ReportProblem(const QString &text);
    /// The browser runtime cannot be used (missing, broken, never answering): said on stderr, in the
    /// console log and on the status bar; an unattended run ends (exit code 1), an interactive one
    /// says it in a box and stays.
    void BrowserUnusable(const QString &reason);

public slots:
    // Actions of an operator or a console.
    void Logout() { btn2Click(); }
    void ReloadQueue() { btnLoadMessageClick(); }
    /// No new row is taken until ResumeSending; a step under way ends as usual. Kept apart from the
    /// supervisor's pause, so that a recovery that ends does not undo it.
    void PauseSending();
    void ResumeSending();

public:
    // The operator's actions and the documented procedures a window forwards.
    void btnLoginClick();
    void VIdever1GetStatus(QObject *Sender);
    void VIdever1Disconnected(QObject *Sender);
    void VIdever1DisconnectedBrute(QObject *Sender);
    void btn2Click();
    void btnLoadMessageClick();
    void btnSendClick();

signals:
    // The rows: one appended, one's state changed, or all cleared.
    void rowAppended(int index);
    void rowChanged(int index);
    void rowsCleared();
    void sessionTextChanged(const QString &text);
    void onlineChanged(bool online);
    void pauseChanged();
    void actionsChanged();
    void problemChanged(const QString &text);
    void countersChanged();
    /// A message for the operator (a box in the window, the log in a headless run).
    void noticeRequested(const QString &text, RelayCore::Notice kind);
    /// The command line was read: unattended or not.
    void modeRead(bool unattended);
    /// The activation procedure needs the settings window (no settings file, no entity id).
    void settingsWanted();
    /// The session went online: the window fixes its console's scroll bar.
    void wentOnline();
    /// A close was decided and asked for from the event loop (a refused command line).
    void closeRequested();

private:
    friend class RelayCoreTestAccess;

    /// The command-line step of the activation procedure: unattended mode and the four values.
    void ReadCommandLine();
    /// Before the first load: outcomes that a run which ended early left unreported are reported.
    void RecoverJournal();
    void tmrActivateTimer();
    void actOnUnusableBrowser();
    void tmrStopAppTimer();
    void tmr2Timer();
    void tmrFinalizingTimer();
    void tmrGetMessagesTimer();
    void tmrSendOneMessageTimer();
    bool SendNextMessage();
    void tmrWaitCountdownTimer();
    /// Reports one outcome (Outgoing_set); the failure's text, or empty. A failure also starts the
    /// error close.
    QString UpdateData(const OutcomeReporter::Outcome &outcome);
    QString report(const OutcomeReporter::Outcome &outcome);

    QTimer *tmrActivate = nullptr;
    QTimer *tmrGetMessages = nullptr;
    QTimer *tmrSendOneMessage = nullptr;
    QTimer *tmrWaitCountdown = nullptr;
    QTimer *unattendedReloadTimer = nullptr;
    QTimer *tmrFinalizing = nullptr;
    QTimer *tmrHourClose = nullptr;
    QTimer *tmrErrorClose = nullptr;
    QTimer *tmrStopApp = nullptr;
    /// Runs the loader again at once when an answer showed that its position fell short.
    QTimer *pageAgainTimer = nullptr;

    qint32 FSendingRow = 0;
    bool isTerminated = false;
    bool isCloseOnNoMessage = false;
    qint32 finalizingCount = 0;
    std::unique_ptr<platform::UserRegistry> registry;
    bool sentClicked = false;
    bool isNoIniFile = false;
    qint32 delayBetweenMessagesInSeconds = 0;
    QString Urlname;
    QString Password;
    QString UserName;
    QString firstArgument;
    qint32 EntityID = 0;
    bool AutoAdjustNumber = false;

    QueueLoader m_loader;
    SendStep m_sendStep;
    OutcomeReporter m_reporter;

    void FormCreate();
    void notify(const QString &text, Notice kind = Notice::Information);
    int rowIndexById(const QString &idText) const;
    void appendRow(RelayRow row);
    void setRowStatus(const QString &idText, RelayRow::State state, const QString &status);
    void clearRows();
    void setSessionText(const QString &text);
    void setSendEnabled(bool on);
    void setLogoutEnabled(bool on);
    void setPause(std::optional<int> seconds);
    void holdWhileRowsInUse(std::function<void()> action);
    void runHeldAction();
    std::string businessEndpoint() const;
    /// Writes a state into the journal; when it cannot be written, sending stops with one message.
    bool recordState(const QString &id, int state, const QString &destination = QString(), const QString &note = QString(),
                     const QString &messageId = QString(), const QDateTime &whatsAppAt = QDateTime());
    /// An unknown outcome reached the service; a failed write is told like any other.
    void journalReported(const QString &id);
    void tellJournalBroken();
    /// After a page appended rows: an unattended loop that ran out before they came goes on.
    void resumeLoopForNewRows();
    bool sendingHeld() const { return m_sendingPaused || m_operatorPaused; }
    void resumeAfterHold();

    const ProgramSettings m_settings;
    SenderBridge *VIdever1 = nullptr;
    QList<RelayRow> m_rows;
    QString m_sessionText;
    bool m_online = false;
    std::optional<int> m_pauseLeft;
    QString m_problemText;
    QString m_lastError;
    Counters m_counters;
    std::optional<QDateTime> m_lastSend;
    bool m_sendEnabled = false;
    bool m_logoutEnabled = true;
    std::function<void()> m_closer;

    bool m_passwordUnreadable = false;
    std::function<void()> m_heldAction;
    /// A page of the queue is being listed (its rows appended, events pumped between them).
    bool m_listingPage = false;
    QSet<QString> m_sentThisRun;
    /// Messages whose outcome was unknown, by the page's ticket of their send: a late result names it.
    QHash<QString, QString> m_unknownTickets;
    std::unique_ptr<SendJournal> m_journal;
    /// After the journal, so that it ends first.
    std::unique_ptr<EventDelivery> m_events;
    void startEvents();
    /// A session.status event when the session's state changes.
    void sessionEvent(const QString &status, const QString &reason = QString());
    QString m_lastSessionEvent;
    bool m_journalBroken = false;
    bool m_journalToldBroken = false;
    bool m_journalRecovered = false;
    bool m_sendingPaused = false;
    bool m_operatorPaused = false;
    bool m_closeDecided = false;
    bool m_startUpFailed = false;
    bool m_browserUnusable = false;
    bool m_browserUnusableTold = false; // its box shown or the end asked for
    bool m_inLogin = false;             // a login is starting the console (and its browser)
    bool m_commandLineRefused = false;
    bool m_stopRequested = false;
    bool m_endedWithoutSession = false;
};

/// Set when the delayed stop has run; the next close then ends the program.
extern bool isStopAppElapsed;
