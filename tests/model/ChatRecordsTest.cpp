// Chat lists, contact lists and the nested records, from fixtures shaped like the page's answers.
#include "ChatRecords.h"

#include "LogCapture.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Two chats: a one-to-one chat with nested records and a group. What is absent counts as much as
// what is there: the first chat has no groupMetadata, its second message no sender, and the sender
// of the first no picture, and the null checks below rest on those gaps. Adding such a member here
// breaks them.
const char *const kChats = R"({"result":[
 {"id":"5511999990001@c.us","pendingMsgs":false,"t":1700000000,"unreadCount":2,"archive":false,
  "isReadOnly":false,"muteExpiration":0,"notSpam":true,"pin":0,"kind":"chat","isGroup":false,
  "tcToken":{"x":1},
  "lastReceivedKey":{"_serialized":"false_5511@c.us_ABC","fromMe":false,"id":"ABC","remote":"5511@c.us"},
  "contact":{"id":"5511999990001@c.us","name":"Ana","pushname":"Aninha","isMyContact":true,
             "labels":["vip","new"],"profilePicThumbObj":{"eurl":"https://x/y","tag":"t1"}},
  "presence":{"id":"5511999990001@c.us","chatstates":[{"teste":"typing"}]},
  "messages":[
   {"id":"m1","body":"Olá","type":"chat","t":1700000001,"from":"5511999990001@c.us","fromMe":false,
    "ack":3,"isNewMsg":true,"mentionedJidList":["a@c.us"],"sender":{"id":"5511999990001@c.us","isUser":true},
    "buttons":[{"ID":"1","DisplayText":"Yes"}],"mediaData":{"type":"image","fullHeight":640,"aspectRatio":1.5,
    "preview":{"_retainCount":1,"_b64":"AAAA"}},"chat":{"id":"inner"}},
   {"id":"m2","body":"","type":"chat","isGroupMsg":false}
  ]},
 {"id":"123-456@g.us","kind":"group","isGroup":true,"unreadCount":0,
  "groupMetadata":{"id":"123-456@g.us","owner":"5511@c.us","desc":"Equipe","restrict":false,
    "participants":[{"id":"a@c.us","isAdmin":true},{"id":"b@c.us","ISADMIN":false,"isSuperAdmin":true}],
    "pendingParticipants":[]}}
]})";

TEST(ChatList, BuildsEveryNestedRecordTheProgramReads)
{
    // Made before the list, because the entries counted at the end of the test are written while
    // the constructor runs.
    LogCapture log;
    const TChatList list(QString::fromUtf8(kChats));
    // ASSERT rather than EXPECT before indexing: a wrong size ends the test here instead of
    // reading past the end. The pointer checks below use ASSERT_NE for the same reason.
    ASSERT_EQ(list.Result().size(), 2u);
    const TChatClass &chat = *list.Result()[0];
    EXPECT_EQ(chat.id, "5511999990001@c.us");
    EXPECT_DOUBLE_EQ(chat.unreadCount, 2);
    EXPECT_TRUE(chat.notSpam);
    // The text does say "kind":"chat", yet the type stays undefined for a list element. A chat
    // constructed straight from its own text does get it, as the DirectRecords tests show.
    EXPECT_EQ(chat.KindTypeNumber(), TTypeNumber::TypUndefined) << "no construction work inside a list";
    ASSERT_NE(chat.lastReceivedKey, nullptr);
    EXPECT_EQ(chat.lastReceivedKey->_serialized, "false_5511@c.us_ABC");
    ASSERT_NE(chat.contact, nullptr);
    EXPECT_EQ(chat.contact->name, "Ana") << "the contact's own name, not the base Name";
    EXPECT_TRUE(chat.contact->Name().isEmpty());
    EXPECT_EQ(chat.contact->labels, QStringList({"vip", "new"}));
    ASSERT_NE(chat.contact->profilePicThumbObj, nullptr);
    EXPECT_EQ(chat.contact->profilePicThumbObj->tag, "t1");
    ASSERT_NE(chat.presence, nullptr);
    ASSERT_EQ(chat.presence->chatstates.size(), 1u);
    EXPECT_EQ(chat.presence->chatstates[0]->teste, "typing");
    // Inside a list a nested record exists only if the text has the member, so code that walks a
    // list must test these pointers for null.
    EXPECT_EQ(chat.groupMetadata, nullptr);

    ASSERT_EQ(chat.messages.size(), 2u);
    const TMessagesClass &m = *chat.messages[0];
    EXPECT_EQ(m.body, QString::fromUtf8("Olá"));
    EXPECT_DOUBLE_EQ(m.ack, 3);
    EXPECT_EQ(m.mentionedJidList, QStringList({"a@c.us"}));
    ASSERT_NE(m.sender, nullptr);
    EXPECT_TRUE(m.sender->isUser);
    EXPECT_EQ(m.sender->profilePicThumbObj, nullptr) << "made by the mapping: nothing pre-made";
    ASSERT_EQ(m.buttons.size(), 1u);
    EXPECT_EQ(m.buttons[0]->DisplayText, "Yes");
    ASSERT_NE(m.mediaData, nullptr);
    EXPECT_EQ(m.mediaData->fullHeight, 640);
    EXPECT_DOUBLE_EQ(m.mediaData->aspectRatio, 1.5);
    ASSERT_NE(m.mediaData->preview, nullptr);
    EXPECT_EQ(m.mediaData->preview->_b64, "AAAA");
    ASSERT_NE(m.chat, nullptr);
    EXPECT_EQ(m.chat->id, "inner");
    EXPECT_EQ(chat.messages[1]->sender, nullptr) << "no sender member, no sender record";

    const TChatClass &group = *list.Result()[1];
    ASSERT_NE(group.groupMetadata, nullptr);
    EXPECT_EQ(group.groupMetadata->desc, "Equipe");
    ASSERT_EQ(group.groupMetadata->participants.size(), 2u);
    EXPECT_TRUE(group.groupMetadata->participants[0]->isAdmin);
    EXPECT_FALSE(group.groupMetadata->participants[1]->isAdmin);
    EXPECT_TRUE(group.groupMetadata->participants[1]->isSuperAdmin);
    EXPECT_TRUE(group.groupMetadata->pendingParticipants.empty());

    // The list hands back the text exactly as it came, line breaks and indentation included, not a
    // rewritten form of the parsed JSON.
    EXPECT_EQ(list.JsonString(), QString::fromUtf8(kChats));
    // One entry for the whole list, however many chats and nested records it holds.
    EXPECT_EQ(log.entriesOfKind("TChatList").size(), 1u);
    EXPECT_TRUE(log.entriesOfKind("ERROR TChatList").empty());
}

TEST(ChatList, EmptyResultHasNoChatsAndLogsTheText)
{
    LogCapture log;
    const TChatList list(QStringLiteral(R"({"result":[]})"));
    EXPECT_TRUE(list.Result().empty());
    EXPECT_EQ(list.JsonString(), R"({"result":[]})");
    // An empty answer is still logged, once, just like a full one.
    EXPECT_EQ(log.entriesOfKind("TChatList").size(), 1u);
}

TEST(ChatList, OneMistypedChatDoesNotDropTheOthers)
{
    LogCapture log;
    QString text = "{\"result\":[";
    for (int i = 0; i < 50; ++i) {
        // No comma before the first element, or the text would not be valid JSON.
        if (i)
            text += ',';
        // Chat 2 carries an array where a Boolean belongs, chat 3 a text where a number belongs.
        if (i == 1)
            text += R"({"id":"c1","isGroup":[true]})";
        else if (i == 2)
            text += R"({"id":"c2","unreadCount":"many"})";
        else
            text += QStringLiteral(R"({"id":"c%1"})").arg(i);
    }
    text += "]}";
    const TChatList list(text);
    // The two faults end differently. The array in isGroup costs the whole chat c1, while the text
    // in unreadCount leaves c2 in the list. So 50 become 49, c2 moves up to index 1 and c49 is
    // last.
    ASSERT_EQ(list.Result().size(), 49u);
    EXPECT_EQ(list.Result()[1]->id, "c2");
    EXPECT_EQ(list.Result().back()->id, "c49");
    // Both faults are gathered in one error entry of two lines, not one entry per fault.
    EXPECT_EQ(log.entriesOfKind("ERROR TChatList").size(), 1u);
    EXPECT_EQ(log.linesOfKind("ERROR TChatList"), 2);
}

TEST(ChatList, ReplaceKeepsTheOldListWholeDuringTheWait)
{
    auto kept = std::make_unique<TChatList>(QStringLiteral(R"({"result":[{"id":"old"}]})"));
    // Starts empty, so the check for "old" also proves that the timer fired before Replace
    // returned. A zero timer fires only when events are processed, which here happens during the
    // construction.
    QString seen;
    // Runs inside the construction wait of the new list.
    QTimer::singleShot(0, [&] { seen = kept->Result().at(0)->id; });
    // The owner pointer must go on holding the old list until the new one is complete, since event
    // handlers that run meanwhile may read through it.
    TChatList::Replace(kept, QStringLiteral(R"({"result":[{"id":"new"}]})"));
    EXPECT_EQ(seen, "old");
    EXPECT_EQ(kept->Result().at(0)->id, "new");
}

TEST(ChatList, RemoveObjectsFromJsonDropsHeavyMembersInOrder)
{
    QByteArray text =
        R"({"result":[{"a":1,"tcToken":"x","b":2,"messages":[{"m":1,"mediaData":{},"chat":{},"n":2}]}]})";
    ParsedJson json;
    ASSERT_EQ(json.parse(text), ParsedJson::Status::Ok);
    // Works on the parsed tree in place: tcToken goes from the chat, mediaData and chat go from
    // each message, and the members left keep their order.
    TClassPadrao::RemoveObjectsFromJson(json.root());
    EXPECT_EQ(json.compact(json.root()), R"({"result":[{"a":1,"b":2,"messages":[{"m":1,"n":2}]}]})");
}

TEST(DirectRecords, ChatFromItsOwnTextGetsItsKindAndPremadeRecords)
{
    const TChatClass chat(QStringLiteral(R"({"id":"1@g.us","kind":"Group"})"));
    // The kind is matched without regard to case: "Group" and "CHAT" are both recognised here. Any
    // other word tried, and a missing kind, gives TypList.
    EXPECT_EQ(chat.KindTypeNumber(), TTypeNumber::TypGroup);
    // None of these three members is in the text. A directly constructed chat makes the records
    // beforehand, so they can be read without a null test, unlike those of a list element.
    EXPECT_NE(chat.lastReceivedKey, nullptr);
    EXPECT_NE(chat.contact, nullptr);
    EXPECT_NE(chat.groupMetadata, nullptr);
    EXPECT_EQ(TChatClass(QStringLiteral(R"({"kind":"CHAT"})")).KindTypeNumber(), TTypeNumber::TypContact);
    EXPECT_EQ(TChatClass(QStringLiteral(R"({"kind":"broadcast"})")).KindTypeNumber(), TTypeNumber::TypList);
    EXPECT_EQ(TChatClass(QStringLiteral("{}")).KindTypeNumber(), TTypeNumber::TypList);
}

TEST(DirectRecords, MessageFromItsOwnTextHasEmptySender)
{
    // An explicit null must not take away the sender made beforehand: the record stays, with an
    // empty id.
    const TMessagesClass m(QStringLiteral(R"({"id":"m1","sender":null})"));
    ASSERT_NE(m.sender, nullptr);
    EXPECT_EQ(m.sender->id, "");
    EXPECT_NE(m.chat, nullptr);
    EXPECT_NE(m.mediaData, nullptr);
    const TContactClass c(QStringLiteral(R"({"id":"x"})"));
    EXPECT_NE(c.profilePicThumbObj, nullptr);
    const TSenderClass s(QStringLiteral(R"({"id":"x"})"));
    EXPECT_NE(s.profilePicThumbObj, nullptr);
}

TEST(DirectRecords, PresenceResultIsTheChatStates)
{
    const TPresenceClass p(
        QStringLiteral(R"({"id":"x","result":[{"teste":"r"}],"chatstates":[{"teste":"a"},{"teste":"b"}]})"));
    // The text has one entry under "result" and two under "chatstates". Two are expected, so
    // "result" does not feed this list.
    ASSERT_EQ(p.Result().size(), 2u);
    // Compares addresses: Result() is the chatstates member itself, not a copy.
    EXPECT_EQ(&p.Result(), &p.chatstates);
    EXPECT_EQ(p.Result()[1]->teste, "b");
}

TEST(ContactList, BuildsContactsAndToleratesBrokenNames)
{
    const TRetornoAllContacts list(QStringLiteral(
        R"({"result":[{"id":"a@c.us","name":"Jo\ud83d","isWAContact":true},{"id":"b@c.us","name":"Bia"}]})"));
    ASSERT_EQ(list.Result().size(), 2u);
    EXPECT_EQ(list.Result()[0]->name, "Jo" + QString(QChar(0xFFFD)));
    EXPECT_TRUE(list.Result()[0]->isWAContact);
    EXPECT_EQ(list.Result()[1]->name, "Bia");
}

TEST(ContactList, FiveMegabytesMap)
{
    // A static setting, so it outlives this test. It is set to 10 right after the build and before
    // any check, so that a failed check cannot leave 0 behind for later tests.
    TClassPadrao::SetConstructionPumpMs(0);
    QString text = "{\"result\":[";
    const QString one =
        R"({"id":"5511999990000@c.us","name":"Contact name here","pushname":"Push","type":"in",)"
        R"("isMyContact":true,"labels":["a","b"],"profilePicThumbObj":{"eurl":"https://example.invalid/p"}})";
    int n = 0;
    while (text.size() < 5 * 1024 * 1024) {
        // n is 0 only on the first pass, which therefore adds no comma. After the loop n equals
        // the number of contacts written, the count expected from the list.
        if (n++)
            text += ',';
        text += one;
    }
    text += "]}";
    const TRetornoAllContacts list(text);
    TClassPadrao::SetConstructionPumpMs(10);
    EXPECT_EQ(int(list.Result().size()), n);
}

// A long answer is read with equal texts shared and each object's members guessed from the last
// one's order: neither may change what lands in a field, whatever the case, order or bytes.
TEST(ContactList, LongAnswerKeepsEveryTextWhateverItsOrderCaseOrBytes)
{
    TClassPadrao::SetConstructionPumpMs(0);
    const QString longName = QString(70, u'x');
    QString text = "{\"result\":[";
    for (int i = 0; i < 200; ++i) {
        if (i)
            text += ',';
        const QString id = QStringLiteral("55119%1@c.us").arg(10000000 + i);
        if (i % 3 == 0) // the usual order
            text += QStringLiteral(R"({"id":"%1","name":"Jo\u00e3o %2","pushname":"%1","labels":["a","%1"]})")
                        .arg(id)
                        .arg(i);
        else if (i % 3 == 1) // other order, other case, a text longer than the cache takes
            text += QStringLiteral(R"({"PUSHNAME":"Ação","Name":"%1","ID":"%2","labels":["a"]})").arg(longName, id);
        else // a member without a field where a field stood
            text += QStringLiteral(R"({"tcToken":"t","id":"%1","name":"ü%2"})").arg(id).arg(i);
    }
    text += "]}";
    const TRetornoAllContacts list(text);
    TClassPadrao::SetConstructionPumpMs(10);
    ASSERT_EQ(list.Result().size(), 200u);
    for (int i = 0; i < 200; ++i) {
        const TContactClass &c = *list.Result()[std::size_t(i)];
        const QString id = QStringLiteral("55119%1@c.us").arg(10000000 + i);
        // Adds i to each failure message, which tells which of the three shapes went wrong.
        SCOPED_TRACE(i);
        EXPECT_EQ(c.id, id);
        if (i % 3 == 0) {
            EXPECT_EQ(c.name, QString::fromUtf8("Jo\xC3\xA3o ") + QString::number(i));
            EXPECT_EQ(c.pushname, id);
            EXPECT_EQ(c.labels, QStringList({"a", id}));
        } else if (i % 3 == 1) {
            EXPECT_EQ(c.name, longName);
            EXPECT_EQ(c.pushname, QString::fromUtf8("A\xC3\xA7\xC3\xA3o"));
            EXPECT_EQ(c.labels, QStringList({"a"}));
        } else {
            EXPECT_EQ(c.name, QString::fromUtf8("\xC3\xBC") + QString::number(i));
            // The previous object began with PUSHNAME where this one has tcToken. A wrong guess
            // from the order would leave "t" here.
            EXPECT_TRUE(c.pushname.isEmpty());
        }
    }
}

} // namespace

namespace {

// Outlives the elements, so their ids can still be read after they are destroyed. It must be
// cleared before each part that checks the order.
std::vector<QString> g_freed;

class Tracked : public TClassPadrao
{
public:
    Tracked() = default;
    ~Tracked() override { g_freed.push_back(id); }
    QString id;
    static const FieldTable &Fields()
    {
        // Built once, on first use. It ties the JSON name to the member and points to the parent's
        // table for inherited fields.
        static const FieldTable t("Tracked", {field<&Tracked::id>("id")}, &TClassPadrao::Fields());
        return t;
    }
};

class TrackedList : public TClassPadraoList<Tracked>
{
public:
    // Passes its own table to BuildFrom, along with the name for this list.
    explicit TrackedList(const QString &text) { BuildFrom(text, Fields(), QStringLiteral("TrackedList")); }
    static const FieldTable &Fields()
    {
        // Adds no fields of its own; "result" is reached through the parent's table.
        static const FieldTable t("TrackedList", {}, &TClassPadraoList<Tracked>::Fields());
        return t;
    }
};

TEST(ListOperations, ElementsAreFreedFromTheLastToTheFirst)
{
    g_freed.clear();
    {
        TrackedList list(QStringLiteral(R"({"result":[{"id":"a"},{"id":"b"},{"id":"c"}]})"));
        ASSERT_EQ(list.Result().size(), 3u);
        // Destroys the elements but does not shrink the array: three slots remain, each null, so
        // code that runs after this must not follow them.
        TrackedList::ClearArray(list.Result());
        EXPECT_EQ(g_freed, std::vector<QString>({"c", "b", "a"}));
        ASSERT_EQ(list.Result().size(), 3u) << "slots stay, empty";
        EXPECT_EQ(list.Result()[0], nullptr);
    }
    // Comes after the first list is gone, so only what the second list frees is recorded.
    g_freed.clear();
    {
        TrackedList list(QStringLiteral(R"({"result":[{"id":"a"},{"id":"b"}]})"));
    }
    // No ClearArray this time: the end of the scope alone must free the elements in the same
    // order, last to first.
    EXPECT_EQ(g_freed, std::vector<QString>({"b", "a"}));
}

} // namespace
