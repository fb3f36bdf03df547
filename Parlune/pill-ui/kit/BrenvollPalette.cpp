#include "pill-ui/kit/BrenvollPalette.h"

namespace BrenvollPalette {
namespace {

struct Entry {
    Role role;
    const char *name;
    Rgba light;
    Rgba dark;
};

// The editorial six are the look's own values. The semantic colours and materials below them
// are our choice for this desktop: neutral greys on the same warm paper, a blue accent, and
// materials translucent enough to let the desktop show through a little. Texts in a semantic
// colour read at 4.5:1 or more on the paper and bone of their appearance.
constexpr Entry entries[] = {
    {Role::Paper, "paper", {0.961f, 0.945f, 0.918f, 1}, {0.051f, 0.051f, 0.055f, 1}},
    {Role::Bone, "bone", {0.922f, 0.898f, 0.851f, 1}, {0.094f, 0.094f, 0.106f, 1}},
    {Role::Ink900, "ink900", {0.039f, 0.039f, 0.043f, 1}, {0.961f, 0.945f, 0.918f, 1}},
    {Role::Ink600, "ink600", {0.357f, 0.357f, 0.369f, 1}, {0.639f, 0.639f, 0.651f, 1}},
    {Role::Ink400, "ink400", {0.604f, 0.604f, 0.616f, 1}, {0.471f, 0.471f, 0.486f, 1}},
    {Role::Hairline, "hairline", {0.039f, 0.039f, 0.043f, 0.15f}, {0.961f, 0.945f, 0.918f, 0.12f}},

    {Role::Label, "label", {0.0f, 0.0f, 0.0f, 0.85f}, {1.0f, 1.0f, 1.0f, 0.85f}},
    {Role::SecondaryLabel, "secondaryLabel", {0.0f, 0.0f, 0.0f, 0.62f}, {1.0f, 1.0f, 1.0f, 0.55f}},
    {Role::PlaceholderText, "placeholderText", {0.0f, 0.0f, 0.0f, 0.25f}, {1.0f, 1.0f, 1.0f, 0.25f}},
    {Role::TertiaryFill, "tertiaryFill", {0.46f, 0.46f, 0.50f, 0.12f}, {0.46f, 0.46f, 0.50f, 0.24f}},
    {Role::Accent, "accent", {0.0f, 0.48f, 1.0f, 1}, {0.04f, 0.52f, 1.0f, 1}},
    {Role::WindowBackground, "windowBackground", {0.925f, 0.925f, 0.925f, 1}, {0.165f, 0.165f, 0.165f, 1}},
    {Role::Red, "red", {0.753f, 0.106f, 0.082f, 1}, {1.0f, 0.271f, 0.227f, 1}},
    {Role::Orange, "orange", {0.604f, 0.271f, 0.0f, 1}, {1.0f, 0.624f, 0.039f, 1}},

    {Role::ThinMaterial, "thinMaterial", {0.965f, 0.965f, 0.965f, 0.82f}, {0.157f, 0.157f, 0.165f, 0.82f}},
    {Role::UltraThinMaterial, "ultraThinMaterial", {0.965f, 0.965f, 0.965f, 0.62f}, {0.118f, 0.118f, 0.125f, 0.62f}},
    // A heads-up display is dark in both appearances.
    {Role::HudMaterial, "hudMaterial", {0.110f, 0.110f, 0.118f, 0.84f}, {0.110f, 0.110f, 0.118f, 0.90f}},
};

const Entry &entry(Role role)
{
    for (const Entry &e : entries) {
        if (e.role == role)
            return e;
    }
    return entries[0];
}

} // namespace

Rgba components(Role role, Appearance appearance)
{
    const Entry &e = entry(role);
    return appearance == Appearance::Dark ? e.dark : e.light;
}

QColor color(Role role, Appearance appearance)
{
    const Rgba c = components(role, appearance);
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

QString name(Role role)
{
    return QString::fromLatin1(entry(role).name);
}

std::optional<Role> roleFromName(const QString &name)
{
    for (const Entry &e : entries) {
        if (name == QLatin1String(e.name))
            return e.role;
    }
    return std::nullopt;
}

} // namespace BrenvollPalette
