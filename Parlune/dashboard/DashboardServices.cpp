/*
 * Gives access to the shared services and supplies a conversation store when none was set.
 */
#include "dashboard/DashboardServices.h"

#include "pill/ConversationStore.h"

DashboardServices &DashboardServices::shared()
{
    static DashboardServices *instance = new DashboardServices;
    return *instance;
}

ConversationStore &DashboardServices::conversationStoreOrFresh()
{
    if (conversationStore)
        return *conversationStore;
    // Created once and kept, so later callers share it.
    if (!m_fresh)
        m_fresh = std::make_unique<ConversationStore>();
    return *m_fresh;
}
