#pragma once

#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

// Whether scrolling is "natural" (the content follows the fingers) for a pointer device: what the
// desktop's own touchpad setting says when it has one, else our "naturalScrolling" setting
// (absent means classic). X11 wheel events do not say which way the desktop turned them.
class NaturalScrolling
{
public:
    static inline const QString defaultsKey = QStringLiteral("naturalScrolling");

    // Reads the desktop's setting for a device (its window-system id, or -1 when unknown);
    // nothing when the desktop has no such setting.
    using DesktopReader = std::function<std::optional<bool>(int deviceId)>;
    // The reader the app's desktop offers; none (the default) leaves only our setting.
    static void installDesktopReader(DesktopReader reader);

    static bool enabled(int deviceId, const UserDefaults &defaults);
    static bool enabled(int deviceId);
};
