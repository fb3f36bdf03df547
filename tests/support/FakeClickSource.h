#pragma once

#include "platform/ClickSource.h"

// Presses as the test makes them.
class FakeClickSource final : public ClickSource
{
public:
    bool connected = true;
    bool isConnected() const override { return connected; }
    void press(int button, QPointF position) { Q_EMIT pressed(button, position); }
};
