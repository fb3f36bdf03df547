#pragma once

#include "platform/KeyboardHold.h"

struct _XDisplay;

// A key pressed while the keyboard was held, as the layout of `display` types it: `keycode` and
// the modifier `state` of its X event.
KeyboardHold::Press x11HeldPress(struct _XDisplay *display, unsigned int keycode, unsigned int state);
