#pragma once

class ScreenGrabber;

// The screenshots of this session, chosen once at launch by its kind: the X server's own on X11,
// the compositor's (screen copy or Screenshot portal) on Wayland. Process-wide; main thread only.
ScreenGrabber &sessionScreenGrabber();
