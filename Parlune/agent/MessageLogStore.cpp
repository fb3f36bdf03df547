#include "agent/MessageLogStore.h"

MessageLogStore &MessageLogStore::shared()
{
    static MessageLogStore *instance = new MessageLogStore;
    return *instance;
}

MessageLogStore::MessageLogStore() = default;
