// Which program is in front on a Wayland session, on a real headless sway: a native Wayland
// window (a Qt program on its Wayland platform) and an X one on Xwayland.
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/wayland/ForeignToplevelFrontmostApplication.h"
#include "support/ChildProcess.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/PrivateSway.h"
#include "support/QStringPrinter.h"

#include <QFileInfo>

#include <gtest/gtest.h>

TEST(ForeignToplevelFrontmostApplication, TheNativeWindowInFrontIsKnownByItsApplicationIdAndTitleAndAnXWindowByItsProcess)
{
    PrivateSway sway(QStringList{});
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    sway.addTo(environment);

    std::unique_ptr<ForeignToplevelFrontmostApplication> frontmost;
    {
        // Both sources open their connections now, to this desktop.
        const EnvironmentGuard wayland("WAYLAND_DISPLAY", sway.waylandDisplay());
        const EnvironmentGuard x("DISPLAY", sway.display());
        frontmost = std::make_unique<ForeignToplevelFrontmostApplication>(new X11FrontmostApplication);
    }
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
