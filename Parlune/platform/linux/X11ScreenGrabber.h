#pragma once

#include "platform/ScreenGrabber.h"
#include "platform/linux/X11WindowHider.h"

// Screenshots with QScreen::grabWindow on the X server; our own windows are hidden for the grab
// by X11WindowHider, since X11 has no per-window filter for screenshots.
class X11ScreenGrabber final : public ScreenGrabber
{
public:
    // Longest wait for the screen beneath hidden windows to be repainted.
    static constexpr int kRepaintWaitMs = 100;

    bool preflight() override;
    QList<Window> windows() override;
    QCoro::Task<QImage> grab(QScreen *screen, QList<quint64> excluded) override;

private:
    X11WindowHider m_hider;
    // The X server lets any of its clients read the screen, and never takes that back while the
    // process runs: once read, the answer is kept (the companion asks every second and a half).
    bool m_canReadScreen = false;
};
