#pragma once

class TChatClass;
class TChatList;
class TClassPadrao;

/// The chat-list reads of the bridge, kept in a unit of their own: the chat records' header and
/// the number adjuster's header both declare TTypeNumber.
namespace ChatListAccess {

/// The record as a chat list, or null.
const TChatList *AsChatList(const TClassPadrao *record);
/// Element `index` of the list; null when there is no list or the index is outside it.
const TChatClass *ChatAt(const TChatList *list, int index);

} // namespace ChatListAccess
