#pragma once

#include <functional>

// The X server going away. Xlib and Qt's X11 platform both end the process with exit() from
// whichever thread noticed it first, while the other threads run on and the static objects are
// destroyed under them: now and then a crash, and never a save of what was pending. Once
// installed, the first thread to notice hands the ending to the main thread, which runs `save`
// once and ends the process with status 1, without that teardown.
namespace X11DesktopLoss {
void install(std::function<void()> save);
}
