#pragma once

#include "ProgramSettings.h"
#include "RelayCore.h"
#include "TCEFConfig.h"

#include <QTimer>

#include <memory>

/// What the tests of the sender reach inside the relay core: its timers, the documented fields and
/// the timer handlers they drive by hand.
class RelayCoreTestAccess
{
public:
    explicit RelayCoreTestAccess(RelayCore &core) : c(core) {}

    QTimer *tmrActivate() const { return c.tmrActivate; }
    QTimer *tmrGetMessages() const { return c.tmrGetMessages; }
    QTimer *tmrSendOneMessage() const { return c.tmrSendOneMessage; }
    QTimer *tmrWaitCountdown() const { return c.tmrWaitCountdown; }
    QTimer *unattendedReloadTimer() const { return c.unattendedReloadTimer; }
    QTimer *tmrHourClose() const { return c.tmrHourClose; }
    QTimer *tmrErrorClose() const { return c.tmrErrorClose; }
    QTimer *tmrStopApp() const { return c.tmrStopApp; }
    QTimer *pageAgainTimer() const { return c.pageAgainTimer; }

    qint32 &FLimitFrom() const { return c.m_loader.m_position; }
    bool &firstPagePending() const { return c.m_loader.m_firstPagePending; }
    bool &isCloseOnNoMessage() const { return c.isCloseOnNoMessage; }
    bool isTerminated() const { return c.isTerminated; }
    bool isNoIniFile() const { return c.isNoIniFile; }
    bool AutoAdjustNumber() const { return c.AutoAdjustNumber; }
    qint32 &delayBetweenMessagesInSeconds() const { return c.delayBetweenMessagesInSeconds; }
    QString firstArgument() const { return c.firstArgument; }
    QString &Urlname() const { return c.Urlname; }
    QString UserName() const { return c.UserName; }
    QString Password() const { return c.Password; }
    qint32 EntityID() const { return c.EntityID; }

    void ReadCommandLine() const { c.ReadCommandLine(); }
    void RecoverJournal() const { c.RecoverJournal(); }
    void tmrActivateTimer() const { c.tmrActivateTimer(); }
    void tmrGetMessagesTimer() const { c.tmrGetMessagesTimer(); }
    void tmrSendOneMessageTimer() const { c.tmrSendOneMessageTimer(); }
    void tmrWaitCountdownTimer() const { c.tmrWaitCountdownTimer(); }
    void tmr2Timer() const { c.tmr2Timer(); }
    void tmrStopAppTimer() const { c.tmrStopAppTimer(); }

private:
    RelayCore &c;
};

inline RelayCoreTestAccess inside(RelayCore &core)
{
    return RelayCoreTestAccess(core);
}

/// A core as the program's start makes it, over the settings of the program folder.
inline std::unique_ptr<RelayCore> coreOverSettings()
{
    return std::make_unique<RelayCore>(ProgramSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString()));
}
