#include "agent/AppUsageLogStore.h"

AppUsageLogStore &AppUsageLogStore::shared()
{
    static AppUsageLogStore *instance = new AppUsageLogStore;
    return *instance;
}

AppUsageLogStore::AppUsageLogStore() = default;
