/*
 * Holds the key caps' colours as one table of role and appearance, and repeats the shared
 * appearance controller's change signal so that bindings read the table again.
 */
#include "onboarding/PLKeyColors.h"

#include "app/AppearanceController.h"

namespace {
QColor rgb(float r, float g, float b, float a = 1)
{
    return QColor::fromRgbF(r, g, b, a);
}
QColor white(float alpha)
{
    return QColor::fromRgbF(1, 1, 1, alpha);
}
QColor black(float alpha)
{
    return QColor::fromRgbF(0, 0, 0, alpha);
}
} // namespace

QColor PLKeyColors::color(Role role, bool dark)
{
    switch (role) {
    // In the dark, selected and unselected caps share their RGB values and even the whole bottom
    // colour; the top differs only in alpha, 0.85 against 0.95, so the border, 0.05 against 0.4
    // white, carries most of the contrast.
    case Role::UnselectedTop: return dark ? rgb(0.094f, 0.094f, 0.102f, 0.85f) : rgb(0.98f, 0.98f, 0.984f);
    case Role::UnselectedBottom: return dark ? rgb(0, 0, 0, 0.95f) : rgb(0.961f, 0.961f, 0.969f, 0.9f);
    case Role::SelectedTop: return dark ? rgb(0.094f, 0.094f, 0.102f, 0.95f) : white(1);
    case Role::SelectedBottom: return dark ? rgb(0, 0, 0, 0.95f) : rgb(0.961f, 0.961f, 0.969f);
    case Role::Border: return dark ? white(0.05f) : black(0.16f);
    case Role::BorderSelected: return dark ? white(0.4f) : rgb(0.83f, 0.83f, 0.84f);
    case Role::Text: return dark ? rgb(0.85f, 0.85f, 0.87f) : rgb(0.32f, 0.32f, 0.34f);
    case Role::TextSelected: return dark ? rgb(0.95f, 0.95f, 0.96f) : rgb(0.094f, 0.094f, 0.102f);
    case Role::TextMuted: return dark ? rgb(0.62f, 0.62f, 0.64f) : rgb(0.44f, 0.44f, 0.46f);
    case Role::HaloOuter: return dark ? white(0.55f) : black(0.65f);
    case Role::HaloMid: return dark ? white(0.40f) : black(0.45f);
    case Role::HaloInner: return dark ? white(0.35f) : black(0.40f);
    case Role::Wave: return dark ? rgb(1.0f, 0.86f, 0.59f, 0.95f) : white(0.95f);
    }
    // A value outside the enum ends here with an invalid colour.
    return {};
}

PLKeyColors::PLKeyColors(QObject *parent)
    : QObject(parent)
{
    // Signal to signal: nothing is stored here that would need updating first.
    connect(&AppearanceController::shared(), &AppearanceController::appearanceChanged, this,
            &PLKeyColors::appearanceChanged);
}

bool PLKeyColors::dark()
{
    return AppearanceController::shared().isDark();
}
