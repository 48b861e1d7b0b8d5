/*
 * Narrows a record to a chat list and reads single chats from it within its bounds.
 */
#include "ChatListAccess.h"

#include "ChatRecords.h"

namespace ChatListAccess {

const TChatList *AsChatList(const TClassPadrao *record)
{
    return dynamic_cast<const TChatList *>(record);
}

const TChatClass *ChatAt(const TChatList *list, int index)
{
    if (!list || index < 0 || index >= int(list->Result().size()))
        return nullptr;
    // The pointer is borrowed; the list keeps the chat.
    return list->Result()[size_t(index)].get();
}

} // namespace ChatListAccess
