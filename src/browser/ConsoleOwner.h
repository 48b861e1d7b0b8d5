#pragma once

#include "BridgeConstants.h"
#include "PageSendReport.h"

#include <QString>
#include <QtGlobal>

class QObject;
class TClassAllGroupContacts;
class TResultQRCodeClass;
class TRetornoAllContacts;
class TRetornoAllGroups;
class VIdeverConfig;
class VIdeverJS;

/// What the console window needs of the bridge component that owns it. The bridge implements it;
/// the browser host cannot see the bridge itself (the dependencies point the other way).
class IConsoleOwner
{
public:
    virtual ~IConsoleOwner() = default;

    /// The component as an object: the Sender of its events and the owner the runtime records.
    virtual QObject *OwnerObject() = 0;
    virtual TStatusType Status() const = 0;
    /// True exactly while the status is Inject_Initialized.
    virtual bool TestConnect() = 0;
    virtual VIdeverJS *InjectJS() = 0;
    virtual VIdeverConfig *Config() = 0;

    /// The component's events, raised only when assigned (Sender = the component).
    virtual void RaiseAfterInjectJs() = 0;
    virtual bool HasOnGetQrCode() const = 0;
    virtual void RaiseGetQrCode(QObject *Sender, const TResultQRCodeClass &QrCode) = 0;
    virtual void RaiseGetAllContactList(const TRetornoAllContacts &AllContacts) = 0;
    virtual void RaiseGetAllGroupList(const TRetornoAllGroups &AllGroups) = 0;
    virtual void RaiseGetInviteGroup(const QString &Invite) = 0;
    /// The group contacts record is no TClassPadrao, so it cannot travel through TNotificationCenter:
    /// the console hands it over here, with the header Th_GetAllGroupContacts as the notification.
    virtual void RaiseGetAllGroupContacts(const TClassAllGroupContacts &AllGroupContacts) = 0;
    /// WhatsApp's result of a ticketed send, handed over as the line arrives (also while another
    /// line is being dispatched): a waiting Send only takes note of it, nothing is dispatched.
    virtual void TakeSendResult(const PageSendReport::Result &) {}
    /// The page handed the ticketed send to WhatsApp (taken as the line arrives, as the result).
    virtual void TakeSendHandOver(const QString & /*ticket*/) {}
    /// A later acknowledgement of a sent message, from the dispatch.
    virtual void RaiseMessageAck(const PageSendReport::Ack &) {}
    /// A customer's message to this account, from the dispatch.
    virtual void RaiseIncomingMessage(const PageSendReport::Incoming &) {}
    /// The page's document or renderer went: no answer to an earlier call can come any more, so
    /// whatever waits for one ends now.
    virtual void PageCallsLost(const QString &why) { Q_UNUSED(why) }
    /// The page's renderer kept ending and the page cannot be brought back in this browser.
    virtual void PageLost(const QString &why) { Q_UNUSED(why) }
};
