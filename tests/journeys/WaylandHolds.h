#pragma once

// Keys a user holds on a Wayland desktop, the same on each compositor.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

// Holds `key` on the compositor while `speech` is spoken, once recording has started.
inline void holdAndSpeak(AppJourney &journey, const QString &key, const QString &speech)
{
    ASSERT_TRUE(journey.pressKey(key));
    ASSERT_TRUE(journey.waitForLog("Brenvoll AudioCapture: started", 30000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.speak(speech));
    EventLoop::runFor(400);
    ASSERT_TRUE(journey.releaseKey());
}

// Signed out, the AI command's key and then the dictation key held over the target: nothing is
// pasted, no model is asked, and the user's clipboard stays as it was.
inline void expectSignedOutHoldsLeaveAllAlone(AppJourney &journey)
{
    ASSERT_TRUE(journey.setClipboard(QStringLiteral("the user's own clipboard")));
    for (const QString &key : {QStringLiteral("Pause"), QStringLiteral("Menu")}) {
        ASSERT_TRUE(journey.pressKey(key));
        EventLoop::runFor(1200);
        ASSERT_TRUE(journey.releaseKey());
    }
    ASSERT_TRUE(journey.waitForLog("Brenvoll AppDelegate: gesture dictation release")) << journey.log().toStdString();
    EventLoop::runFor(5000);
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.clipboard(), QStringLiteral("the user's own clipboard"));
    EXPECT_TRUE(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty());
}
