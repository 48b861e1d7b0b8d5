#pragma once

#include <QString>

#include <optional>

/// One queued message as the relay core lists it.
struct RelayRow
{
    enum class State {
        Waiting,      // listed, not sent yet, or the page answered that it did not send ("Not Send")
        NotConnected, // failed with the not-connected text: taken again by the next SEND
        Sent,         // "Send"
        Failed,       // the failure's text; also a sent message whose report failed
        Unknown,      // the page took it and WhatsApp's result never came: never sent again
    };

    QString idText;            // "OutgoingID" as the service gave it: the journal's key, the list's caption
    std::optional<qint32> id;  // the same as a decimal integer; empty when it is none
    QString text;              // the message text after short-link expansion, plus CR LF
    QString destination;       // "Destination" as listed
    State state = State::Waiting;
    QString status;            // the list's "Status" text

    bool sendable() const { return state == State::Waiting || state == State::NotConnected; }
};
