#include "companion/OverlayWindowController.h"

#include "companion/CompanionManager.h"
#include "companion/OverlayWindowManager.h"
#include "platform/Log.h"

PARLUNE_LOGGING_CATEGORY(lcOverlayWindowController, "OverlayWindowController")

OverlayWindowController::OverlayWindowController(QObject *parent)
    : QObject(parent)
{
}

// The companion's pill-visible state comes with the companion itself; until then the bridge
// only reports what it forwards.
void OverlayWindowController::startFollow()
{
    Log::line(lcOverlayWindowController(),
              QStringLiteral("Brenvoll OverlayWindowController.startFollow -- forwarding setPillVisible(true)"));
}

void OverlayWindowController::stopFollow()
{
    Log::line(lcOverlayWindowController(),
              QStringLiteral("Brenvoll OverlayWindowController.stopFollow -- forwarding setPillVisible(false)"));
}
