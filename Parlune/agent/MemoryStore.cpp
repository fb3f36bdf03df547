#include "agent/MemoryStore.h"

MemoryStore &MemoryStore::shared()
{
    static MemoryStore *instance = new MemoryStore;
    return *instance;
}

MemoryStore::MemoryStore() = default;
