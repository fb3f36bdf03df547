// Parlune's windows on sway stand where they stand on X11 and above the native Wayland program in
// front: the first run's window in the middle of the screen, the pill beside the pointer (the
// notch's dashboard: WaylandNotchJourneyTest). Positions are read from Xwayland, what is in front
// from the compositor's own picture of its output.
#include "journeys/AppJourney.h"
#include "journeys/WindowPictures.h"
#include "pill-ui/PillPlacement.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {
const QColor kTargetColour(0x2a, 0x7a, 0xb0);
const QRect kOutput(0, 0, 1280, 800);


// Parlune signed in, with the native program in its colour filling the screen.
bool launchSignedInOverTheTarget(AppJourney &journey)
{
    journey.completeOnboardingSignedIn();
    return journey.launch() && journey.startTarget({QStringLiteral("--background"), kTargetColour.name()});
}

double coveredShare(const QImage &picture, QRect area)
{
    return WindowPictures::coveredShare(picture, area, kTargetColour);
}
using WindowPictures::describe;
using WindowPictures::keep;
using WindowPictures::settledGeometry;
} // namespace

TEST(SwayWindowsJourney, TheFirstRunsWindowStandsInTheMiddleAboveANativeProgramAndShowsItsBindingLines)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), kTargetColour.name()}));
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Welcome to Parlune$"), 30000)) << journey.log().toStdString();
    const QRect window = settledGeometry(journey, QStringLiteral("^Welcome to Parlune$"));
    EXPECT_LE(std::abs(window.center().x() - kOutput.center().x()), 2) << describe(window);
    EXPECT_LE(std::abs(window.center().y() - kOutput.center().y()), 2) << describe(window);
    EventLoop::runFor(500);
    const QImage picture = journey.screenshot();
    ASSERT_FALSE(picture.isNull());
    keep(picture, QStringLiteral("sway-onboarding"));
    EXPECT_GT(coveredShare(picture, window.adjusted(20, 20, -20, -20)), 0.95) << describe(window);
    // The program stays visible around it, and the first step names this session.
    EXPECT_LT(coveredShare(picture, QRect(40, 700, 60, 60)), 0.05);
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("Linux (Wayland)"))) << journey.screenText().toStdString();

    // The keys step shows sway's binding lines above the footer, never under its buttons; the
    // page scrolls to the last of them.
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(journey.wtype({QStringLiteral("-k"), QStringLiteral("Return")}));
        EventLoop::runFor(700);
    }
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("sway/config"))) << journey.screenText().toStdString();
    const std::optional<QPoint> back = journey.findOnScreen(QStringLiteral("Back"));
    ASSERT_TRUE(back.has_value()) << journey.screenText().toStdString();
    const QRect footerRow(window.left(), back->y() - 18, window.width(), 36);
    keep(journey.screenshot(), QStringLiteral("sway-onboarding-keys"));
    EXPECT_FALSE(journey.screenText(footerRow).contains(QStringLiteral("bindsym"))) << journey.screenText(footerRow).toStdString();
    for (int notch = 0; notch < 10; ++notch)
        journey.click({window.center().x(), back->y() - 120}, 5);
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("pill tap"), 5000, window.adjusted(0, 0, 0, -(window.bottom() - footerRow.top()))))
        << journey.screenText().toStdString();
    // Below them: whether sway has them (it does, here) and whether a key came through yet.
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("configuration has these lines"))) << journey.screenText().toStdString();
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("No key has reached Parlune"))) << journey.screenText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

TEST(SwayWindowsJourney, ThePillStandsBesideThePointerAboveANativeProgram)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_TRUE(launchSignedInOverTheTarget(journey)) << journey.log().toStdString();

    ASSERT_TRUE(journey.wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"),
                               QStringLiteral("-k"), QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"),
                               QStringLiteral("-m"), QStringLiteral("logo")}));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    const QRect pill = settledGeometry(journey, QStringLiteral("^Parlune Pill$"));
    // Beside the pointer as Xwayland knows it, as on X11; not where sway centres floating windows.
    QString location;
    journey.run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &location);
    QPoint pointer;
    for (const QString &line : location.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("X=")))
            pointer.setX(line.mid(2).toInt());
        else if (line.startsWith(QLatin1String("Y=")))
            pointer.setY(line.mid(2).toInt());
    }
    const QPoint expected = PillPlacement::origin(pointer, pill.size(), kOutput).toPoint();
    EXPECT_LE((pill.topLeft() - expected).manhattanLength(), 2) << describe(pill) << " pointer " << pointer.x() << "," << pointer.y();
    EXPECT_NE(pill.center(), kOutput.center()) << describe(pill);
    EventLoop::runFor(500);
    const QImage withPill = journey.screenshot();
    ASSERT_FALSE(withPill.isNull());
    keep(withPill, QStringLiteral("sway-pill"));
    EXPECT_GT(coveredShare(withPill, pill.adjusted(40, 40, -40, -40)), 0.9) << describe(pill);
    // Escape closes the first run's quick guide, then the pill.
    for (int i = 0; i < 3 && !journey.windows(QStringLiteral("^Parlune Pill$")).isEmpty(); ++i) {
        ASSERT_TRUE(journey.wtype({QStringLiteral("-k"), QStringLiteral("Escape")}));
        journey.waitForNoWindow(QStringLiteral("^Parlune Pill$"), 2000);
    }
    ASSERT_TRUE(journey.windows(QStringLiteral("^Parlune Pill$")).isEmpty()) << journey.log().toStdString();

    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
