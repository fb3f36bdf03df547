// The notch key as users tap it: the Right Alt key opens the dashboard and closes it again,
// whatever the layout puts on that key (Alt_R on a US layout, AltGr on a German one, compose),
// also when the layout changes while Parlune runs, as a desktop's layout switcher does.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

TEST(NotchKeyJourney, RightAltOpensTheDashboardOnEveryLayout)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    if (journey.run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")}) != 0)
        GTEST_SKIP() << "needs setxkbmap";
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    // Keycode 108 is the Right Alt key of a pc105 keyboard.
    const struct {
        const char *name;
        QStringList layout;
        QString keysym; // what the layout puts on the key
    } layouts[] = {
        {"US", {QStringLiteral("-layout"), QStringLiteral("us")}, QStringLiteral("Alt_R")},
        {"German", {QStringLiteral("-layout"), QStringLiteral("de")}, QStringLiteral("ISO_Level3_Shift")},
        {"US with compose on Right Alt",
         {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-option"), QStringLiteral("compose:ralt")},
         QStringLiteral("Multi_key")},
    };
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_EQ(journey.run(QStringLiteral("setxkbmap"), QStringList{QStringLiteral("-option"), QString()} + layout.layout), 0);
        QString keymap;
        journey.run(QStringLiteral("xmodmap"), {QStringLiteral("-pke")}, &keymap);
        ASSERT_TRUE(keymap.contains(QStringLiteral("keycode 108 = ") + layout.keysym)) << keymap.toStdString();

        ASSERT_TRUE(journey.key(QStringLiteral("108")));
        EXPECT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"), 10000)) << journey.log().toStdString();
        ASSERT_TRUE(journey.key(QStringLiteral("108")));
        EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Dashboard$"), 10000)) << journey.log().toStdString();
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Opened by its key, the dashboard has the keys and keeps them while the pointer crosses it on its
// way: what is typed next goes to it, not to the program behind. A click into that program gives it
// the keys back, and the dashboard goes.
TEST(NotchKeyJourney, TheDashboardByItsKeyStaysWhileThePointerCrossesIt)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    // The program fills the screen, under the dashboard and below it.
    ASSERT_TRUE(journey.startTarget({QStringLiteral("--size"), QStringLiteral("1280x800")}));
    ASSERT_TRUE(journey.moveMouse({640, 700}));

    ASSERT_TRUE(journey.key(QStringLiteral("108")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"), 10000)) << journey.log().toStdString();
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.focusedWindowClass().contains(QStringLiteral("parlune")); }))
        << journey.focusedWindowClass().toStdString();
    // Across the dashboard and on to the program below, as on the way to something else.
    for (const QPoint at : {QPoint(640, 300), QPoint(640, 100), QPoint(900, 650), QPoint(300, 700)})
        ASSERT_TRUE(journey.moveMouse(at));
    ASSERT_TRUE(journey.type(QStringLiteral("kept")));
    // The dashboard stays through a wait far past its close on leaving (a tenth of a second).
    EventLoop::runFor(1000);
    EXPECT_FALSE(journey.windows(QStringLiteral("^Parlune Dashboard$")).isEmpty()) << journey.log().toStdString();
    EXPECT_EQ(journey.targetText(), QString());

    ASSERT_TRUE(journey.click({300, 700}));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Dashboard$"), 10000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForLog("Brenvoll Notch: closed (keys elsewhere)")) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
