#pragma once

#include "platform/PanelWindowSystem.h"

#include <QList>

// Records what the panel asked of the window system; `active` is what it reports as active.
class FakePanelWindowSystem final : public PanelWindowSystem
{
public:
    void preparePanel(quint64 window) override { prepared.append(window); }
    quint64 activeWindow() override { return active; }
    void activate(quint64 window, quint64) override
    {
        activated.append(window);
        active = window;
    }
    void giveFocusTo(quint64 window) override
    {
        focusGiven.append(window);
        active = window;
    }

    quint64 active = 0;
    QList<quint64> prepared;
    QList<quint64> activated;
    QList<quint64> focusGiven;
};
