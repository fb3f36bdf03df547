// Which program is in front on a Wayland session, on a real headless sway: a native Wayland
// window (a Qt program on its Wayland platform) and an X one on Xwayland.
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/wayland/ForeignToplevelFrontmostApplication.h"
#include "support/ChildProcess.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/PrivateSway.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A window of this process on an X display, mapped and named with our pid as a panel of ours is.
class OwnXWindow
{
public:
    explicit OwnXWindow(const QString &display) : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 300, 200, 0, 0, 0);
        const unsigned long pid = QCoreApplication::applicationPid();
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&pid), 1);
        XClassHint hint{const_cast<char *>("parlune"), const_cast<char *>("Parlune")};
        XSetClassHint(m_display, m_window, &hint);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~OwnXWindow()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    quint64 id() const { return m_window; }

private:
    Display *m_display;
    Window m_window = 0;
};

// Both sources of the program in front, connected to the desktop's Wayland and X displays.
std::unique_ptr<ForeignToplevelFrontmostApplication> frontmostOn(const PrivateSway &sway)
{
    const EnvironmentGuard wayland("WAYLAND_DISPLAY", sway.waylandDisplay());
    const EnvironmentGuard x("DISPLAY", sway.display());
    return std::make_unique<ForeignToplevelFrontmostApplication>(new X11FrontmostApplication);
}

} // namespace

TEST(ForeignToplevelFrontmostApplication, TheNativeWindowInFrontIsKnownByItsApplicationIdAndTitleAndAnXWindowByItsProcess)
{
    PrivateSway sway(QStringList{});
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    sway.addTo(environment);

    const auto frontmost = frontmostOn(sway);
    ASSERT_TRUE(frontmost->isAvailable()) << frontmost->error().toStdString();
    QList<FrontmostApplication::App> activations;
    QObject::connect(frontmost.get(), &FrontmostApplication::activated,
                     [&](const FrontmostApplication::App &app) { activations.append(app); });

    // A native Wayland program: sway gives its new window the focus.
    ChildProcess native;
    QProcessEnvironment nativeEnvironment = environment;
    nativeEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    native.process.setProcessEnvironment(nativeEnvironment);
    native.process.start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
    const QString appId = QFileInfo(qEnvironmentVariable("PARLUNE_PASTE_TARGET")).baseName();
    ASSERT_TRUE(EventLoop::runUntil([&] { return frontmost->frontmost() && frontmost->frontmost()->bundleIdentifier == appId; }, 20000))
        << (frontmost->frontmost() ? frontmost->frontmost()->bundleIdentifier.toStdString() : std::string("nothing in front"));
    const auto app = *frontmost->frontmost();
    EXPECT_EQ(app.name, appId);
    EXPECT_EQ(frontmost->activeWindowTitle(), QStringLiteral("Paste target"));
    EXPECT_FALSE(app.isDesktop);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !activations.isEmpty(); }, 5000));
    EXPECT_EQ(activations.last().bundleIdentifier, appId);

    // The same program on Xwayland comes to the front: known as on X11, with its process.
    ChildProcess xprogram;
    QProcessEnvironment xEnvironment = environment;
    xEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    xprogram.process.setProcessEnvironment(xEnvironment);
    xprogram.process.start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
    ASSERT_TRUE(EventLoop::runUntil([&] { return frontmost->frontmost() && frontmost->frontmost()->pid == xprogram.process.processId(); }, 20000))
        << (frontmost->frontmost() ? frontmost->frontmost()->bundleIdentifier.toStdString() : std::string("nothing in front"));
    EXPECT_EQ(frontmost->frontmost()->bundleIdentifier, QStringLiteral("pastetarget"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return activations.last().pid == xprogram.process.processId(); }, 5000));
    // One switch, one activation.
    EventLoop::runFor(500);
    EXPECT_EQ(activations.size(), 2);

    // It goes, and the native window is in front again: no stale X window stands for it.
    xprogram.process.terminate();
    ASSERT_TRUE(xprogram.finished());
    EXPECT_TRUE(EventLoop::runUntil([&] { return frontmost->frontmost() && frontmost->frontmost()->bundleIdentifier == appId; }, 20000))
        << (frontmost->frontmost() ? frontmost->frontmost()->bundleIdentifier.toStdString() : std::string("nothing in front"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return activations.last().bundleIdentifier == appId; }, 5000));

    // The native one goes too: nothing is in front.
    native.process.terminate();
    ASSERT_TRUE(native.finished());
    EXPECT_TRUE(EventLoop::runUntil([&] { return !frontmost->frontmost(); }, 20000));
}

// A panel of ours that takes the keys from a native window leaves that window in front, with its
// title, until the panel lets go; then the panel is ours again.
TEST(ForeignToplevelFrontmostApplication, OurPanelTakingTheKeysFromANativeWindowLeavesItInFront)
{
    PrivateSway sway(QStringList{});
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    sway.addTo(environment);
    const auto frontmost = frontmostOn(sway);
    ASSERT_TRUE(frontmost->isAvailable()) << frontmost->error().toStdString();
    ChildProcess native;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    native.process.setProcessEnvironment(environment);
    native.process.start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
    const QString appId = QFileInfo(qEnvironmentVariable("PARLUNE_PASTE_TARGET")).baseName();
    ASSERT_TRUE(EventLoop::runUntil([&] { return frontmost->frontmost() && frontmost->frontmost()->bundleIdentifier == appId; }, 20000));
    EventLoop::runFor(300);

    OwnXWindow panel(sway.display());
    ASSERT_NE(panel.id(), 0u);
    frontmost->setStandIn(panel.id());
    const qint64 ours = QCoreApplication::applicationPid();
    // The panel has the focus now, and the native window is still the one in front.
    EventLoop::runFor(1500);
    ASSERT_TRUE(frontmost->frontmost());
    EXPECT_EQ(frontmost->frontmost()->bundleIdentifier, appId);
    EXPECT_EQ(frontmost->activeWindowTitle(), QStringLiteral("Paste target"));

    frontmost->setStandIn(0);
    EXPECT_TRUE(EventLoop::runUntil([&] { return frontmost->frontmost() && frontmost->frontmost()->pid == ours; }, 5000))
        << (frontmost->frontmost() ? frontmost->frontmost()->bundleIdentifier.toStdString() : std::string("nothing in front"));
}
