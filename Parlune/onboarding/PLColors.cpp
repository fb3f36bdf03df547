/*
 * Maps a colour role and the dark flag to a fixed colour, and passes the shared appearance
 * controller's change signal on so that bound QML reads the colours again.
 */
#include "onboarding/PLColors.h"

#include "app/AppearanceController.h"

// Texts in these colours read at 4.5:1 or more on the background of their appearance.
QColor PLColors::color(Role role, bool dark)
{
    switch (role) {
    case Role::Background: return dark ? QColor::fromRgbF(0.044f, 0.040f, 0.038f) : QColor(Qt::white);
    case Role::Primary: return dark ? QColor::fromRgbF(0.953f, 0.957f, 0.965f) : QColor::fromRgbF(0.094f, 0.094f, 0.106f);
    case Role::Secondary: return dark ? QColor::fromRgbF(0.70f, 0.70f, 0.72f) : QColor::fromRgbF(0.32f, 0.32f, 0.34f);
    case Role::Tertiary: return dark ? QColor::fromRgbF(0.50f, 0.50f, 0.52f) : QColor::fromRgbF(0.42f, 0.42f, 0.45f);
    case Role::Green: return dark ? QColor::fromRgbF(0.188f, 0.820f, 0.345f) : QColor::fromRgbF(0.090f, 0.480f, 0.200f);
    }
    // Reached only by a value outside the enum, which gets an invalid colour.
    return {};
}

PLColors::PLColors(QObject *parent)
    : QObject(parent)
{
    connect(&AppearanceController::shared(), &AppearanceController::appearanceChanged, this, &PLColors::appearanceChanged);
}

bool PLColors::dark()
{
    // Asked afresh at each read, so no cached flag can lag behind the signal.
    return AppearanceController::shared().isDark();
}
