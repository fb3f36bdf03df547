#include "skills/TriggerRuntime.h"

TriggerRuntime &TriggerRuntime::shared()
{
    static TriggerRuntime *instance = new TriggerRuntime;
    return *instance;
}

TriggerRuntime::TriggerRuntime() = default;
