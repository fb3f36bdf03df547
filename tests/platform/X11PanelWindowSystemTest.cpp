// How a panel asks the window manager for the keys, on an X server of the test's own with openbox.
#include "platform/KeyboardHold.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// After the X headers, whose names clash with Qt's.
#include "support/PagerActivation.h"

namespace {

Window mapWindow(Display *display, const char *instance, int x)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, 10, 200, 100, 0, 0, 0);
    std::string name(instance);
    char className[] = "Parlune";
    XClassHint hint{name.data(), className};
    XSetClassHint(display, window, &hint);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// The source (1 an application, 2 a pager) of the next request to activate `window` seen on the
// root, which the test watches as a pager would.
std::optional<long> requestSource(Display *display, Window window)
{
    std::optional<long> source;
    const Atom activate = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    EventLoop::runUntil(
        [&] {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == activate && event.xclient.window == window)
                    source = event.xclient.data.l[0];
            }
            return source.has_value();
        },
        10000);
    return source;
}

// The window the keyboard hold brings in front for the keys typed right after the pill's key
// gives them on to the pill as the user's own request: asked as an application's, mutter refuses
// it whenever a key typed into the hold reached it first, and the pill stays without the keys
// until the hold runs out. From any other window the panel asks as an application does.
TEST(X11PanelWindowSystem, APanelTakesTheKeysFromTheKeyboardHoldAsTheUserAsked)
{
    PrivateXServer server(QSize(640, 480));
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const EnvironmentGuard onServer("DISPLAY", server.display());
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto close = std::unique_ptr<Display, int (*)(Display *)>(display, XCloseDisplay);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    const Window panel = mapWindow(display, "pill", 300);
    const Window hold = mapWindow(display, KeyboardHold::standInInstance, 10);
    const Window program = mapWindow(display, "editor", 10);
    X11PanelWindowSystem panels;

    ASSERT_TRUE(bringToFront(display, hold));
    EXPECT_EQ(panels.activeWindow(), 0u) << "the hold's window is never the window the keys go back to";
    panels.activate(panel, panels.activeWindow());
    EXPECT_EQ(requestSource(display, panel), 2);
    EXPECT_TRUE(EventLoop::runUntil([&] { return activeWindow(display) == panel; }));

    ASSERT_TRUE(bringToFront(display, program));
    panels.activate(panel, panels.activeWindow());
    EXPECT_EQ(requestSource(display, panel), 1);
}

} // namespace
