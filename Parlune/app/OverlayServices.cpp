/*
 * Connects the X11 and XInput implementations to the platform-neutral pointer, window stack and
 * mover interfaces.
 */
#include "app/OverlayServices.h"

#include "platform/PointerTracker.h"
#include "platform/WindowMover.h"
#include "platform/WindowStackWatcher.h"
#include "platform/linux/X11WindowMover.h"
#include "platform/linux/X11WindowStackWatcher.h"
#include "platform/linux/XInputPointerSource.h"

void OverlayServices::install()
{
    // Function statics are built on the first call; each later call passes the same three objects.
    static XInputPointerSource *pointer = new XInputPointerSource;
    static X11WindowStackWatcher *stack = new X11WindowStackWatcher;
    static X11WindowMover mover;
    PointerTracker::installSource(pointer);
    WindowStackWatcher::install(stack);
    WindowMover::install(&mover);
}
