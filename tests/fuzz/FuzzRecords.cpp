// Fuzz target: console lines through the envelope, and page answers through the chat list record
// (with the mapping, pruning, formatting and writing back). Any crash, sanitizer report or broken
// invariant is a finding.
#include "ChatRecords.h"
#include "ParsedJson.h"
#include "TResponseConsoleMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Aborts instead of using assert, so the check also holds in builds with NDEBUG, and the fuzzer
// records the abort as a crash.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Declared ahead because the two overloads call each other: a chat holds messages, and a message
// may hold a chat.
std::size_t touch(const TMessagesClass &m);

std::size_t touch(const TChatClass &c)
{
    std::size_t n = std::size_t(c.id.size() + c.kind.size());
    // Chats reached from a list are made by the mapping and not from their own text, so their kind
    // must still be undefined.
    check(c.KindTypeNumber() == TTypeNumber::TypUndefined);
    if (c.contact)
        n += std::size_t(c.contact->name.size() + c.contact->labels.size());
    if (c.groupMetadata)
        for (const auto &p : c.groupMetadata->participants)
            n += std::size_t(p->id.size());
    if (c.presence)
        n += c.presence->chatstates.size();
    for (const auto &m : c.messages) {
        check(m != nullptr);
        n += touch(*m);
    }
    for (const auto &m : c.Result()) {
        check(m != nullptr);
        n += touch(*m);
    }
    return n;
}

std::size_t touch(const TMessagesClass &m)
{
    std::size_t n = std::size_t(m.body.size() + m.mentionedJidList.size() + m.buttons.size());
    if (m.sender)
        n += std::size_t(m.sender->id.size());
    if (m.mediaData && m.mediaData->preview)
        n += std::size_t(m.mediaData->preview->_b64.size());
    if (m.chat)
        n += touch(*m.chat);
    return n;
}

void fuzzChatList(const QString &text)
{
    const TChatList list(text);
    // An empty JsonString means the text was refused; otherwise it must be the input, character
    // for character.
    if (!list.JsonString().isEmpty())
        check(list.JsonString() == text);
    std::size_t n = 0;
    for (const auto &c : list.Result()) {
        check(c != nullptr);
        n += touch(*c);
    }
    // Writing back must give some text even when the input was refused and the list is empty.
    check(!list.ToJsonString().isEmpty());
    (void)n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Runs once per process, before the first record is built, so that no input spends time in the
    // construction wait.
    static const bool once = [] {
        TClassPadrao::SetConstructionPumpMs(0);
        return true;
    }();
    (void)once;
    // The bytes are kept beside the decoded line: fromUtf8 replaces invalid sequences, while the
    // parser further down gets them raw.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString line = QString::fromUtf8(bytes);

    const TResponseConsoleMessage envelope(line);
    if (!envelope.JsonString().isEmpty()) {
        check(envelope.JsonString() == line);
        check(envelope.TypeHeader() == HeaderFromName(envelope.Name()));
    } else {
        // A line that was not mapped to its end must leave no kind behind, even if its name was
        // already read.
        check(envelope.TypeHeader() == TTypeHeader::Th_None);
    }
    // What the dispatch does with a chat answer: the result text becomes a chat list.
    if (!envelope.Result.isEmpty())
        fuzzChatList(envelope.Result);
    // The line also goes straight to the chat list, so inputs reach it without being wrapped as
    // escaped text in an envelope.
    fuzzChatList(line);

    ParsedJson json;
    if (json.parse(bytes) == ParsedJson::Status::Ok) {
        // Formatted before the pruning, because RemoveObjectsFromJson changes the tree in place.
        const QString pretty = json.pretty(json.root());
        TClassPadrao::RemoveObjectsFromJson(json.root());
        check(!json.compact(json.root()).isEmpty() && !pretty.isEmpty());
    }
    return 0;
}
