/*
 * Forwards the pill's arrival and departure to the companion as a visibility flag, writing a log
 * line before each. Once the weakly held companion is gone, both calls do nothing but log.
 */
#include "companion/OverlayWindowController.h"

#include "companion/CompanionManager.h"
#include "platform/Log.h"

PARLUNE_LOGGING_CATEGORY(lcOverlayWindowController, "OverlayWindowController")

OverlayWindowController::OverlayWindowController(QObject *parent)
    : QObject(parent)
{
}

void OverlayWindowController::startFollow()
{
    Log::line(lcOverlayWindowController(),
              QStringLiteral("Brenvoll OverlayWindowController.startFollow -- forwarding setPillVisible(true)"));
    if (pindleCompanion)
        pindleCompanion->setPillVisible(true);
}

void OverlayWindowController::stopFollow()
{
    Log::line(lcOverlayWindowController(),
              QStringLiteral("Brenvoll OverlayWindowController.stopFollow -- forwarding setPillVisible(false)"));
    // One check covers both calls, because the QPointer reads as null once the companion is
    // destroyed.
    if (pindleCompanion) {
        pindleCompanion->setPillVisible(false);
        pindleCompanion->clearDetectedElementLocation();
    }
}
