#pragma once

// Which thread Qt Quick draws the windows on.
namespace QuickRenderLoop {

// Where Qt Quick draws with OpenGL through Mesa's software rasteriser (llvmpipe, as on every
// machine without a GPU driver), every window draws on the GUI thread, one after another. By
// default each window draws on a render thread of its own, and the rasteriser is not safe against
// two windows finishing frames at once: a stream of pill and dashboard shows crashed the app in its
// swap. Call it once the application object exists and before any Qt Quick window does. A choice
// the user made in the environment (QSG_RENDER_LOOP) stands.
void chooseForDriver();

} // namespace QuickRenderLoop
