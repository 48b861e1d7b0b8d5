#include "ConsoleDispatcher.h"

#include "ChatRecords.h"
#include "ConsoleLog.h"
#include "ConsoleLogUpkeep.h"
#include "ConsoleOwner.h"
#include "LocalizedTexts.h"
#include "PageSendReport.h"
#include "ResponseRecords.h"
#include "TQrCodeClass.h"
#include "TResponseConsoleMessage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <stdexcept>

namespace {

// Both texts are compared character for character, so other spacing or key order would count as
// real content.
const QString kEmptyUnread = QStringLiteral(R"({"name":"getUnreadMessages","result":"{\"result\":[]}"})");
const QString kEmptyResult = QStringLiteral(R"({"result":[]})");

// "{"result":" + object + "}" -> the bare object; shorter texts give nothing.
QString unwrapResult(const QString &r)
{
    // The prefix has 10 characters and the closing brace is one more: {"result":{"a":1}} has 18,
    // so mid(10, 7) leaves {"a":1}. Only the length is tested, not the prefix.
    if (r.size() < 11)
        return {};
    return r.mid(10, r.size() - 11);
}

} // namespace

ConsoleDispatcher::ConsoleDispatcher(ConsoleDispatchTarget &console) : QObject(console.TargetObject()), m_console(console) {}

void ConsoleDispatcher::Take(const QString &line)
{
    m_pending.enqueue(line);
    // One drain at a time: a line that comes while a dispatch pumps events waits in the queue.
    if (m_draining || m_drainPosted)
        return;
    // Drain resets this as it starts, so a burst of lines before then posts a single call.
    m_drainPosted = true;
    QMetaObject::invokeMethod(this, &ConsoleDispatcher::Drain, Qt::QueuedConnection);
}

void ConsoleDispatcher::Drain()
{
    m_drainPosted = false;
    if (m_draining || m_console.Closing())
        return;
    m_draining = true;
    const QPointer<QObject> self(m_console.TargetObject());
    while (!m_pending.isEmpty()) {
        const QString line = m_pending.dequeue();
        try {
            Intake(line);
        } catch (const std::exception &e) {
            m_console.ReportException(QStringLiteral("ConsoleMessage"), QString::fromUtf8(e.what()));
        } catch (...) {
            m_console.ReportException(QStringLiteral("ConsoleMessage"), Txt(TTextKey::TxtUnknownError));
        }
        if (!self)
            return;
        m_console.LineHandled(line);
        if (!self)
            return;
        if (m_console.Closing()) {
            m_pending.clear();
            break;
        }
    }
    m_draining = false;
    if (m_releaseWanted)
        m_console.TargetObject()->deleteLater();
}

void ConsoleDispatcher::ReleaseTarget()
{
    m_releaseWanted = true;
    if (!m_draining)
        m_console.TargetObject()->deleteLater();
}

void ConsoleDispatcher::Intake(const QString &message)
{
    // Must precede the first append, so that the hour's file already has its narrowed permissions
    // when text is written to it.
    ConsoleLogUpkeep::BeforeAppend();
    if (!message.startsWith(QLatin1String("{\""))) {
        AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(message), QStringLiteral("CONSOLE IGNORADO"));
        return;
    }
    // Empty answers leave before the log call and so take no room in the log.
    if (message == kEmptyUnread || message == kEmptyResult)
        return;
    // Logged before it is parsed, so a line whose dispatch throws can still be found in the log.
    AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(message), QStringLiteral("CONSOLE"));
    const TResponseConsoleMessage envelope(message);
    Dispatch(envelope);
}

template <class Record, ConsoleDispatcher::Delivery how>
void ConsoleDispatcher::Deliver(TTypeHeader kind, const QString &answer)
{
    if constexpr (how == Delivery::Notification) {
        const Record record(answer);
        m_console.Notify(kind, &record);
    } else {
        // These go straight to the bridge: no header is recorded and no events are processed.
        const Record record(answer);
        if constexpr (how == Delivery::Value)
            m_console.Hand(kind, record.Result, nullptr);
        else
            m_console.Hand(kind, QString(), &record);
    }
}

void ConsoleDispatcher::DeliverGroupContacts(const QString &answer)
{
    // The record is no TClassPadrao: it goes to the owner, the header is the notification.
    const TClassAllGroupContacts record(answer);
    m_console.NoteHeader(TTypeHeader::Th_GetAllGroupContacts);
    if (IConsoleOwner *owner = m_console.Owner())
        owner->RaiseGetAllGroupContacts(record);
    QCoreApplication::processEvents();
}

void ConsoleDispatcher::Dispatch(const TResponseConsoleMessage &envelope)
{
    using H = TTypeHeader;
    using D = Delivery;
    const QString &json = envelope.JsonString();
    if (json.isEmpty() || json == kEmptyResult)
        return;
    const TTypeHeader kind = envelope.TypeHeader();
    const QString &R = envelope.Result;
    IConsoleOwner *owner = m_console.Owner();
    if (kind == H::Th_None) {
        if (R.isEmpty() && owner) {
            if (const auto ack = PageSendReport::AckFrom(json)) {
                owner->RaiseMessageAck(*ack);
                return;
            }
            if (const auto incoming = PageSendReport::IncomingFrom(json)) {
                owner->RaiseIncomingMessage(*incoming);
                return;
            }
        }
        if (!R.isEmpty()) {
            AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(R), Txt(TTextKey::TxtUnknownClass));
            m_console.UnknownAnswer(R);
        }
        return;
    }
    if (R == kEmptyResult) {
        AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(json), QStringLiteral("CONSOLE"));
        return;
    }
    m_console.AnswerArrived(kind);

    switch (kind) {
    case H::Th_GetAllContacts:
        m_console.TakeContacts(R);
        break;
    case H::Th_GetAllChats:
        m_console.TakeChats(kind, R);
        break;
    case H::Th_GetUnreadMessages:
    case H::Th_getUnreadMessagesFromMe: {
        struct Taken
        {
            ConsoleDispatchTarget &console;
            ~Taken() { console.ChatsTaken(); }
        } taken{m_console};
        Deliver<TChatList, D::Notification>(kind, R);
        break;
    }
    case H::Th_GetAllGroupContacts:
        DeliverGroupContacts(R);
        break;
    case H::Th_getAllGroups:
        Deliver<TRetornoAllGroups, D::Notification>(kind, R);
        break;
    case H::Th_getAllGroupAdmins:
        Deliver<TRetornoAllGroupAdmins, D::Notification>(kind, R);
        break;
    case H::Th_GetBatteryLevel:
        Deliver<TResponseBattery, D::Value>(kind, R);
        break;
    case H::Th_GetMyNumber:
        Deliver<TResponseMyNumber, D::Value>(kind, R);
        break;
    case H::Th_getIsDelivered:
        Deliver<TResponseIsDelivered, D::Value>(kind, R);
        break;
    case H::Th_GetCheckIsValidNumber:
        Deliver<TResponseCheckIsValidNumber, D::RecordOnly>(kind, R);
        break;
    case H::Th_GetCheckIsConnected:
        Deliver<TResponseCheckIsConnected, D::RecordOnly>(kind, R);
        break;
    case H::Th_GetProfilePicThumb:
        Deliver<TResponseGetProfilePicThumb, D::RecordOnly>(kind, R);
        break;
    case H::Th_GetQrCodeForm:
    case H::Th_GetQrCodeWEB: {
        const QPointer<QObject> self(m_console.TargetObject());
        std::unique_ptr<TQrCodeClass> record = TQrCodeClass::Create(json);
        if (record)
            m_console.TakeQrCode(record.get());
        if (self)
            m_console.Notify(H::Th_GetQrCodeWEB, nullptr);
        break;
    }
    case H::Th_OnChangeConnect: {
        bool connected = false;
        {
            const TOnChangeConnect record(R);
            connected = record.Result;
        }
        if (!connected)
            m_console.ConnectionLost();
        break;
    }
    case H::Th_GetStatusMessage:
        Deliver<TResponseStatusMessage, D::Notification>(kind, unwrapResult(R));
        break;
    case H::Th_GetMe:
        Deliver<TGetMeClass, D::Notification>(kind, unwrapResult(R));
        break;
    case H::Th_NewCheckIsValidNumber:
        Deliver<TReturnCheckNumber, D::Notification>(kind, unwrapResult(R));
        break;
    case H::Th_GetGroupInviteLink:
        if (owner)
            owner->RaiseGetInviteGroup(R);
        break;
    case H::Th_GetIncomingCall:
        Deliver<TReturnIncomingCall, D::Notification>(kind, R);
        break;
    default:
        break; // reserved kinds and the program's own headers
    }
}
