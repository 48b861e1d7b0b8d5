#pragma once

#include "BridgeConstants.h"
#include "ConsoleKinds.h"
#include "ConsoleOwner.h"
#include "VIdeverConfig.h"
#include "VIdeverJS.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <functional>
#include <memory>

class TFrmConsole;

/// Stands in for the bridge component (built elsewhere): its status moves with the life-cycle
/// headers the way the notification centre moves it, and everything the console hands over is kept.
class TestOwner : public QObject, public IConsoleOwner
{
    Q_OBJECT

public:
    struct Note
    {
        TTypeHeader header;
        QString value;
        bool withRecord;
    };

    TestOwner();
    ~TestOwner() override;

    /// Binds the console's callbacks as the bridge does.
    void bind(TFrmConsole *console);

    QObject *OwnerObject() override { return this; }
    TStatusType Status() const override { return status; }
    bool TestConnect() override { return status == TStatusType::Inject_Initialized; }
    VIdeverJS *InjectJS() override { return js.get(); }
    VIdeverConfig *Config() override { return &config; }
    void RaiseAfterInjectJs() override { ++afterInject; }
    bool HasOnGetQrCode() const override { return hasQrHandler; }
    void RaiseGetQrCode(QObject *Sender, const TResultQRCodeClass &QrCode) override;
    void RaiseGetAllContactList(const TRetornoAllContacts &AllContacts) override;
    void RaiseGetAllGroupList(const TRetornoAllGroups &) override { ++groupLists; }
    void RaiseGetInviteGroup(const QString &Invite) override { invites << Invite; }
    void RaiseGetAllGroupContacts(const TClassAllGroupContacts &) override { ++groupContacts; }
    void TakeSendResult(const PageSendReport::Result &result) override { sendResults << result; }
    void TakeSendHandOver(const QString &ticket) override { handOvers << ticket; }
    void RaiseMessageAck(const PageSendReport::Ack &ack) override { acks << ack; }
    void RaiseIncomingMessage(const PageSendReport::Incoming &in) override { incoming << in; }
    void PageCallsLost(const QString &why) override { callsLost << why; }
    void PageLost(const QString &why) override { pagesLost << why; }

    QList<TTypeHeader> headers() const;
    QStringList valuesOf(TTypeHeader header) const;
    int count(TTypeHeader header) const;

    TStatusType status = TStatusType::Server_Disconnected;
    std::unique_ptr<VIdeverJS> js;
    VIdeverConfig config;
    QList<Note> notes;
    QStringList errors;
    bool hasQrHandler = true;
    int afterInject = 0;
    int qrCodes = 0;
    int contactLists = 0;
    int contactCount = -1;
    int groupLists = 0;
    int groupContacts = 0;
    QStringList invites;
    QList<PageSendReport::Result> sendResults;
    QStringList handOvers;
    QList<PageSendReport::Ack> acks;
    QList<PageSendReport::Incoming> incoming;
    QStringList callsLost;
    QStringList pagesLost;
    /// Greatest number of notification handlers running at once (1 = never nested).
    int maxDepth = 0;
    /// Runs inside every notification (after it is recorded), e.g. to pump events.
    std::function<void(TTypeHeader)> during;

private:
    void onNotification(TTypeHeader h, const QString &value, const TClassPadrao *record);
    TFrmConsole *m_console = nullptr;
    int m_depth = 0;
};
