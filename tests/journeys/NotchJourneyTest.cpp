// The notch from a user's side: resting the pointer at the top centre of the screen opens the
// dashboard without taking the keys from the program in front, and every row of its sidebar opens
// a tab of its own.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(NotchJourney, HoverOpensTheDashboardWithoutTheKeysAndEveryRowOpensItsTab)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.moveMouse({640, 2}));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"))) << journey.log().toStdString();
    EventLoop::runFor(500);
    EXPECT_TRUE(journey.targetIsActive()) << "the dashboard took the keys";
    ASSERT_TRUE(journey.type(QStringLiteral("still mine")));
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("still mine"); }, 5000))
        << journey.targetText().toStdString();

    // The sidebar is the panel's left column: its rows are the bands of dark ink there (their
    // small spaced capitals are more than the text reader can read reliably). Each row's tab has a
    // header of its own.
    const QRect panel = journey.geometry(journey.windows(QStringLiteral("^Parlune Dashboard$")).first());
    const QRect header(panel.left() + 240, panel.top(), panel.width() - 320, 110);
    const auto sidebarRows = [&] {
        const QImage screen = journey.screenshot();
        QList<int> rows; // the rows' centres, in screen pixels
        int bandTop = -1;
        int lastInk = -100;
        for (int y = panel.top(); y < panel.top() + 400 && y < screen.height(); ++y) {
            bool ink = false;
            for (int x = panel.left() + 45; x < panel.left() + 200 && !ink; ++x)
                ink = qGray(screen.pixel(x, y)) < 110;
            if (!ink)
                continue;
            if (y - lastInk > 6) {
                if (bandTop >= 0)
                    rows.append((bandTop + lastInk) / 2);
                bandTop = y;
            }
            lastInk = y;
        }
        if (bandTop >= 0)
            rows.append((bandTop + lastInk) / 2);
        return rows;
    };
    // A busy machine may still be drawing the panel's first frames.
    QList<int> rows;
    EXPECT_TRUE(EventLoop::runUntil([&] { return (rows = sidebarRows()).size() >= 5; }, 15000)) << rows.size() << " rows";
    QSet<QString> headers;
    for (const int row : rows) {
        ASSERT_TRUE(journey.click({panel.left() + 100, row}));
        QString seen;
        EXPECT_TRUE(EventLoop::runUntil(
            [&] {
                seen = journey.screenText(header).simplified();
                return !seen.isEmpty() && !headers.contains(seen);
            },
            10000))
            << "the row at y=" << row << " showed " << seen.toStdString() << ", a header another row showed";
        headers.insert(seen);
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// From the keyboard alone: the key opens the dashboard holding the keys, and no ring shows yet;
// Tab goes down the sidebar with a ring beside the row that has the keys, Return on its last row
// (Settings) opens the settings page, and Escape closes the dashboard from there, handing the
// keys back.
TEST(NotchJourney, TabAndReturnReachTheSettingsAndEscapeClosesFromThere)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.key(QStringLiteral("108")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"), 10000)) << journey.log().toStdString();
    const quint64 dashboard = journey.windows(QStringLiteral("^Parlune Dashboard$")).first();
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.activeWindow() == dashboard; }, 10000)) << "the key gave the dashboard no keys";
    const QRect panel = journey.geometry(dashboard);
    // The sidebar's column, and the rows of its blue ring there.
    const QRect sidebar(panel.left() + 20, panel.top(), 230, std::min(panel.height(), 320));
    auto ringRows = [&] {
        const QImage screen = journey.screenshot();
        QList<int> rows;
        for (int y = sidebar.top(); y <= sidebar.bottom() && y < screen.height(); ++y) {
            for (int x = sidebar.left(); x <= sidebar.right() && x < screen.width(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                if (c.blue() > 180 && c.red() < 90 && c.green() > 70 && c.green() < 180) {
                    rows.append(y);
                    break;
                }
            }
        }
        return rows;
    };
    EventLoop::runFor(300);
    EXPECT_TRUE(ringRows().isEmpty()) << "a ring before any Tab";

    ASSERT_TRUE(journey.key(QStringLiteral("Tab")));
    QList<int> first;
    ASSERT_TRUE(EventLoop::runUntil([&] { return !(first = ringRows()).isEmpty(); }, 10000)) << "Tab showed no ring";
    for (int row = 2; row <= 8; ++row)
        ASSERT_TRUE(journey.key(QStringLiteral("Tab")));
    // The ring moved down to the last row.
    QList<int> last;
    EXPECT_TRUE(EventLoop::runUntil([&] { last = ringRows(); return !last.isEmpty() && last.first() > first.last() + 100; }, 10000))
        << "the ring stayed at y " << first.first() << "-" << first.last();

    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    const QRect header(panel.left() + 240, panel.top(), panel.width() - 320, 110);
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("yours"), 15000, header)) << journey.screenText(header).toStdString();

    ASSERT_TRUE(journey.key(QStringLiteral("Escape")));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Dashboard$"), 10000)) << journey.log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.targetIsActive(); }, 10000)) << "the keys did not come back";
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Under a compositing manager that keeps stale shadows (xcompmgr), where the dashboard is grown and
// set back once it shows to drop its shadow, the dashboard asked for again and again stands at the
// top centre each time (it was left at the top left corner about one time in two).
TEST(NotchJourney, UnderXcompmgrTheDashboardAskedForOpensAtTheTopCentreEachTime)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "missing xcompmgr";
    journey.completeOnboardingSignedIn();
    QProcess compositor;
    compositor.setProcessEnvironment(journey.environment());
    compositor.start(QStringLiteral("xcompmgr"), {QStringLiteral("-c")});
    ASSERT_TRUE(compositor.waitForStarted());
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    const QRect topCentre(150, 0, 980, 480);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(journey.run(qEnvironmentVariable("PARLUNE_BINARY"), {QStringLiteral("--show")}), 0);
        ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"))) << journey.log().toStdString();
        const quint64 window = journey.windows(QStringLiteral("^Parlune Dashboard$")).first();
        QRect shown;
        EXPECT_TRUE(EventLoop::runUntil([&] { return (shown = journey.absoluteGeometry(window)) == topCentre; }, 5000))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // The dashboard asked for takes the keys; Escape goes to whatever has them.
        ASSERT_TRUE(EventLoop::runUntil([&] { return journey.activeWindow() == window; }, 10000))
            << "the dashboard did not take the keys";
        ASSERT_TRUE(journey.key(QStringLiteral("Escape")));
        ASSERT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Dashboard$"))) << journey.log().toStdString();
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
    compositor.terminate();
    compositor.waitForFinished();
}
