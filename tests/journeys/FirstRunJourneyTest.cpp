// A first run from an empty home: the onboarding window, every step with the keyboard and the
// mouse, and a sign-in with an e-mailed code on the last step: after a click into the address
// field, keys only, to the end of onboarding.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <algorithm>

#include <gtest/gtest.h>

TEST(FirstRunJourney, EveryStepThenSignInWithACodeUsingReturn)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Welcome to Parlune$")));

    // The first step with the mouse, the permission steps and the keyboard tour with Return.
    ASSERT_TRUE(journey.clickText(QStringLiteral("Get started"))) << journey.screenText().toStdString();
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            // The signed-out last step's eyebrow "ONE LAST STEP" reads more surely than its large title.
            if (journey.screenText().contains(QLatin1String("last step"), Qt::CaseInsensitive))
                return true;
            journey.key(QStringLiteral("Return"));
            EventLoop::runFor(700);
            return false;
        },
        // Each look at the screen reads it with OCR, which takes seconds on a loaded machine.
        180000))
        << journey.screenText().toStdString();

    // The sign-in card of the last step: the e-mail, Return, the code, Return. The card is
    // scrolled into view with the wheel; its e-mail field lies under "Continue with Google" (the
    // reader cannot read the field's pale placeholder).
    std::optional<QPoint> google;
    for (int scrolls = 0; scrolls < 12; ++scrolls) {
        google = journey.findOnScreen(QStringLiteral("Continue with Google"));
        if (google && google->y() < 520)
            break;
        journey.moveMouse({640, 560});
        journey.xdotool({QStringLiteral("click"), QStringLiteral("5")});
        EventLoop::runFor(200);
    }
    ASSERT_TRUE(google.has_value()) << journey.screenText().toStdString();
    const std::optional<QPoint> field = *google + QPoint(-50, 73);
    ASSERT_TRUE(journey.click(*field));
    ASSERT_TRUE(journey.type(QStringLiteral("New.User@Example.com")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/signin/start"))) << journey.log().toStdString();
    EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).first().json().value("email", ""),
              "new.user@example.com");
    EXPECT_FALSE(journey.defaults().contains("Parlune.hasCompletedOnboarding")) << "Return sent the code and nothing else";

    // From here on the keys alone: the code goes into the code field, which took the keys when it
    // showed (never into the hidden address field), and Return checks it.
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Verify"))) << journey.screenText().toStdString();
    ASSERT_TRUE(journey.type(journey.proxy.validCode));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/signin/verify"))) << journey.log().toStdString();
    EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).size(), 1);
    EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/verify")).first().json().value("token", ""),
              journey.proxy.validCode.toStdString());
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.defaults().value("Parlune.auth.email.v1", "") == "new.user@example.com"; }, 10000));
    // The keyring stores the token on its own time, after the address.
    EXPECT_TRUE(EventLoop::runUntil(
        [&] { return journey.storedToken(QStringLiteral("Parlune.auth.accessToken.v1")) == journey.proxy.accessToken; }, 10000));

    // Signed in, Return presses the step's button, "Open Parlune", which ends onboarding.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !journey.screenText().contains(QLatin1String("Verify")); }, 20000))
        << journey.screenText().toStdString();
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Welcome to Parlune$")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.defaults().value("Parlune.hasCompletedOnboarding", false); }, 10000));
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// "Allow" pressed by the keyboard switches the desktop's accessibility on while that key is being
// handled; the keys that follow still reach the window: Return goes on to the next step.
TEST(FirstRunJourney, AccessibilityAllowedByTheKeyboardLeavesTheKeysWorking)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Welcome to Parlune$")));
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Get started"), 60000)) << journey.screenText().toStdString();
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Allow"), 60000)) << journey.screenText().toStdString();
    ASSERT_TRUE(journey.key(QStringLiteral("Tab")));
    ASSERT_TRUE(journey.key(QStringLiteral("space")));
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("GRANTED"))) << journey.screenText().toStdString();

    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("Talk to"))) << journey.screenText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The keys step's first feature asks for Menu while the pointer rests on Next, where a click
// leaves it: the pill opens beside the first run's buttons, not over them, and Next still takes
// the click that goes on.
TEST(FirstRunJourney, ThePillOpenedOnTheKeysStepLeavesNextInReach)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    // Signed in already (Parlune's keys need the account), the first run still to do.
    journey.signIn(QStringLiteral("user@example.com"), journey.proxy.accessToken, journey.proxy.refreshToken);
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Welcome to Parlune$")));
    ASSERT_TRUE(journey.clickText(QStringLiteral("Get started"))) << journey.screenText().toStdString();
    std::optional<QPoint> next;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            if ((next = journey.findOnScreen(QStringLiteral("Next"))))
                return true;
            journey.key(QStringLiteral("Return"));
            EventLoop::runFor(700);
            return false;
        },
        180000))
        << journey.screenText().toStdString();
    ASSERT_TRUE(journey.moveMouse(*next));

    ASSERT_TRUE(journey.key(QStringLiteral("Menu")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    const QRect pill = journey.geometry(journey.windows(QStringLiteral("^Parlune Pill$")).first());
    const QList<AppJourney::ScreenLine> lines = journey.screenLines();
    const auto nextLine = std::find_if(lines.cbegin(), lines.cend(), [](const AppJourney::ScreenLine &line) {
        return line.text.trimmed() == QLatin1String("Next");
    });
    ASSERT_NE(nextLine, lines.cend()) << "Next is covered:\n" << journey.screenText().toStdString();
    EXPECT_FALSE(pill.intersects(nextLine->box)) << "the pill at " << pill.x() << "," << pill.y() << " " << pill.width() << "x"
                                                 << pill.height();

    ASSERT_TRUE(journey.click(nextLine->box.center()));
    // The second feature: its counter, or its title where the pill does not cover it.
    QString shown;
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            shown = journey.screenText();
            return shown.contains(QLatin1String("FEATURE 2")) || shown.contains(QLatin1String("Hold Menu"));
        },
        60000))
        << shown.toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
