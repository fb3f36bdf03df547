#pragma once

#include "platform/Clock.h"

// A clock that stands at one moment, set by the test.
class FixedClock final : public Clock
{
public:
    explicit FixedClock(QDateTime when = {})
        : when(std::move(when))
    {
    }
    QDateTime now() const override { return when; }
    qint64 monotonicMs() const override { return 0; }

    QDateTime when;
};
