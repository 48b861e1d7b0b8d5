#pragma once

#include "ExitCodes.h"
#include "RelayCore.h"

#include <QMainWindow>

#include <functional>

class QFrame;
class QLabel;
class QTimer;
class QToolButton;
class QTreeWidget;
class SenderBridge;
class Tfrminifile;

/// The sender's main window: button row, message list on the left, the browser's host panel on the
/// right and the three status panels. It draws the relay core it is given (which outlives it) and
/// forwards the operator's clicks and its own activation and closing to it.
class Tfrmmain : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tfrmmain(RelayCore &core, QWidget *parent = nullptr);
    ~Tfrmmain() override;

    RelayCore *Core() const { return m_core; }

    void SetSettingsWindow(Tfrminifile *window) { m_settings = window; }
    Tfrminifile *SettingsWindow() const { return m_settings; }
    /// The bridge component; the core takes it over (tests give a double).
    void SetBridge(SenderBridge *bridge) { m_core->SetBridge(bridge); }

    // Forwarders the tests use.
    bool IniFileRead() { return m_core->IniFileRead(); }
    ::ExitCode RunExitCode() const { return m_core->RunExitCode(); }

    // Event handlers of the window, public so the tests can drive them.
    void btnLoginClick() { m_core->btnLoginClick(); }
    void btnSendClick() { m_core->btnSendClick(); }
    void btnLoadMessageClick() { m_core->btnLoadMessageClick(); }
    void btn2Click() { m_core->btn2Click(); }
    void btn9Click();
    void btn5Click();
    /// Opens the network preferences window.
    void btnNetworkClick();

    QToolButton *loginButton = nullptr;
    QToolButton *sendButton = nullptr;
    QToolButton *loadMessagesButton = nullptr;
    QToolButton *settingsButton = nullptr;
    QToolButton *networkButton = nullptr;
    QToolButton *exitButton = nullptr;
    QToolButton *logoutButton = nullptr;
    QFrame *listPanel = nullptr;
    QFrame *browserPanel = nullptr;
    QFrame *buttonPanel = nullptr;
    QTreeWidget *messageList = nullptr;
    QLabel *titlePanel = nullptr;
    QLabel *sessionPanel = nullptr;
    QLabel *pausePanel = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void FormActivate() { m_core->FormActivate(); }
    void showNotice(const QString &text, RelayCore::Notice kind);
    void drawRow(int index);
    void drawActions();
    void drawProblem(const QString &text);

    RelayCore *m_core = nullptr;
    Tfrminifile *m_settings = nullptr;
};
