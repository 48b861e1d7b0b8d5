#pragma once

#include "ConsoleKinds.h"

#include <QObject>
#include <QQueue>
#include <QString>

class TFrmConsole;
class TResponseConsoleMessage;

/// The console window's intake of the page's console lines: it queues them, takes them one at a
/// time and in order (a line that comes while a dispatch pumps events waits, it is never handled
/// nested), logs each, and dispatches it by kind to the bridge through the window's channels.
class ConsoleDispatcher : public QObject
{
public:
    /// A child of `console`, which it serves for its whole life.
    explicit ConsoleDispatcher(TFrmConsole &console);

    /// Queues one line and has the queue drained after the current work.
    void Take(const QString &line);
    /// Lines received and not yet dispatched.
    int Pending() const { return int(m_pending.size()); }
    /// Drops the lines not yet dispatched (the window stopped listening).
    void Clear() { m_pending.clear(); }

private:
    /// How a record reaches the bridge: as the notification's record (then pending events are
    /// processed), as the notification's value, or as its record without processing events.
    enum class Delivery { Notification, Value, RecordOnly };

    void Drain();
    void Intake(const QString &line);
    void Dispatch(const TResponseConsoleMessage &envelope);
    /// Builds the record of `kind` from the page's answer and hands it to the bridge.
    template <class Record, Delivery how> void Deliver(TTypeHeader kind, const QString &answer);
    void DeliverGroupContacts(const QString &answer);
    void PageLostConnection();

    TFrmConsole &m_console;
    QQueue<QString> m_pending;
    bool m_draining = false;
    bool m_drainPosted = false;
};
