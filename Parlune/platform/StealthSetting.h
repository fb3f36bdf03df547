#pragma once

#include <QString>

#include <optional>

class UserDefaults;

// "Brenvoll.stealthMode": whether our panels should stay out of screen capture and sharing.
// X11 has no way to keep a window out of another client's capture, so the setting is only kept
// and read; nothing on this desktop can honour it.
class StealthSetting
{
public:
    static inline const QString defaultsKey = QStringLiteral("Brenvoll.stealthMode");
    // Whether a window can be kept out of screen capture here at all: never on X11.
    static constexpr bool captureCanExclude = false;

    // The stored choice; nothing when absent or not a Bool.
    static std::optional<bool> stored(const UserDefaults &defaults);
    static std::optional<bool> stored();
    // What a panel's window asks for: absent (automatic) means excluded.
    static bool windowExcluded(const UserDefaults &defaults);
    static bool windowExcluded();
    // What the looks show (background, status header, toggles): absent means off.
    static bool lookOn(const UserDefaults &defaults);
    static bool lookOn();
};
