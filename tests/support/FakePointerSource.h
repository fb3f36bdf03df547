#pragma once

#include "platform/PointerSource.h"

// A pointer a test moves by hand.
class FakePointerSource final : public PointerSource
{
    Q_OBJECT

public:
    QPoint at;
    QPoint position() const override { return at; }
    // Moves the pointer and reports the motion, as a device would.
    void moveTo(QPoint point)
    {
        at = point;
        Q_EMIT moved();
    }
};
