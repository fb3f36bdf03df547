#pragma once

#include "platform/Clock.h"

// A clock that only moves when a test moves it.
class ManualClock final : public Clock
{
public:
    QDateTime now() const override { return m_start.addMSecs(m_ms); }
    qint64 monotonicMs() const override { return m_ms; }
    void advanceMs(qint64 ms) { m_ms += ms; }

private:
    QDateTime m_start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    qint64 m_ms = 1'000'000;
};
