#pragma once

#include "RelayRow.h"

#include <QDateTime>
#include <QString>

#include <functional>

class SenderBridge;

/// One message handed to the bridge: the row's destination and text in, one outcome out. Whatever
/// the bridge answers with (its success flag, a refusal, an argument warning, an outcome it could
/// not learn) becomes that one value. It also knows whether a step is under way, so that nothing
/// re-enters it while its waits process events.
class SendStep
{
public:
    struct Outcome
    {
        enum class Kind {
            Sent,    // the page sent it
            NotSent, // the bridge answered that it did not send
            Failed,  // the bridge refused or could not be asked
            Unknown, // the page took it and WhatsApp's result never came
        };
        Kind kind = Kind::NotSent;
        /// The row's state and "Status" text after the step (NotSent leaves the row as it is).
        RelayRow::State state = RelayRow::State::Waiting;
        QString status;
        /// What Outgoing_set is told: -1 sent, 0 not sent, 1 failed, and its text.
        int reportStatus = 0;
        QString reportText;
        QString messageId; // WhatsApp's id of a sent message
        QDateTime messageAt; // WhatsApp's time of it, when WhatsApp gave one
        QString ticket;    // the page's ticket of a send whose result may still come

        bool sent() const { return kind == Kind::Sent; }
    };

    /// Marks a step as under way for its lifetime; `ended` runs when it ends.
    class Running
    {
    public:
        Running(SendStep &step, std::function<void()> ended) : m_step(step), m_ended(std::move(ended))
        {
            m_step.m_running = true;
        }
        ~Running()
        {
            m_step.m_running = false;
            if (m_ended)
                m_ended();
        }
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        SendStep &m_step;
        std::function<void()> m_ended;
    };

    /// Whether the row's failure text is the bridge's own "not connected" (taken again by a later SEND).
    static bool isNotConnected(const QString &text);

    bool running() const { return m_running; }

    /// Asks the bridge to send `text` to `destination`. `beforeSend` runs once the bridge is known to
    /// be ready and before the page is asked; a text it answers fails the step with it.
    Outcome run(SenderBridge *bridge, const QString &destination, const QString &text,
                const std::function<QString()> &beforeSend) const;

private:
    bool m_running = false;
};
