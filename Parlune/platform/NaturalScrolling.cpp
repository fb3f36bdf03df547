/*
 * Asks the installed desktop reader first and falls back to the stored setting when there is no
 * reader or it has no answer.
 */
#include "platform/NaturalScrolling.h"

#include "platform/UserDefaults.h"

namespace {
NaturalScrolling::DesktopReader &installedReader()
{
    static NaturalScrolling::DesktopReader reader;
    return reader;
}
} // namespace

void NaturalScrolling::installDesktopReader(DesktopReader reader)
{
    installedReader() = std::move(reader);
}

bool NaturalScrolling::enabled(int deviceId, const UserDefaults &defaults)
{
    if (const DesktopReader &reader = installedReader()) {
        // Tests the optional, not the bool inside: a desktop answer of false is final.
        if (const std::optional<bool> desktop = reader(deviceId))
            return *desktop;
    }
    return defaults.boolValue(defaultsKey);
}

bool NaturalScrolling::enabled(int deviceId)
{
    return enabled(deviceId, UserDefaults::standard());
}
