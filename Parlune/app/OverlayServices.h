#pragma once

// The process-wide platform services of the companion's overlays, the same in the app and in
// companion mode: the pointer they follow, the window stack they stay above, and how they move.
struct OverlayServices {
    // Installs them once; later calls do nothing.
    static void install();
};
