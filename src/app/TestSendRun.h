#pragma once

#include "ExitCodes.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class VIdever;

/// "Dovrelay -testsend": logs in (showing the login code when there is no stored login), sends one
/// short message to the account's own number and says on stdout what WhatsApp answered. The
/// business queue is neither loaded nor sent. Exit code: 0 WhatsApp accepted the message, 1 it was
/// not accepted (refused, not taken, outcome unknown), 2 no usable session within the login wait.
class TestSendRun : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAccepted = 0;
    static constexpr int kNotAccepted = ToInt(ExitCode::TestSendNotAccepted);
    static constexpr int kNoSession = ToInt(ExitCode::SessionLost);

    /// True when the command line asks for this run.
    static bool Requested();

    /// `bridge` is configured by the caller; the window becomes its parent and console panel's owner.
    TestSendRun(VIdever *bridge, int loginSeconds);

    /// Starts the login; the run ends the application with its exit code.
    void Start();

    /// The console panel the caller gives the bridge.
    QWidget *Panel() const { return m_panel; }

private:
    void TryToSend();
    void Finish(int code, const QString &text);

    QPointer<VIdever> m_bridge;
    QWidget *m_panel = nullptr;
    int m_loginSeconds;
    bool m_sending = false;
    bool m_finished = false;
};
