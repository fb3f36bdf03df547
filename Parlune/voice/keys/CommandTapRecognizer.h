#pragma once

#include "platform/KeyEvent.h"

#include <optional>

// A solo tap of the left Command key: down and up within the tap window with no other key,
// modifier or pointer button held at its press or pressed in between.
class CommandTapRecognizer
{
public:
    explicit CommandTapRecognizer(qint64 tapWindowMs = 250)
        : m_tapWindowMs(tapWindowMs)
    {
    }

    // Returns true when the event completes a tap.
    bool handle(const KeyEvent &event);
    qint64 tapWindowMs() const { return m_tapWindowMs; }

private:
    qint64 m_tapWindowMs;
    bool m_cmdDown = false;
    bool m_seenKeyWhileCmd = false;
    std::optional<qint64> m_cmdDownAt;
};
