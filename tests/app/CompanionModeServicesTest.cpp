// In companion mode the overlays follow the pointer as they do in the app: the platform's pointer
// service hears device motion as it happens, not at its next check for warps.
#include "app/CompanionAppDelegate.h"
#include "platform/PointerTracker.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

TEST(CompanionModeServices, DeviceMotionReachesThePointerServiceAtOnce)
{
    QObject owner;
    CompanionAppDelegate::linuxServices(&owner);
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")}));
    PointerTracker &tracker = PointerTracker::shared();
    QList<QPoint> ticks;
    QObject::connect(&tracker, &PointerTracker::ticked, &owner, [&](QPoint at) { ticks << at; });

    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("20"), QStringLiteral("10")}));
    // Well before any check for warps would look.
    EXPECT_TRUE(EventLoop::runUntil([&] { return ticks.contains(QPoint(320, 310)); }, 700));
}
