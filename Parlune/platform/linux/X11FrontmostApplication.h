#pragma once

#include "platform/FrontmostApplication.h"

typedef struct _XDisplay Display;

// The active window from the window manager (_NET_ACTIVE_WINDOW): its WM_CLASS class names the
// application and serves as its identifier, _NET_WM_PID gives the process, and a window of type
// _NET_WM_WINDOW_TYPE_DESKTOP is the desktop.
class X11FrontmostApplication final : public FrontmostApplication
{
public:
    X11FrontmostApplication();
    ~X11FrontmostApplication() override;
    X11FrontmostApplication(const X11FrontmostApplication &) = delete;
    X11FrontmostApplication &operator=(const X11FrontmostApplication &) = delete;

    std::optional<App> frontmost() const override;

private:
    Display *m_display = nullptr;
};
