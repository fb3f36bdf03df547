#include "platform/StealthSetting.h"

#include "platform/UserDefaults.h"

std::optional<bool> StealthSetting::stored(const UserDefaults &defaults)
{
    return defaults.boolean(defaultsKey);
}

std::optional<bool> StealthSetting::stored()
{
    return stored(UserDefaults::standard());
}

bool StealthSetting::windowExcluded(const UserDefaults &defaults)
{
    return stored(defaults).value_or(true);
}

bool StealthSetting::windowExcluded()
{
    return windowExcluded(UserDefaults::standard());
}

bool StealthSetting::lookOn(const UserDefaults &defaults)
{
    return stored(defaults).value_or(false);
}

bool StealthSetting::lookOn()
{
    return lookOn(UserDefaults::standard());
}
