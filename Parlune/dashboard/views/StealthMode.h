#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

// The stealth card's choice, stored under "Brenvoll.stealthMode": true for always on, false for
// always off, no value for automatic (which hides the pill from capture).
namespace StealthMode {
enum class Mode { Auto, AlwaysOn, AlwaysOff };

QList<Mode> allModes();
QString toString(Mode mode);
std::optional<Mode> fromString(const QString &raw);

// A stored Bool gives on or off; no value, or a value that is not a Bool, gives automatic.
Mode read(const UserDefaults &defaults);
// Automatic removes the key.
void write(UserDefaults &defaults, Mode mode);
// Tells the pill panel, when one exists, whether to stay out of screen capture.
void applyToWindow(Mode mode);
} // namespace StealthMode
