/*
 * Holds the process-wide grabber as a plain pointer, neither owned nor locked here.
 */
#include "platform/ScreenGrabber.h"

namespace {
ScreenGrabber *sharedGrabber = nullptr;
} // namespace

void ScreenGrabber::setShared(ScreenGrabber *grabber)
{
    sharedGrabber = grabber;
}

ScreenGrabber *ScreenGrabber::shared()
{
    return sharedGrabber;
}
