#pragma once

#include <QMainWindow>

class QFrame;
class QLabel;
class QTimer;
class QToolButton;
class QTreeWidget;
class Tfrminifile;

/// The sender's main window: button row, message list on the left, the browser's host panel on the
/// right, and the three status panels.
class Tfrmmain : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tfrmmain(QWidget *parent = nullptr);
    ~Tfrmmain() override;

    void SetSettingsWindow(Tfrminifile *window) { m_settings = window; }
    Tfrminifile *SettingsWindow() const { return m_settings; }

    /// Reads "Settings.ini" into the fields; answers whether the file exists.
    bool IniFileRead();
    /// The command-line step of the activation procedure: unattended mode and the four values.
    void ReadCommandLine();
    /// Clears the message list, reads the settings again and starts the queue loader (after SAVE).
    void ClearAndReloadList();
    /// Asks the window to close (bad arguments, the close timers).
    void RequestClose();
    /// "Settings.ini" next to the executable.
    QString SettingsFileName() const;
    /// True while the stored password could not be opened and no new one was given.
    bool PasswordUnreadable() const { return m_passwordUnreadable; }
    void SetPasswordUnreadable(bool value) { m_passwordUnreadable = value; }

    /// "%d.%d%d %d" of major, minor, release and build of the program's version.
    static QString GetVersionText();

    QToolButton *btnLogin = nullptr;
    QToolButton *btnSend = nullptr;
    QToolButton *btnLoadMessage = nullptr;
    QToolButton *btn9 = nullptr;
    QToolButton *btn5 = nullptr;
    QToolButton *btn2 = nullptr;
    QFrame *pnl1 = nullptr;
    QFrame *pnl2 = nullptr;
    QFrame *pnl3 = nullptr;
    QTreeWidget *lv1 = nullptr;
    QLabel *stat1Panels[3] = {nullptr, nullptr, nullptr};
    QTimer *tmrGetMessages = nullptr;

    qint32 FSendingRow = 0;
    qint32 FLimitFrom = 0;
    bool isTerminated = false;
    bool isGetWithoutPdf = false;
    bool isCloseOnNoMessage = false;
    qint32 Finalizing = 0;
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

private:
    void FormCreate();

    Tfrminifile *m_settings = nullptr;
    bool m_passwordUnreadable = false;
};
