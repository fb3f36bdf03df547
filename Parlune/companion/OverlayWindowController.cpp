#include "companion/OverlayWindowController.h"

#include "companion/CompanionManager.h"
#include "companion/OverlayWindowManager.h"
#include "platform/Log.h"

PARLUNE_LOGGING_CATEGORY(lcOverlayWindowController, "OverlayWindowController")

OverlayWindowController::OverlayWindowController(QObject *parent)
    : QObject(parent)
{
}

void OverlayWindowController::stopFollow()
{
    Log::line(lcOverlayWindowController(), QStringLiteral("Brenvoll Overlay: stopFollow"));
}
