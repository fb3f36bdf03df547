#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The kit's colours as light/dark pairs of device-RGB floats: the editorial palette and the
// semantic colours and materials the pill draws with. Views read them through BrenvollStyle.
namespace BrenvollPalette {

enum class Appearance { Light, Dark };

enum class Role {
    // Editorial palette.
    Paper,     // page background; text on ink
    Bone,      // secondary surface
    Ink900,    // primary text and ink fills
    Ink600,    // secondary text
    Ink400,    // muted text
    Hairline,  // rules
    // Semantic colours of the pill's chat views.
    Label,
    SecondaryLabel,
    PlaceholderText,
    TertiaryFill,
    Accent,
    WindowBackground,
    Red,
    Orange,
    // Materials: translucent fills (X11 has no blur behind windows).
    ThinMaterial,
    UltraThinMaterial,
    HudMaterial,
};

struct Rgba {
    float r, g, b, a;
};

inline constexpr Role allRoles[] = {
    Role::Paper, Role::Bone, Role::Ink900, Role::Ink600, Role::Ink400, Role::Hairline,
    Role::Label, Role::SecondaryLabel, Role::PlaceholderText, Role::TertiaryFill, Role::Accent,
    Role::WindowBackground, Role::Red, Role::Orange, Role::ThinMaterial, Role::UltraThinMaterial,
    Role::HudMaterial,
};

Rgba components(Role role, Appearance appearance);
QColor color(Role role, Appearance appearance);

// The property name views use, e.g. "ink900", "ultraThinMaterial".
QString name(Role role);
std::optional<Role> roleFromName(const QString &name);

// The live dot of a status chip; the same in both appearances.
inline constexpr Rgba liveGreen{0.13f, 0.77f, 0.36f, 1.0f};

} // namespace BrenvollPalette
