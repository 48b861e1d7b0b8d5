#pragma once

#include "ExitCodes.h"

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class SendJournal;
class SenderBridge;
class Tfrminifile;

namespace platform {
class UserRegistry;
}

/// The sender's main window: button row, message list on the left, the browser's host panel on the
/// right, the three status panels, and the nine timers that drive the queue loader, the send loop,
/// the unattended cycle and the closing.
class Tfrmmain : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tfrmmain(QWidget *parent = nullptr);
    ~Tfrmmain() override;

    void SetSettingsWindow(Tfrminifile *window) { m_settings = window; }
    Tfrminifile *SettingsWindow() const { return m_settings; }
    /// The bridge component; the window takes it over (tests give a double).
    void SetBridge(SenderBridge *bridge);

    /// "%d.%d%d %d" of major, minor, release and build of the program's version.
    static QString GetVersionText();
    /// The pause text of status panel 2: "0", minutes, ":", seconds with a leading 0 below 10.
    static QString PauseText(int seconds);

    /// Reads "Settings.ini" into the fields; answers whether the file exists.
    bool IniFileRead();
    /// The command-line step of the activation procedure: unattended mode and the four values.
    void ReadCommandLine();
    /// Clears the message list, reads the settings again and starts the queue loader (after SAVE).
    /// While a message is being sent this waits until its step has ended.
    void ClearAndReloadList();
    /// Asks the window to close (bad arguments, the close timers).
    void RequestClose();
    /// True once a close has been asked for: nothing new (loader, login) starts after it.
    bool CloseDecided() const { return m_closeDecided; }
    /// What the run ended as, for the process exit code; asked when the message loop has ended.
    ::ExitCode RunExitCode() const;
    /// "Settings.ini" next to the executable.
    QString SettingsFileName() const;
    /// True while the stored password could not be opened and no new one was given.
    bool PasswordUnreadable() const { return m_passwordUnreadable; }
    bool Unattended() const { return parameterout == QLatin1String("-autosend"); }
    /// True from taking a row until its report has been made.
    bool SendStepRunning() const { return m_stepRunning; }

    // Event handlers of the window, public so the tests can drive them.
    void tmrActivateTimer();
    void btnLoginClick();
    void VIdever1GetStatus(QObject *Sender);
    void VIdever1Disconnected(QObject *Sender);
    void VIdever1DisconnectedBrute(QObject *Sender);
    void btn2Click();
    void btn9Click();
    void btn5Click();
    /// Opens the network preferences window.
    void btnNetworkClick();
    void tmrStopAppTimer();
    void tmr2Timer();
    void tmrFinalizingTimer();
    void tmrGetMessagesTimer();
    void btnLoadMessageClick();
    void btnSendClick();
    void tmrSendOneMessageTimer();
    bool SendNextMessage();
    void tmrWaitCountdownTimer();
    void UpdateData();
    /// Before the first load: outcomes that a run which ended early left unreported are reported.
    void RecoverJournal();
    SendJournal *Journal() const { return m_journal.get(); }
    /// The page supervisor's pause: no new row is taken while set; clearing it goes on with the
    /// row the loop paused at.
    void SetSendingPaused(bool paused);
    bool SendingPaused() const { return m_sendingPaused; }
    /// The page could not be brought back: ends the session (and an unattended run) as a lost
    /// connection does.
    void EndRunAsLostConnection();

    QToolButton *btnLogin = nullptr;
    QToolButton *btnSend = nullptr;
    QToolButton *btnLoadMessage = nullptr;
    QToolButton *btn9 = nullptr;
    QToolButton *btnNetwork = nullptr;
    QToolButton *btn5 = nullptr;
    QToolButton *btn2 = nullptr;
    QFrame *pnl1 = nullptr;
    QFrame *pnl2 = nullptr;
    QFrame *pnl3 = nullptr;
    QTreeWidget *lv1 = nullptr;
    QPlainTextEdit *mmo1 = nullptr;
    QLabel *stat1Panels[3] = {nullptr, nullptr, nullptr};
    SenderBridge *VIdever1 = nullptr;

    QTimer *tmrActivate = nullptr;
    QTimer *tmrGetMessages = nullptr;
    QTimer *tmrSendOneMessage = nullptr;
    QTimer *tmrWaitCountdown = nullptr;
    QTimer *tmr2 = nullptr;
    QTimer *tmrFinalizing = nullptr;
    QTimer *tmrHourClose = nullptr;
    QTimer *tmrErrorClose = nullptr;
    QTimer *tmrStopApp = nullptr;
    /// Runs the loader again at once when an answer showed that its position fell short.
    QTimer *tmrPageAgain = nullptr;

    qint32 FSendingRow = 0;
    qint32 FLimitFrom = 0;
    bool isTerminated = false;
    bool isGetWithoutPdf = false;
    bool isCloseOnNoMessage = false;
    qint32 Finalizing = 0;
    std::unique_ptr<platform::UserRegistry> reg;
    bool sentClicked = false;
    bool isNoIniFile = false;
    qint32 delayBetweenMessagesInSeconds = 0;
    QString Urlname;
    QString Password;
    QString UserName;
    QString ErrorMessage;
    QString DestinationNumber;
    QString parameterout;
    qint32 EntityID = 0;
    qint32 outgoingID = 0;
    qint32 StatusMessage = 0;
    bool AutoAdjustNumber = false;

signals:
    /// Raised when the window asks to be closed.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void FormActivate();
    QTreeWidgetItem *rowById(const QString &id) const;
    void appendRow(const QString &id, const QString &text, const QString &destination);
    void holdWhileSending(std::function<void()> action);
    void showError(const QString &text);
    void guarded(const std::function<void()> &handler);
    std::string businessEndpoint() const;
    /// Outgoing_set on a worker of its own, waiting at most 60 s without pumping; the failure's text
    /// or empty when the report arrived.
    std::string reportOutcome(int id, int status, const QString &error, const QString &destination);
    /// Writes a state; when the journal cannot be written, sending stops with one message.
    bool journal(const QString &id, int state, const QString &destination = QString(), const QString &note = QString(),
                 const QString &messageId = QString());
    /// An unknown outcome reached the service; a failed write is told like any other.
    void journalReported(const QString &id);
    void tellJournalBroken();
    /// A report of a message the current load has seen: a service that takes reported messages off
    /// its queue moves the ones after it up, so the next position moves back with them.
    void noteReported(qint32 id);
    /// The position after an answer repeated a message this load had already seen at `index` in its
    /// order, `askedAt` being the position asked.
    qint32 positionAfterRepeat(int index, qint32 askedAt) const;
    /// After a page appended rows: an unattended loop that ran out before they came goes on.
    void resumeLoopForNewRows();
    static QString loadKey(const QString &id);

    Tfrminifile *m_settings = nullptr;
    bool m_passwordUnreadable = false;
    bool m_stepRunning = false;
    std::function<void()> m_heldAction;
    QSet<QString> m_sentThisRun;
    std::unique_ptr<SendJournal> m_journal;
    bool m_journalBroken = false;
    bool m_journalToldBroken = false;
    bool m_journalRecovered = false;
    bool m_sendingPaused = false;
    // The current load as the service answered it: each id in the order of the service's queue,
    // and those reported since. Reported ones may have left the queue, unreported ones have not.
    QStringList m_loadOrder;
    QHash<QString, int> m_loadIndex;
    QSet<QString> m_loadReported;
    bool m_loadActive = false;
    bool m_loadRestarted = false;
    int m_pageAgainRuns = 0;
    bool m_closeDecided = false;
    bool m_startUpFailed = false;
    bool m_commandLineRefused = false;
    bool m_endedWithoutSession = false;
};

/// Set when the delayed stop has run; the next close then ends the program.
extern bool isStopAppElapsed;
