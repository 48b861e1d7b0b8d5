#include "ConsoleDispatcher.h"

#include "ChatRecords.h"
#include "ConsoleLog.h"
#include "ConsoleLogUpkeep.h"
#include "ConsoleOwner.h"
#include "LocalizedTexts.h"
#include "PageSendReport.h"
#include "ResponseRecords.h"
#include "TFrmConsole.h"
#include "TFrmQRCode.h"
#include "TQrCodeClass.h"
#include "TResponseConsoleMessage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <stdexcept>

namespace {

const QString kEmptyUnread = QStringLiteral(R"({"name":"getUnreadMessages","result":"{\"result\":[]}"})");
const QString kEmptyResult = QStringLiteral(R"({"result":[]})");

// "{"result":" + object + "}" -> the bare object; shorter texts give nothing.
QString unwrapResult(const QString &r)
{
    if (r.size() < 11)
        return {};
    return r.mid(10, r.size() - 11);
}

template <class F> struct ScopeExit
{
    F f;
    ~ScopeExit() { f(); }
};
template <class F> ScopeExit(F) -> ScopeExit<F>;

} // namespace

ConsoleDispatcher::ConsoleDispatcher(TFrmConsole &console) : QObject(&console), m_console(console) {}

void ConsoleDispatcher::Take(const QString &line)
{
    m_pending.enqueue(line);
    // One drain at a time: a line that comes while a dispatch pumps events waits in the queue.
    if (m_draining || m_drainPosted)
        return;
    m_drainPosted = true;
    QMetaObject::invokeMethod(this, &ConsoleDispatcher::Drain, Qt::QueuedConnection);
}

void ConsoleDispatcher::Drain()
{
    m_drainPosted = false;
    if (m_draining || m_console.m_closing)
        return;
    m_draining = true;
    const QPointer<TFrmConsole> self(&m_console);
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
        emit m_console.lineHandled(line);
        if (!self)
            return;
        if (m_console.m_closing) {
            m_pending.clear();
            break;
        }
    }
    m_draining = false;
}

void ConsoleDispatcher::Intake(const QString &message)
{
    ConsoleLogUpkeep::BeforeAppend();
    if (!message.startsWith(QLatin1String("{\""))) {
        AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(message), QStringLiteral("CONSOLE IGNORADO"));
        return;
    }
    if (message == kEmptyUnread || message == kEmptyResult)
        return;
    AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(message), QStringLiteral("CONSOLE"));
    const TResponseConsoleMessage envelope(message);
    Dispatch(envelope);
}

template <class Record, ConsoleDispatcher::Delivery how>
void ConsoleDispatcher::Deliver(TTypeHeader kind, const QString &answer)
{
    if constexpr (how == Delivery::Notification) {
        const Record record(answer);
        m_console.SendNotification(kind, &record);
    } else {
        // These go straight to the bridge: no header is recorded and no events are processed.
        if (!m_console.OnNotificationCenter)
            return;
        const Record record(answer);
        if constexpr (how == Delivery::Value)
            m_console.OnNotificationCenter(kind, record.Result, nullptr);
        else
            m_console.OnNotificationCenter(kind, QString(), &record);
    }
}

void ConsoleDispatcher::DeliverGroupContacts(const QString &answer)
{
    // The record is no TClassPadrao: it goes to the owner, the header is the notification.
    const TClassAllGroupContacts record(answer);
    m_console.m_lastHeader = TTypeHeader::Th_GetAllGroupContacts;
    if (m_console.m_owner)
        m_console.m_owner->RaiseGetAllGroupContacts(record);
    QCoreApplication::processEvents();
}

void ConsoleDispatcher::PageLostConnection()
{
    AppendConsoleLog(QStringLiteral("The page lost its connection"), QStringLiteral("TFrmConsole"));
    m_console.m_injectTimer->stop();
    m_console.m_monitorTimer->stop();
    m_console.DetachBrowserEvents();
    if (m_console.OnNotificationCenter)
        m_console.OnNotificationCenter(TTypeHeader::Th_ForceDisconnect, QString(), nullptr);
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
    IConsoleOwner *owner = m_console.m_owner;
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
            if (m_console.OnErrorInternal)
                m_console.OnErrorInternal(&m_console, Txt(TTextKey::TxtUnknownScriptAnswer), R);
        }
        return;
    }
    if (R == kEmptyResult) {
        AppendConsoleLog(ConsoleLogUpkeep::ShortenLongRuns(json), QStringLiteral("CONSOLE"));
        return;
    }
    if (kind != H::Th_GetQrCodeForm && kind != H::Th_GetQrCodeWEB)
        m_console.m_qrWindow->hide();

    switch (kind) {
    case H::Th_GetAllContacts: {
        const ScopeExit done{[this] { m_console.FgettingContact = false; }};
        m_console.ProcessPhoneBook(R);
        break;
    }
    case H::Th_GetAllChats: {
        const ScopeExit done{[this] { m_console.FgettingChats = false; }};
        TChatList::Replace(m_console.m_chatList, R); // the kept list is swapped only once the new one is whole
        m_console.SendNotification(kind, m_console.m_chatList.get());
        break;
    }
    case H::Th_GetUnreadMessages:
    case H::Th_getUnreadMessagesFromMe: {
        const ScopeExit done{[this] { m_console.FgettingChats = false; }};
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
        const QPointer<TFrmConsole> self(&m_console);
        std::unique_ptr<TQrCodeClass> record = TQrCodeClass::Create(json);
        if (record)
            m_console.ProcessQrCode(record.get());
        if (self)
            m_console.SendNotification(H::Th_GetQrCodeWEB);
        break;
    }
    case H::Th_OnChangeConnect: {
        bool connected = false;
        {
            const TOnChangeConnect record(R);
            connected = record.Result;
        }
        if (!connected)
            PageLostConnection();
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
