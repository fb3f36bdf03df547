#pragma once

// Whether OpenGL on this display would be drawn by the processor (Mesa's llvmpipe or softpipe)
// rather than by a graphics card. An X server whose clients can reach no graphics device (Xvfb, a
// remote or virtual display, a machine without a driver) offers neither DRI3 nor DRI2, and Mesa
// then draws in software; LIBGL_ALWAYS_SOFTWARE asks for the same.
namespace X11OpenGLKind {
// Asks Qt's own X connection; false where there is none (no X11 platform).
bool isSoftware();
} // namespace X11OpenGLKind
