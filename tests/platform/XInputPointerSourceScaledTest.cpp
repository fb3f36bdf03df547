// At a scale factor of 2, the pointer service answers in Qt's scaled pixels, as screen frames are:
// what follows the pointer sits where the pointer is, not at twice its position.
#include "platform/linux/XInputPointerSource.h"
#include "support/ChildProcess.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

TEST(XInputPointerSourceScaled, AnswersInTheScreensScaledPixels)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    XInputPointerSource source;
    for (const QPoint device : {QPoint(600, 300), QPoint(0, 0), QPoint(1279, 799)}) {
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(device.x()), QString::number(device.y())}));
        EXPECT_EQ(source.position(), QPoint(device.x() / 2, device.y() / 2)) << device.x() << "," << device.y();
        EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(source.position()));
    }
}
