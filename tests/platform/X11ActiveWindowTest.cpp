// Which program is in front when Xwayland's active window is mutter's own: GNOME 48 points
// _NET_ACTIVE_WINDOW at a hidden 1×1 window that no program owns while a native Wayland window
// has the focus. Staged on an X server of the test's own, with openbox managing the program.
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/wayland/WaylandFrontmostApplication.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/PrivateXServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// After the X headers, whose names clash with Qt's.
#include "support/PagerActivation.h"

namespace {
// The native half of a Wayland desktop's source, told by the test which native program has the focus.
class NativeWindows : public WaylandFrontmostApplication
{
public:
    explicit NativeWindows(FrontmostApplication *xwayland)
        : WaylandFrontmostApplication(xwayland)
    {
    }
    void focus(const App &app, const QString &title) { setNativeActive(app, title); }
};

void setActive(Display *display, Window window)
{
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const long value = long(window);
    XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&value), 1);
    XSync(display, False);
}

std::string describe(const std::optional<FrontmostApplication::App> &app)
{
    return app ? "'" + app->name.toStdString() + "' (" + std::to_string(app->pid) + ")" : std::string("nothing");
}

TEST(X11ActiveWindow, MuttersHiddenWindowInFrontIsNoProgramAndTheNativeOneIsNamed)
{
    PrivateXServer server(QSize(640, 480));
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const EnvironmentGuard onServer("DISPLAY", server.display());
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto close = std::unique_ptr<Display, int (*)(Display *)>(display, XCloseDisplay);
    const Window root = DefaultRootWindow(display);

    // A program on Xwayland: the window manager's client, with its class and its process.
    const Window program = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
    char name[] = "editor";
    char className[] = "Editor";
    XClassHint hint{name, className};
    XSetClassHint(display, program, &hint);
    const long pid = long(QCoreApplication::applicationPid());
    XChangeProperty(display, program, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    XMapWindow(display, program);
    XSync(display, False);

    // mutter's stand-in: 1×1, no client of the window manager, no class, no process.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window hidden = XCreateWindow(display, root, -100, -100, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                        CWOverrideRedirect, &attributes);
    XMapWindow(display, hidden);
    XSync(display, False);

    auto *x11 = new X11FrontmostApplication;
    NativeWindows frontmost(x11);
    X11PasteKeystroke paste;
    FrontmostApplication::App editor;
    editor.name = QStringLiteral("Text Editor");
    editor.bundleIdentifier = QStringLiteral("text-editor");
    editor.pid = 4242;
    frontmost.focus(editor, QStringLiteral("Notes"));

    // The program comes forward through openbox, as a pager asks: once openbox names it active,
    // it has done with the new window, and the test's own writes below are not overwritten.
    ASSERT_TRUE(bringToFront(display, program)) << "awaited openbox activating the program's window";
    ASSERT_TRUE(EventLoop::runUntil([&] { return x11->frontmost() && x11->frontmost()->name == QStringLiteral("Editor"); }))
        << "awaited the program's window in front; have " << describe(x11->frontmost());
    EXPECT_EQ(frontmost.frontmost()->name, QStringLiteral("Editor"));
    EXPECT_TRUE(paste.hasActiveWindow());

    // A native window takes the focus: mutter names its hidden window active on Xwayland.
    setActive(display, hidden);
    EXPECT_FALSE(x11->frontmost().has_value()) << describe(x11->frontmost());
    EXPECT_FALSE(paste.hasActiveWindow()) << "the paste key would go through Xwayland into nothing";
    ASSERT_TRUE(frontmost.frontmost().has_value());
    EXPECT_EQ(frontmost.frontmost()->name, QStringLiteral("Text Editor"));
    EXPECT_EQ(frontmost.activeWindowTitle(), QStringLiteral("Notes"));

    // A window of no client that still names its program is a program's.
    XSetClassHint(display, hidden, &hint);
    XSync(display, False);
    EXPECT_EQ(describe(x11->frontmost()), "'Editor' (0)");
}
} // namespace
