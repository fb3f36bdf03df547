#pragma once

#include "platform/PointerSource.h"

// A pointer a test moves by hand.
class FakePointerSource final : public PointerSource
{
    Q_OBJECT

public:
    QPoint at;
    bool wholeDesktop = true; // false: the pointer is heard only over our own windows (Xwayland)
    QPoint position() const override { return at; }
    bool seesWholeDesktop() const override { return wholeDesktop; }
    // Moves the pointer and reports the motion, as a device would.
    void moveTo(QPoint point)
    {
        at = point;
        Q_EMIT moved();
    }
};
