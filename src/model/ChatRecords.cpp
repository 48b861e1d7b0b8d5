/*
 * Gives the chat, message and contact records their mapping tables and their constructors from
 * JSON text. Fields() builds one table per class in a function-local static, from the class's own
 * members plus the table of its base, and all instances share it. A constructor from text first
 * creates the nested records that callers may dereference, then hands text and table to BuildFrom,
 * and last does the work that needs filled members. Those nested records come from default
 * constructors, which create no children, so chats and messages do not create one another
 * endlessly.
 */
#include "ChatRecords.h"

#include "TextRules.h"

const FieldTable &TProfilePicThumbObjClass::Fields()
{
    using C = TProfilePicThumbObjClass;
    // Initialized once, on the first call; a second thread arriving meanwhile waits. The base
    // table is an argument, so it is complete before its entries are copied. Entries keep only a
    // string_view of the name, so names must outlive the table, as literals do.
    static const FieldTable t("TProfilePicThumbObjClass",
                              {field<&C::eurl>("eurl"), field<&C::id>("id"), field<&C::img>("img"),
                               field<&C::imgFull>("imgFull"), field<&C::tag>("tag")},
                              &TClassPadrao::Fields());
    return t;
}

TProfilePicThumbObjClass::TProfilePicThumbObjClass(const QString &pAJsonString)
{
    // This has to run in the constructor body: the members of this class do not exist yet while a
    // base constructor runs.
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TProfilePicThumbObjClass"));
}

const FieldTable &TLastReceivedKeyClass::Fields()
{
    using C = TLastReceivedKeyClass;
    // A member that the mapping does not store keeps its header default, so a missing "fromMe"
    // cannot be told from false.
    static const FieldTable t("TLastReceivedKeyClass",
                              {field<&C::_serialized>("_serialized"), field<&C::fromMe>("fromMe"),
                               field<&C::id>("id"), field<&C::remote>("remote")},
                              &TClassPadrao::Fields());
    return t;
}

TLastReceivedKeyClass::TLastReceivedKeyClass(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TLastReceivedKeyClass"));
}

const FieldTable &TButtonsClass::Fields()
{
    using C = TButtonsClass;
    // Lookup ignores ASCII case, so the entry "ID" also answers to "id". Two own names differing
    // only in case would collide, and the first would win.
    static const FieldTable t("TButtonsClass",
                              {field<&C::ID>("ID"), field<&C::DisplayText>("DisplayText"),
                               field<&C::Subtype>("Subtype"), field<&C::SelectionId>("SelectionId")},
                              &TClassPadrao::Fields());
    return t;
}

TButtonsClass::TButtonsClass(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TButtonsClass"));
}

const FieldTable &TParticipantsClass::Fields()
{
    using C = TParticipantsClass;
    static const FieldTable t(
        "TParticipantsClass",
        {field<&C::id>("id"), field<&C::isAdmin>("isAdmin"), field<&C::isSuperAdmin>("isSuperAdmin")},
        &TClassPadrao::Fields());
    return t;
}

TParticipantsClass::TParticipantsClass(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TParticipantsClass"));
}

const FieldTable &TChatStatesClass::Fields()
{
    static const FieldTable t("TChatStatesClass", {field<&TChatStatesClass::teste>("teste")},
                              &TClassPadrao::Fields());
    return t;
}

TChatStatesClass::TChatStatesClass(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TChatStatesClass"));
}

const FieldTable &TMediaDataPreviewClass::Fields()
{
    using C = TMediaDataPreviewClass;
    // The C++ type of the member decides the kind: _retainCount is int and becomes Integer,
    // released is bool and becomes Boolean. Changing a type in the header changes the kind here,
    // and a type without a kind, such as float, fails to compile.
    static const FieldTable t(
        "TMediaDataPreviewClass",
        {field<&C::_retainCount>("_retainCount"), field<&C::_inAutoreleasePool>("_inAutoreleasePool"),
         field<&C::released>("released"), field<&C::body>("body"), field<&C::_b64>("_b64")},
        &TClassPadrao::Fields());
    return t;
}

TMediaDataPreviewClass::TMediaDataPreviewClass(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TMediaDataPreviewClass"));
}

TMediaDataClass::TMediaDataClass() = default;
TMediaDataClass::~TMediaDataClass() = default;

const FieldTable &TMediaDataClass::Fields()
{
    using C = TMediaDataClass;
    // size is a double, so its kind is Number and whole values stay exact up to 2^53. preview is a
    // Record entry: its slot accessor is null, and it is reached through get and store.
    static const FieldTable t(
        "TMediaDataClass",
        {field<&C::type>("type"), field<&C::mediaStage>("mediaStage"), field<&C::size>("size"),
         field<&C::filehash>("filehash"), field<&C::mimetype>("mimetype"), field<&C::mediaBlob>("mediaBlob"),
         field<&C::fullHeight>("fullHeight"), field<&C::fullWidth>("fullWidth"),
         field<&C::aspectRatio>("aspectRatio"), field<&C::animationDuration>("animationDuration"),
         field<&C::animatedAsNewMsg>("animatedAsNewMsg"),
         field<&C::_swStreamingSupported>("_swStreamingSupported"),
         field<&C::_listeningToSwSupport>("_listeningToSwSupport"), field<&C::preview>("preview")},
        &TClassPadrao::Fields());
    return t;
}

// preview is not created up front, unlike the nested records of senders or contacts, so it can
// still be null afterwards and readers must check it.
TMediaDataClass::TMediaDataClass(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TMediaDataClass"));
}

TSenderClass::TSenderClass() = default;
TSenderClass::~TSenderClass() = default;

const FieldTable &TSenderClass::Fields()
{
    using C = TSenderClass;
    // profilePicThumb is plain text and profilePicThumbObj a nested record. Lookup compares whole
    // names, so the shared prefix does not mix them up.
    static const FieldTable t(
        "TSenderClass",
        {field<&C::formattedName>("formattedName"), field<&C::id>("id"), field<&C::isBusiness>("isBusiness"),
         field<&C::isEnterprise>("isEnterprise"), field<&C::fromMe>("fromMe"),
         field<&C::isMyContact>("isMyContact"), field<&C::isPSA>("isPSA"), field<&C::isUser>("isUser"),
         field<&C::isWAContact>("isWAContact"), field<&C::labels>("labels"),
         field<&C::profilePicThumbObj>("profilePicThumbObj"), field<&C::profilePicThumb>("profilePicThumb"),
         field<&C::pushname>("pushname"), field<&C::statusMute>("statusMute"), field<&C::type>("type"),
         field<&C::name>("name"), field<&C::verifiedName>("verifiedName")},
        &TClassPadrao::Fields());
    return t;
}

// Creating the picture record before BuildFrom lets callers dereference it even when the text
// brings no picture. A sender made by the default constructor, as inside a message, starts with a
// null pointer instead.
TSenderClass::TSenderClass(const QString &pAJsonString)
    : profilePicThumbObj(std::make_unique<TProfilePicThumbObjClass>())
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TSenderClass"));
}

TContactClass::TContactClass() = default;
TContactClass::~TContactClass() = default;

const FieldTable &TContactClass::Fields()
{
    using C = TContactClass;
    // An own entry replaces an inherited one of the same JSON name, so "name" reaches the member
    // of this class whatever the base table holds. Msgs is text, so it creates no message records.
    static const FieldTable t(
        "TContactClass",
        {field<&C::id>("id"), field<&C::name>("name"), field<&C::pushname>("pushname"),
         field<&C::type>("type"), field<&C::verifiedName>("verifiedName"), field<&C::Msgs>("Msgs"),
         field<&C::statusMute>("statusMute"), field<&C::sectionHeader>("sectionHeader"),
         field<&C::labels>("labels"), field<&C::formattedName>("formattedName"), field<&C::isMe>("isMe"),
         field<&C::isMyContact>("isMyContact"), field<&C::isPSA>("isPSA"), field<&C::isUser>("isUser"),
         field<&C::isWAContact>("isWAContact"), field<&C::profilePicThumb>("profilePicThumb"),
         field<&C::profilePicThumbObj>("profilePicThumbObj")},
        &TClassPadrao::Fields());
    return t;
}

// If BuildFrom throws, the unique_ptr is already constructed and frees its record during
// unwinding, so no cleanup is needed here.
TContactClass::TContactClass(const QString &pAJsonString)
    : profilePicThumbObj(std::make_unique<TProfilePicThumbObjClass>())
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TContactClass"));
}

TGroupMetadataClass::TGroupMetadataClass() = default;
TGroupMetadataClass::~TGroupMetadataClass() = default;

const FieldTable &TGroupMetadataClass::Fields()
{
    using C = TGroupMetadataClass;
    // participants and pendingParticipants are separate vectors, each owning its elements. Storing
    // a list through its entry replaces the whole vector instead of appending, so pointers to
    // earlier elements dangle afterwards.
    static const FieldTable t(
        "TGroupMetadataClass",
        {field<&C::creation>("creation"), field<&C::desc>("desc"), field<&C::descId>("descId"),
         field<&C::descOwner>("descOwner"), field<&C::descTime>("descTime"), field<&C::id>("id"),
         field<&C::owner>("owner"), field<&C::participants>("participants"),
         field<&C::pendingParticipants>("pendingParticipants"), field<&C::restrict>("restrict")},
        &TClassPadraoList<TParticipantsClass>::Fields());
    return t;
}

TGroupMetadataClass::TGroupMetadataClass(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TGroupMetadataClass"));
}

TPresenceClass::TPresenceClass() = default;
TPresenceClass::~TPresenceClass() = default;

const FieldTable &TPresenceClass::Fields()
{
    using C = TPresenceClass;
    static const FieldTable t("TPresenceClass", {field<&C::chatstates>("chatstates"), field<&C::id>("id")},
                              &TClassPadraoList<TChatStatesClass>::Fields());
    return t;
}

TPresenceClass::TPresenceClass(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TPresenceClass"));
    // The address stays valid because records can be neither copied nor moved, and storing a new
    // list assigns to the same vector object. A presence made by the default constructor skips
    // this step, so its chatstates must be read directly.
    UseAsResult(&chatstates);
}

// Defined here because TChatClass is only forward-declared where the header declares this class.
// Destroying the unique_ptr to it needs the complete type, and so does the constructor, for
// unwinding.
TMessagesClass::TMessagesClass() = default;
TMessagesClass::~TMessagesClass() = default;

// This table refers to TChatClass, whose table refers back to messages. The cycle works because
// field() stores a function that returns the nested table and does not call it. Calling
// TChatClass::Fields() during this initialization could re-enter the static, which is undefined
// behaviour.
const FieldTable &TMessagesClass::Fields()
{
    using C = TMessagesClass;
    // There are 46 own entries, and the limit of 64 also counts the inherited ones. Going past it
    // makes the FieldTable constructor throw on the first call, so check the room left before
    // adding members.
    static const FieldTable t("TMessagesClass",
                              {field<&C::id>("id"),
                               field<&C::body>("body"),
                               field<&C::type>("type"),
                               field<&C::t>("t"),
                               field<&C::notifyName>("notifyName"),
                               field<&C::from>("from"),
                               field<&C::fromMe>("fromMe"),
                               field<&C::to>("to"),
                               field<&C::self>("self"),
                               field<&C::ack>("ack"),
                               field<&C::invis>("invis"),
                               field<&C::isNewMsg>("isNewMsg"),
                               field<&C::star>("star"),
                               field<&C::recvFresh>("recvFresh"),
                               field<&C::lat>("lat"),
                               field<&C::lng>("lng"),
                               field<&C::subType>("subType"),
                               field<&C::Caption>("Caption"),
                               field<&C::deprecatedMms3Url>("deprecatedMms3Url"),
                               field<&C::directPath>("directPath"),
                               field<&C::mimetype>("mimetype"),
                               field<&C::filehash>("filehash"),
                               field<&C::uploadhash>("uploadhash"),
                               field<&C::Size>("Size"),
                               field<&C::filename>("filename"),
                               field<&C::mediaKey>("mediaKey"),
                               field<&C::mediaKeyTimestamp>("mediaKeyTimestamp"),
                               field<&C::pageCount>("pageCount"),
                               field<&C::broadcast>("broadcast"),
                               field<&C::mentionedJidList>("mentionedJidList"),
                               field<&C::buttons>("buttons"),
                               field<&C::isForwarded>("isForwarded"),
                               field<&C::labels>("labels"),
                               field<&C::sender>("sender"),
                               field<&C::timestamp>("timestamp"),
                               field<&C::content>("content"),
                               field<&C::isGroupMsg>("isGroupMsg"),
                               field<&C::isMMS>("isMMS"),
                               field<&C::isMedia>("isMedia"),
                               field<&C::isNotification>("isNotification"),
                               field<&C::isPSA>("isPSA"),
                               field<&C::chat>("chat"),
                               field<&C::chatId>("chatId"),
                               field<&C::quotedMsgObj>("quotedMsgObj"),
                               field<&C::mediaData>("mediaData"),
                               field<&C::profilePicThumb>("profilePicThumb")},
                              &TClassPadrao::Fields());
    return t;
}

// The chat made here is itself empty: its contact, groupMetadata and lastReceivedKey start null,
// and its KindTypeNumber() stays TypUndefined even if kind is filled. Check those inner pointers
// although chat itself is set.
TMessagesClass::TMessagesClass(const QString &pAJsonString)
    : sender(std::make_unique<TSenderClass>()), chat(std::make_unique<TChatClass>()),
      mediaData(std::make_unique<TMediaDataClass>())
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TMessagesClass"));
}

TChatClass::TChatClass() = default;
TChatClass::~TChatClass() = default;

const FieldTable &TChatClass::Fields()
{
    using C = TChatClass;
    // msgs is text while messages is a list of owned records, so the two names never fill the same
    // member.
    static const FieldTable t("TChatClass",
                              {field<&C::id>("id"), field<&C::pendingMsgs>("pendingMsgs"),
                               field<&C::lastReceivedKey>("lastReceivedKey"), field<&C::t>("t"),
                               field<&C::unreadCount>("unreadCount"), field<&C::archive>("archive"),
                               field<&C::isReadOnly>("isReadOnly"), field<&C::modifyTag>("modifyTag"),
                               field<&C::muteExpiration>("muteExpiration"), field<&C::notSpam>("notSpam"),
                               field<&C::pin>("pin"), field<&C::msgs>("msgs"), field<&C::kind>("kind"),
                               field<&C::isGroup>("isGroup"), field<&C::contact>("contact"),
                               field<&C::groupMetadata>("groupMetadata"), field<&C::presence>("presence"),
                               field<&C::messages>("messages"),
                               field<&C::isAnnounceGrpRestrict>("isAnnounceGrpRestrict")},
                              &TClassPadraoList<TMessagesClass>::Fields());
    return t;
}

// presence is left out of the records created up front, so it may be null even in a chat built
// from its own text.
TChatClass::TChatClass(const QString &pAJsonString)
    : lastReceivedKey(std::make_unique<TLastReceivedKeyClass>()), contact(std::make_unique<TContactClass>()),
      groupMetadata(std::make_unique<TGroupMetadataClass>())
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TChatClass"));
    // Has to follow BuildFrom, since kind is empty before it. "chat" gives TypContact, "group"
    // gives TypGroup, and other text, such as "broadcast", gives TypList. isGroup is not
    // consulted, and a later change of kind does not update the number.
    if (AsciiSameText(kind, QStringLiteral("chat")))
        m_kindTypeNumber = TTypeNumber::TypContact;
    else if (AsciiSameText(kind, QStringLiteral("group")))
        m_kindTypeNumber = TTypeNumber::TypGroup;
    else
        m_kindTypeNumber = TTypeNumber::TypList;
}

TChatList::TChatList() = default;
TChatList::~TChatList() = default;

const FieldTable &TChatList::Fields()
{
    // With no own entries, the table is a copy of the list base's entries under this class's name.
    static const FieldTable t("TChatList", {}, &TClassPadraoList<TChatClass>::Fields());
    return t;
}

TChatList::TChatList(const QString &pAJsonString)
{
    // The chats in the list come from the default constructor, so code walking them should go by
    // kind or isGroup, not KindTypeNumber().
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TChatList"));
}

void TChatList::Replace(std::unique_ptr<TChatList> &kept, const QString &pAJsonString)
{
    // If construction throws, kept has not been touched and the old list stays in use.
    auto fresh = std::make_unique<TChatList>(pAJsonString);
    kept.swap(fresh);
    // kept already points to the new list while the old chats are destroyed. Pointers into the old
    // list dangle from here on. On a first call with a null kept there is nothing to free.
    fresh.reset();
}

TRetornoAllContacts::TRetornoAllContacts() = default;
TRetornoAllContacts::~TRetornoAllContacts() = default;

const FieldTable &TRetornoAllContacts::Fields()
{
    static const FieldTable t("TRetornoAllContacts", {}, &TClassPadraoList<TContactClass>::Fields());
    return t;
}

// Contacts in the list are default-constructed, so a contact whose data has no picture object
// keeps a null profilePicThumbObj.
TRetornoAllContacts::TRetornoAllContacts(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TRetornoAllContacts"));
}
