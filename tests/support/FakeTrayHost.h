#pragma once

#include "platform/TrayHost.h"

// A desktop's tray that the test brings up when it likes.
class FakeTrayHost final : public TrayHost
{
public:
    explicit FakeTrayHost(bool present = false)
        : m_present(present)
    {
    }

    bool isPresent() const override { return m_present; }
    // A panel with a tray starts.
    void appear()
    {
        m_present = true;
        Q_EMIT appeared();
    }

private:
    bool m_present;
};
