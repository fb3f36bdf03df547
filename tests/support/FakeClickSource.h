#pragma once

#include "platform/ClickSource.h"

// Presses as the test makes them.
class FakeClickSource final : public ClickSource
{
public:
    bool connected = true;
    bool wholeDesktop = true; // false: clicks in other programs never arrive (Xwayland)
    bool isConnected() const override { return connected; }
    bool seesWholeDesktop() const override { return wholeDesktop; }
    void press(int button, QPointF position) { Q_EMIT pressed(button, position); }
};
