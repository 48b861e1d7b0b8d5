#pragma once

#include "ConsoleOwner.h"
#include "ProgramSettings.h"
#include "LocalizedTexts.h"
#include "SenderBridge.h"
#include "TFrmConsole.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QWidget;
class TChatClass;
class TClassAllGroupContacts;
class TClassPadrao;
class TGetMeClass;
class TRetornoAllGroupAdmins;
class TChatList;
class TResponseStatusMessage;
class TReturnCheckNumber;
class TReturnIncomingCall;
class VIdeverAdjusteNumber;
class VIdeverConfig;
class VIdeverJS;

/// The bridge component: owns its settings, number adjuster and script loader, creates the one
/// console window on demand, keeps the session status that the console's reports move, and runs
/// every outbound operation as a script in the page.
class VIdever : public SenderBridge, public IConsoleOwner
{
    Q_OBJECT

public:
    /// Makes the console window inside `parent` (the main window's right-hand panel); the default
    /// makes the real one.
    using ConsoleFactory = std::function<TFrmConsole *(QWidget *parent)>;

    /// `settings`: the program's settings, for the script loader, the console windows and the
    /// bridge-ready wait. Throws std::runtime_error (CR LF + the localized text) when the browser
    /// runtime configuration has no open settings file.
    explicit VIdever(const ProgramSettings &settings, QObject *AOwner = nullptr);
    ~VIdever() override;

    /// After the stored settings are applied: starts the login when Config.AutoStart is set.
    void Loaded();

    // SenderBridge
    bool Auth(bool PRaise) override;
    TStatusType Status() const override { return m_status; }
    QString StatusToStr() const override;
    void FormQrCodeStart(bool PViewForm) override;
    void SetFormQrCodeType(TFormQrCodeType value) override;
    bool FormQrCodeShowing() const override;
    void SetFormQrCodeShowing(bool value) override;
    void Logtout() override;
    void Disconnect() override;
    [[nodiscard]] bool ShutDown(bool PWarning) override;
    void Send(const QString &PNumberPhone, const QString &PMessage, bool &wasSentMain,
              const QString &PEtapa) override;
    void SetAutoAdjust(bool value) override;
    PageHandle *Page() override;
    QString LastMessageId() const override { return m_lastMessageId; }
    QDateTime LastMessageAt() const override { return m_lastMessageAt; }
    QString LastSendTicket() const override { return m_lastTicket; }
    /// Sends still waiting for WhatsApp's result, by ticket, and whether the page said each was
    /// handed to WhatsApp. A page that ended (its renderer gone) settles them at once through
    /// PageCallsLost: not sent when the script says when it hands a send over and had not, else
    /// outcome unknown.
    QStringList PendingSendTickets() const { return m_sendsByTicket.keys(); }
    bool PendingSendHandedOver(const QString &ticket) const;

    // IConsoleOwner
    QObject *OwnerObject() override { return this; }
    bool TestConnect() override { return m_status == TStatusType::Inject_Initialized; }
    VIdeverJS *InjectJS() override { return m_scriptLoader.get(); }
    VIdeverConfig *Config() override { return m_config.get(); }
    void RaiseAfterInjectJs() override
    {
        ++m_selfTestRound; // each injection is checked before the session may send
        emit OnAfterInjectJS(this);
    }
    bool HasOnGetQrCode() const override;
    void RaiseGetQrCode(QObject *Sender, const TResultQRCodeClass &QrCode) override;
    void RaiseGetAllContactList(const TRetornoAllContacts &AllContacts) override
    {
        emit OnGetAllContactList(&AllContacts);
    }
    void RaiseGetAllGroupList(const TRetornoAllGroups &AllGroups) override
    {
        emit OnGetAllGroupList(&AllGroups);
    }
    void RaiseGetInviteGroup(const QString &Invite) override { emit OnGetInviteGroup(Invite); }
    void RaiseGetAllGroupContacts(const TClassAllGroupContacts &AllGroupContacts) override
    {
        emit OnGetAllGroupContacts(&AllGroupContacts);
    }
    void TakeSendResult(const PageSendReport::Result &result) override;
    void TakeSendHandOver(const QString &ticket) override;
    void RaiseMessageAck(const PageSendReport::Ack &ack) override;
    void RaiseIncomingMessage(const PageSendReport::Incoming &in) override;
    void PageCallsLost(const QString &why) override;
    void PageLost(const QString &why) override { emit OnPageLost(this, why); }

    bool Authenticated() { return TestConnect(); }
    void FormQrCodeStop();
    void FormQrCodeReloader();
    TFormQrCodeType FormQrCodeType() const { return m_qrCodeType; }
    TLanguageInject LanguageInject() const { return m_language; }
    void SetLanguageInject(TLanguageInject value);

    QString Version() const { return m_version; }
    VIdeverAdjusteNumber &AjustNumber() { return *m_numberAdjuster; }
    int BatteryLevel() const { return m_batteryLevel; }
    bool IsConnected() const { return m_isConnected; }
    QString MyNumber() const { return m_myNumber; }
    QString IsDelivered() const { return m_lastDelivered; }
    /// The console's chat list element, or null.
    const TChatClass *GetChat(int Pindex) const;
    const TClassPadrao *GetContact(int) const { return nullptr; }

    /// The console window while it exists, else null.
    TFrmConsole *Console() const { return m_console.data(); }
    void SetConsoleFactory(ConsoleFactory factory) { m_consoleFactory = std::move(factory); }
    /// Where the console window is placed (the main window's panel `pnl2`).
    void SetConsoleParent(QWidget *panel) { m_consoleParent = panel; }
    /// A run with no screen: the consoles made from here on run their pages with no view, and no
    /// window of the bridge is shown.
    void SetNoScreen(bool noScreen) { m_noScreen = noScreen; }
    /// The notification centre; the console window and the settings call it on the main thread.
    void Int_OnNotificationCenter(TTypeHeader PTypeHeader, const QString &PValue,
                                  const TClassPadrao *PReturnClass);

    // Outbound operations: argument errors arrive through OnErroAndWarning, state errors are thrown.
    void SendFile(const QString &PNumberPhone, const QString &PFileName, const QString &PMessage);
    void SendBase64(const QString &vBase64, const QString &vNum, const QString &vFileName,
                    const QString &vMess);
    void SendLinkPreview(const QString &PNumberPhone, const QString &PVideoLink, const QString &PMessage);
    void SendLocation(const QString &PNumberPhone, const QString &PLat, const QString &PLng,
                      const QString &PName, const QString &PAddress);
    void SendButtons(const QString &phoneNumber, const QString &titleText, const QString &buttons,
                     const QString &footerText, const QString &etapa);
    void SendButtonList(const QString &phoneNumber, const QString &titleText1, const QString &titleText2,
                        const QString &titleButton, const QString &options, const QString &etapa);
    void SendContact(const QString &PPhoneDestiny, const QString &PPhoneContact, const QString &PNameContact);
    void sendPool(const QString &PGroupID, const QString &PTitle, const QString &PSurvey);
    void createGroup(const QString &PGroupName, const QString &PParticipantNumber);
    void CheckIsValidNumber(const QString &PNumberPhone);
    void NewCheckIsValidNumber(const QString &PNumberPhone);
    void GroupAddParticipant(const QString &PIDGroup, const QString &PNumber);
    void GroupRemoveParticipant(const QString &PIDGroup, const QString &PNumber);
    void GroupPromoteParticipant(const QString &PIDGroup, const QString &PNumber);
    void GroupDemoteParticipant(const QString &PIDGroup, const QString &PNumber);
    void GroupDelete(const QString &PIDGroup);
    void GroupLeave(const QString &PIDGroup);
    void GroupJoinViaLink(const QString &PLinkGroup);
    void GroupRemoveInviteLink(const QString &PIDGroup);
    void listGroupContacts(const QString &PIDGroup);
    QString CheckDelivered();
    QString GetUnReadMessages();
    void ReadMessages(const QString &vID);
    void deleteConversation(const QString &PNumberPhone);
    void GetStatusContact(const QString &PNumber);
    void CleanALLChat(const QString &PNumber);
    void GetGroupInviteLink(const QString &PIDGroup);
    void SetProfileName(const QString &vName);
    void SetStatus(const QString &vStatus);
    void GetMe();
    void GetAllContacts();
    void GetAllGroups();
    void GetAllChats();
    void getProfilePicThumb(const QString &AProfilePicThumbURL);
    void GetBatteryStatus();
    void CheckIsConnected();
    void ConsoleClear();

    /// Limits of the waits (the documented values; tests shorten the shut-down pauses).
    struct Timing
    {
        int destroyTimerMs = 4000;
        int disconnectFallbackMs = 6000;
        int disconnectLimitMs = 20000;
        int logoutWaitMs = 3000;
        int shutDownPauseMs = 5000;
        int sendPolls = 6000;
        /// Polls of 10 ms for the page's answer when a send not handed over is called off.
        int cancelPolls = 500;
    };
    Timing &Timings() { return m_timing; }

    /// Unattended runs ("-autosend" first on the command line) skip the shut-down dialog.
    static bool IsUnattended();

signals:
    void OnGetAllContactList(const TRetornoAllContacts *AllContacts);
    void OnGetAllGroupList(const TRetornoAllGroups *AllGroups);
    void OnGetAllGroupAdmins(const TRetornoAllGroupAdmins *AllGroups);
    void OnAfterInjectJS(QObject *Sender);
    void OnAfterInitialize(QObject *Sender);
    void OnGetQrCode(QObject *Sender, const TResultQRCodeClass *QrCode);
    void OnGetChatList(const TChatList *Chats);
    void OnGetUnReadMessages(const TChatList *Chats);
    void OnGetUnReadMessagesFromMe(const TChatList *Chats);
    void OnGetAllGroupContacts(const TClassAllGroupContacts *Contacts);
    void OnGetBatteryLevel(QObject *Sender);
    void OnIsConnected(QObject *Sender, bool Connected);
    void OnLowBattery(QObject *Sender);
    void OnGetCheckIsValidNumber(QObject *Sender, const QString &Number, bool IsValid);
    void OnGetProfilePicThumb(QObject *Sender, const QString &Base64);
    void OnGetMyNumber(QObject *Sender);
    void OnGetIsDelivered(QObject *Sender);
    void OnUpdateJS(QObject *Sender);
    void OnGetStatusMessage(const TResponseStatusMessage *Result);
    void OnGetInviteGroup(const QString &Invite);
    void OnGetMe(const TGetMeClass *vMe);
    void OnNewGetNumber(const TReturnCheckNumber *vCheckNumber);
    void OnGetIncomingCall(const TReturnIncomingCall *incomingCall);
    /// The page cannot be brought back in this browser (its renderer kept ending).
    void OnPageLost(QObject *Sender, const QString &Why);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    struct SendRecord;
    enum class UnansweredSend { NotTaken, NotHandedOver, Unknown };
    UnansweredSend UnansweredSendOutcome(const SendRecord &record) const;

    bool EnsureConsole();
    void SetConnected(bool Value);
    void ReportError(QObject *Sender, const QString &PError, const QString &PInfoAdc);
    void RelayUpdateJS();
    void ClearQrCode();
    void ChangeStatus(TStatusType value);
    void ReleaseClosedConsole();
    bool LowBatteryAssigned() const;
    void BindConsole(TFrmConsole *console);
    void UnbindConsole(TFrmConsole *console);
    /// The queued disconnect asked for by a report inside a dispatch.
    void DisconnectLater();
    void RunPendingLogout();
    /// Common checks: the console is present (and the application not ending, unless console only).
    bool Ready(bool consoleOnly = false) const;
    /// The number through FormatIn (may throw) and the "@" test; empty after reporting the error.
    QString AdjustedNumber(const QString &number, const QString &errorPrefix = QString(),
                           const QString *infoWhenBad = nullptr);
    bool HasContent(const QString &value, const QString &info, const QString &errorPrefix = QString());
    /// Runs `step` on the main thread from a short-lived worker, after the random delay if asked;
    /// the step finds the console again and does nothing when it has gone.
    /// `step` gets null when the console has gone; its exceptions are reported through OnErroAndWarning.
    void RunWorker(bool withDelay, std::function<void(TFrmConsole *)> step);
    void RunMemberOp(const QString &group, const QString &number,
                     void (*op)(TFrmConsole &, const QString &, const QString &));
    using IdScript = void (*)(TFrmConsole &, const QString &);
    /// The operations on one group id or link: it must not be blank; the script runs from a worker.
    void RunForId(const QString &id, IdScript script);
    /// The operations on one contact: the number must adjust to a chat id; the script runs at once
    /// (`direct`, its exception reaching the caller) or from a worker.
    void RunForNumber(const QString &number, IdScript script, bool direct);
    /// A console call made at once; its exception reaches the caller.
    void RunDirect(const std::function<void(TFrmConsole &)> &step);

    std::unique_ptr<VIdeverConfig> m_config;
    std::unique_ptr<VIdeverJS> m_scriptLoader;
    std::unique_ptr<VIdeverAdjusteNumber> m_numberAdjuster;
    QTimer m_consoleReleaseTimer;
    TFormQrCodeType m_qrCodeType = TFormQrCodeType::Ft_Http;
    QString m_myNumber;
    QString m_lastDelivered;
    int m_batteryLevel = -1;
    bool m_isConnected = false;
    QString m_version;
    TStatusType m_status = TStatusType::Server_Disconnected;
    bool m_disconnectStarted = false;
    QString m_browserStartFailure; // the last console's browser could not be used (it says why itself)
    TLanguageInject m_language = TLanguageInject::TL_Portugues_BR;

    QPointer<TFrmConsole> m_console;
    /// The window the destroy timer was armed for.
    QPointer<TFrmConsole> m_destroyArmedFor;
    QPointer<QWidget> m_consoleParent;
    bool m_noScreen = false;
    ConsoleFactory m_consoleFactory;
    Timing m_timing;
    bool m_shuttingDown = false;
    bool m_disconnectQueued = false;
    /// A logout asked for whose script has not run yet, and whether its answer came.
    std::shared_ptr<bool> m_pendingLogout;
    std::shared_ptr<bool> m_logoutAnswered;
    /// The bridge self-test: one round per injection; the round started and the round that passed.
    void RunBridgeSelfTest();
    /// The functions are there: asks the page until the bridge says it is ready, bounded by
    /// BridgeReadySeconds; only then may the session go online.
    void WaitBridgeReady(QPointer<TFrmConsole> console, int round);
    bool SelfTestRoundCurrent(const QPointer<TFrmConsole> &console, int round) const;
    int m_selfTestRound = 0;
    int m_selfTestStarted = -1;
    int m_selfTestPassed = -1;
    /// The sends waiting for WhatsApp's result, by ticket.
    QHash<QString, std::shared_ptr<SendRecord>> m_sendsByTicket;
    int m_sendCounter = 0;
    QString m_lastMessageId;
    QDateTime m_lastMessageAt;
    QString m_lastTicket;
    /// The page's script has said at least once that it handed a send over.
    bool m_handOverSeen = false;
    const ProgramSettings m_settings;
    class PageLink;
    // Last: it goes first, while the component it forwards to is whole.
    std::unique_ptr<PageLink> m_page;
};
