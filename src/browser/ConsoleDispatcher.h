#pragma once

#include "ConsoleKinds.h"

#include <QObject>
#include <QQueue>
#include <QString>

class IConsoleOwner;
class TClassPadrao;
class TResponseConsoleMessage;

/// What the intake of the console lines asks of the window it serves.
class ConsoleDispatchTarget
{
public:
    virtual ~ConsoleDispatchTarget() = default;

    /// The window as an object: the dispatcher's parent, and how it sees that the window went.
    virtual QObject *TargetObject() = 0;
    /// The window is closing: no line is handled any more.
    virtual bool Closing() const = 0;
    virtual void ReportException(const QString &where, const QString &what) = 0;
    /// One line was dispatched (or dropped by the filters).
    virtual void LineHandled(const QString &line) = 0;
    /// The bridge hears of `kind` with `record`; the header is kept and pending events are processed.
    virtual void Notify(TTypeHeader kind, const TClassPadrao *record) = 0;
    /// The bridge hears of `kind` at once: no header kept, no events processed.
    virtual void Hand(TTypeHeader kind, const QString &value, const TClassPadrao *record) = 0;
    virtual IConsoleOwner *Owner() const = 0;
    /// Keeps `kind` as the last header without telling the bridge.
    virtual void NoteHeader(TTypeHeader kind) = 0;
    /// An answer of no known kind.
    virtual void UnknownAnswer(const QString &answer) = 0;
    /// An answer of `kind` came (the QR window is of no use after any but a QR code).
    virtual void AnswerArrived(TTypeHeader kind) = 0;
    virtual void TakeContacts(const QString &answer) = 0;
    /// The chat list of `kind`: kept by the window, then told to the bridge.
    virtual void TakeChats(TTypeHeader kind, const QString &answer) = 0;
    /// A chat answer was handled (the window may ask for chats again).
    virtual void ChatsTaken() = 0;
    virtual void TakeQrCode(TClassPadrao *record) = 0;
    /// The page reported that it lost its connection.
    virtual void ConnectionLost() = 0;
};

/// The console window's intake of the page's console lines: it queues them, takes them one at a
/// time and in order (a line that comes while a dispatch pumps events waits, it is never handled
/// nested), logs each, and dispatches it by kind to the bridge through the window's channels.
class ConsoleDispatcher : public QObject
{
public:
    /// A child of `console`'s object, which it serves for its whole life.
    explicit ConsoleDispatcher(ConsoleDispatchTarget &console);

    /// Queues one line and has the queue drained after the current work.
    void Take(const QString &line);
    /// Lines received and not yet dispatched.
    int Pending() const { return int(m_pending.size()); }
    /// Drops the lines not yet dispatched (the window stopped listening).
    void Clear() { m_pending.clear(); }
    /// Has the window deleted later, and not before the line being dispatched is done: each record
    /// of a line is built with a wait that handles events, and the window's whole close may run in
    /// it, while the dispatch goes on reading the window.
    void ReleaseTarget();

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

    ConsoleDispatchTarget &m_console;
    QQueue<QString> m_pending;
    bool m_draining = false;
    bool m_drainPosted = false;
    bool m_releaseWanted = false;
};
