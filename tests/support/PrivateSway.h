#pragma once

#include "support/PrivateWaylandDesktop.h"

// A headless sway (no GPU, no input devices) with Xwayland. Its key bindings' `parlune` lines
// reach the test through onParlune; the binding lines themselves are the ones a user writes.
class PrivateSway final : public PrivateWaylandDesktop
{
public:
    // `configLines` are added to the compositor's configuration (bindings, mostly).
    explicit PrivateSway(const QStringList &configLines);
};
