#pragma once

#include "TClassPadrao.h"

#include <QStringList>
#include <cstdint>
#include <memory>

// Chats, messages and contacts: plain data filled by the mapping. Each class has an empty default
// constructor (what the mapping uses) and a constructor from its own text, which does the extra
// work noted on the class. Every record owns its nested records and list elements.

enum class TTypeNumber : std::uint8_t
{
    TypUndefined,
    TypContact,
    TypGroup,
    TypList
};

class TChatClass;

class TProfilePicThumbObjClass : public TClassPadrao
{
public:
    TProfilePicThumbObjClass() = default;
    explicit TProfilePicThumbObjClass(const QString &pAJsonString);
    QString eurl, id, img, imgFull, tag;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TLastReceivedKeyClass : public TClassPadrao
{
public:
    TLastReceivedKeyClass() = default;
    explicit TLastReceivedKeyClass(const QString &pAJsonString);
    QString _serialized;
    bool fromMe = false;
    QString id;
    QString remote;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TButtonsClass : public TClassPadrao
{
public:
    TButtonsClass() = default;
    explicit TButtonsClass(const QString &pAJsonString);
    QString ID, DisplayText, Subtype, SelectionId;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TParticipantsClass : public TClassPadrao
{
public:
    TParticipantsClass() = default;
    explicit TParticipantsClass(const QString &pAJsonString);
    QString id;
    bool isAdmin = false;
    bool isSuperAdmin = false;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TChatStatesClass : public TClassPadrao
{
public:
    TChatStatesClass() = default;
    explicit TChatStatesClass(const QString &pAJsonString);
    QString teste;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TMediaDataPreviewClass : public TClassPadrao
{
public:
    TMediaDataPreviewClass() = default;
    explicit TMediaDataPreviewClass(const QString &pAJsonString);
    int _retainCount = 0;
    bool _inAutoreleasePool = false;
    bool released = false;
    QString body;
    QString _b64;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

class TMediaDataClass : public TClassPadrao
{
public:
    TMediaDataClass();
    explicit TMediaDataClass(const QString &pAJsonString);
    ~TMediaDataClass() override;
    QString type;
    QString mediaStage;
    double size = 0;
    QString filehash;
    QString mimetype;
    QString mediaBlob;
    int fullHeight = 0;
    int fullWidth = 0;
    double aspectRatio = 0;
    double animationDuration = 0;
    bool animatedAsNewMsg = false;
    bool _swStreamingSupported = false;
    bool _listeningToSwSupport = false;
    std::unique_ptr<TMediaDataPreviewClass> preview;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// The sender of a message. Built directly, `profilePicThumbObj` always holds a record.
class TSenderClass : public TClassPadrao
{
public:
    TSenderClass();
    explicit TSenderClass(const QString &pAJsonString);
    ~TSenderClass() override;
    QString formattedName;
    QString id;
    bool isBusiness = false;
    bool isEnterprise = false;
    bool fromMe = false;
    bool isMyContact = false;
    bool isPSA = false;
    bool isUser = false;
    bool isWAContact = false;
    QStringList labels;
    std::unique_ptr<TProfilePicThumbObjClass> profilePicThumbObj;
    QString profilePicThumb;
    QString pushname;
    bool statusMute = false;
    QString type;
    QString name;
    QString verifiedName;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// One contact; its own `name` takes the JSON member "name". Built directly,
/// `profilePicThumbObj` always holds a record.
class TContactClass : public TClassPadrao
{
public:
    TContactClass();
    explicit TContactClass(const QString &pAJsonString);
    ~TContactClass() override;
    QString id;
    QString name;
    QString pushname;
    QString type;
    QString verifiedName;
    QString Msgs;
    bool statusMute = false;
    QString sectionHeader;
    QStringList labels;
    QString formattedName;
    bool isMe = false;
    bool isMyContact = false;
    bool isPSA = false;
    bool isUser = false;
    bool isWAContact = false;
    QString profilePicThumb;
    std::unique_ptr<TProfilePicThumbObjClass> profilePicThumbObj;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// Group data; its `Result` holds participants too (JSON member "result").
class TGroupMetadataClass : public TClassPadraoList<TParticipantsClass>
{
public:
    TGroupMetadataClass();
    explicit TGroupMetadataClass(const QString &pAJsonString);
    ~TGroupMetadataClass() override;
    double creation = 0;
    QString desc;
    QString descId;
    QString descOwner;
    double descTime = 0;
    QString id;
    QString owner;
    std::vector<std::unique_ptr<TParticipantsClass>> participants;
    std::vector<std::unique_ptr<TParticipantsClass>> pendingParticipants;
    bool restrict = false;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// Presence. Built directly, `Result()` is a view of `chatstates`: one set of elements, owned by
/// `chatstates` and freed once.
class TPresenceClass : public TClassPadraoList<TChatStatesClass>
{
public:
    TPresenceClass();
    explicit TPresenceClass(const QString &pAJsonString);
    ~TPresenceClass() override;
    std::vector<std::unique_ptr<TChatStatesClass>> chatstates;
    QString id;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// One message. Built directly, `sender`, `chat` and `mediaData` always hold a record.
class TMessagesClass : public TClassPadrao
{
public:
    TMessagesClass();
    explicit TMessagesClass(const QString &pAJsonString);
    ~TMessagesClass() override;
    QString id;
    QString body;
    QString type;
    double t = 0;
    QString notifyName;
    QString from;
    bool fromMe = false;
    QString to;
    QString self;
    double ack = 0;
    bool invis = false;
    bool isNewMsg = false;
    bool star = false;
    bool recvFresh = false;
    double lat = 0;
    double lng = 0;
    QString subType;
    QString Caption;
    QString deprecatedMms3Url;
    QString directPath;
    QString mimetype;
    QString filehash;
    QString uploadhash;
    double Size = 0;
    QString filename;
    QString mediaKey;
    double mediaKeyTimestamp = 0;
    double pageCount = 0;
    bool broadcast = false;
    QStringList mentionedJidList;
    std::vector<std::unique_ptr<TButtonsClass>> buttons;
    bool isForwarded = false;
    QStringList labels;
    std::unique_ptr<TSenderClass> sender;
    double timestamp = 0;
    QString content;
    bool isGroupMsg = false;
    bool isMMS = false;
    bool isMedia = false;
    bool isNotification = false;
    bool isPSA = false;
    std::unique_ptr<TChatClass> chat;
    QString chatId;
    QString quotedMsgObj;
    std::unique_ptr<TMediaDataClass> mediaData;
    QString profilePicThumb;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// One chat; its `Result` holds messages too (JSON member "result"). Built directly,
/// `lastReceivedKey`, `contact` and `groupMetadata` always hold a record and `KindTypeNumber`
/// follows `kind`; made by the mapping, `KindTypeNumber` stays TypUndefined.
class TChatClass : public TClassPadraoList<TMessagesClass>
{
public:
    TChatClass();
    explicit TChatClass(const QString &pAJsonString);
    ~TChatClass() override;
    QString id;
    bool pendingMsgs = false;
    std::unique_ptr<TLastReceivedKeyClass> lastReceivedKey;
    double t = 0;
    double unreadCount = 0;
    bool archive = false;
    bool isReadOnly = false;
    double modifyTag = 0;
    double muteExpiration = 0;
    bool notSpam = false;
    double pin = 0;
    QString msgs;
    QString kind;
    TTypeNumber KindTypeNumber() const { return m_kindTypeNumber; }
    bool isGroup = false;
    std::unique_ptr<TContactClass> contact;
    std::unique_ptr<TGroupMetadataClass> groupMetadata;
    std::unique_ptr<TPresenceClass> presence;
    std::vector<std::unique_ptr<TMessagesClass>> messages;
    bool isAnnounceGrpRestrict = false;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }

private:
    TTypeNumber m_kindTypeNumber = TTypeNumber::TypUndefined;
};

/// The chats of Th_GetAllChats, Th_GetUnreadMessages and Th_getUnreadMessagesFromMe.
class TChatList : public TClassPadraoList<TChatClass>
{
public:
    TChatList();
    explicit TChatList(const QString &pAJsonString);
    ~TChatList() override;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }

    /// Builds the list from `pAJsonString`, then swaps it into `kept`, then frees the old one, so
    /// whatever runs during the construction wait still reads a whole list.
    static void Replace(std::unique_ptr<TChatList> &kept, const QString &pAJsonString);
};

/// The contacts of Th_GetAllContacts.
class TRetornoAllContacts : public TClassPadraoList<TContactClass>
{
public:
    TRetornoAllContacts();
    explicit TRetornoAllContacts(const QString &pAJsonString);
    ~TRetornoAllContacts() override;
    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};
