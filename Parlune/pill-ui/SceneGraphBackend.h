#pragma once

class QQuickWindow;

// Which renderer Qt Quick draws Parlune's windows with. Qt Quick's default draws through OpenGL;
// where OpenGL itself is drawn by the processor, its own software renderer costs less for the
// same pixels: it redraws only what changed (a caret's blink repaints the caret, not the window),
// keeps no GL context, textures or glyph caches, and wakes no rasteriser threads.
namespace SceneGraphBackend {
// Call before the first Qt Quick window. A renderer the user asked for (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND) is kept; otherwise the software one is taken when `openGLIsSoftware`.
// Returns whether it was taken. Text is drawn with the desktop's own glyphs, hinted, on either
// renderer (through OpenGL Qt Quick would otherwise scale distance fields, which blur small text).
bool choose(bool openGLIsSoftware);
// A window shown now and then (the pill, the dashboard, the first run) gives back what the
// renderer holds for it once it is hidden: its scene graph, textures and glyph caches, and its
// graphics context where the render loop allows; all are made again when it shows.
void releaseWhenHidden(QQuickWindow *window);
} // namespace SceneGraphBackend
