// The notch by hover on a Wayland desktop, where the X server that shows Parlune's windows hears the
// pointer only over X windows: the pointer rests at the top centre over a native program that fills
// the screen, the dashboard opens from the top edge above it, and the pointer moving away over the
// program closes it; the program keeps the keys. The band that hears the rest shows nothing of
// itself.
#include "journeys/AppJourney.h"
#include "journeys/ModelPicture.h"
#include "journeys/WindowPictures.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using WindowPictures::describe;

namespace {
const QColor kTargetColour(0x2a, 0x7a, 0xb0);
const QRect kOutput(0, 0, 1280, 800);
const QString kDashboard = QStringLiteral("^Parlune Dashboard$");
const QString kBand = QStringLiteral("^Parlune Notch Band$");

class WaylandNotchJourney : public testing::TestWithParam<AppJourney::Desktop>
{
protected:
    AppJourney::Options options() const
    {
        AppJourney::Options options;
        options.desktop = GetParam();
        // sway's default gives the keys to any window the pointer passes over; as on X11, here they
        // stay where the user clicked.
        options.swayConfig = {QStringLiteral("focus_follows_mouse no")};
        return options;
    }

    // Parlune signed in, with the native program in its colour drawn on the screen and the pointer
    // resting over it.
    void launchOverTheTarget(AppJourney &journey) const
    {
        journey.completeOnboardingSignedIn();
        ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
        ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), kTargetColour.name()}));
        ASSERT_TRUE(journey.moveMouse({kOutput.width() / 2, 500}));
        ASSERT_TRUE(ModelPicture::waitForTheProgram(journey, kTargetColour, GetParam()));
    }

    static void openByARest(AppJourney &journey)
    {
        ASSERT_TRUE(journey.moveMouse({kOutput.width() / 2, 2}));
        ASSERT_TRUE(journey.waitForWindow(kDashboard)) << journey.log().toStdString();
    }

    // The user moves on once the dashboard shows at the top edge: sway first shows a floating
    // window in the middle, and the X server tells of a window before sway shows it at all. A
    // pointer that passes before then crosses nothing the X server can hear.
    static void waitUntilShownAtTheTop(AppJourney &journey)
    {
        const int centre = kOutput.width() / 2;
        QRect dashboard;
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                const QList<quint64> shown = journey.windows(kDashboard);
                dashboard = shown.isEmpty() ? QRect() : journey.geometry(shown.first());
                return dashboard.top() == 0 && std::abs(dashboard.center().x() - centre) <= 2;
            },
            20000))
            << describe(dashboard);
        // Above the middle a centred dashboard would leave the program in sight.
        const QRect top(centre - 100, 60, 200, 90);
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                const QImage shown = journey.screenshot();
                return shown.isNull() || WindowPictures::coveredShare(shown, top, kTargetColour) > 0.9;
            },
            20000))
            << "the dashboard to show at the top edge";
    }

    // The pointer passes down through the open dashboard and away over the program. It is the X
    // server (Xwayland) that tells Parlune of the pointer over the dashboard: the user's pointer goes
    // on once the X server has it there, as a hand that passes through takes a moment. A hand is
    // never quite still, and KWin gives a window it has just mapped the pointer only at a move after
    // it took the window in, so the pointer stirs by a pixel while the X server has not heard it.
    void passThroughTheDashboard(AppJourney &journey, int x) const
    {
        bool heard = false;
        for (int stir = 0; stir < 20 && !heard; ++stir) {
            const QPoint at(x + stir % 2, 300);
            ASSERT_TRUE(journey.moveMouse(at));
            heard = EventLoop::runUntil([&] { return xPointer(journey) == at; }, 1000);
        }
        EXPECT_TRUE(heard) << "the X server to hear the pointer over the dashboard";
        ASSERT_TRUE(journey.moveMouse({x + 200, 700}));
    }

    static QPoint xPointer(AppJourney &journey)
    {
        QString location;
        journey.run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &location);
        QPoint pointer(-1, -1);
        for (const QString &line : location.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("X=")))
                pointer.setX(line.mid(2).toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                pointer.setY(line.mid(2).toInt());
        }
        return pointer;
    }

    // What the desktop shows.
    QImage picture(AppJourney &journey, const QString &name)
    {
        const QImage shown = journey.screenshot();
        EXPECT_FALSE(shown.isNull());
        WindowPictures::keep(shown, QString::fromStdString(AppJourney::desktopName({GetParam(), 0})).toLower() + QLatin1Char('-') + name);
        return shown;
    }
};

// How far the colours of `area` stray from those of the strip of the same size left of it, the
// largest of the three channels' differences on any row.
int strayFromTheLeft(const QImage &picture, QRect area)
{
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); x += 4) {
            const QColor here = picture.pixelColor(x, y);
            const QColor beside = picture.pixelColor(x - area.width(), y);
            most = std::max({most, std::abs(here.red() - beside.red()), std::abs(here.green() - beside.green()),
                             std::abs(here.blue() - beside.blue())});
        }
    }
    return most;
}
} // namespace

TEST_P(WaylandNotchJourney, ARestAtTheTopEdgeOpensTheDashboardAboveANativeProgram)
{
    AppJourney journey(options());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    launchOverTheTarget(journey);

    // The band over the top centre lets the top edge of the program show through.
    ASSERT_TRUE(journey.waitForWindow(kBand)) << journey.log().toStdString();
    const QRect band = journey.geometry(journey.windows(kBand).first());
    EXPECT_EQ(band, QRect(kOutput.width() / 2 - 100, 0, 200, 32)) << describe(band);
    if (const QImage before = picture(journey, QStringLiteral("notch-closed")); !before.isNull()) {
        EXPECT_LE(strayFromTheLeft(before, band), 8);
    }

    openByARest(journey);
    const QRect dashboard = WindowPictures::settledGeometry(journey, kDashboard);
    EXPECT_EQ(dashboard.top(), 0) << describe(dashboard);
    EXPECT_LE(std::abs(dashboard.center().x() - kOutput.width() / 2), 2) << describe(dashboard);
    const QRect middle(dashboard.center().x() - 100, dashboard.top() + 60, 200, 100);
    // Drawn where it stands (a desktop that gives no picture has nothing to wait for).
    EventLoop::runUntil(
        [&] {
            const QImage shown = journey.screenshot();
            return shown.isNull() || WindowPictures::coveredShare(shown, middle, kTargetColour) > 0.9;
        },
        20000);
    if (const QImage open = picture(journey, QStringLiteral("dashboard")); !open.isNull()) {
        EXPECT_GT(WindowPictures::coveredShare(open, middle, kTargetColour), 0.9) << describe(dashboard);
    }
    // While the dashboard is open its top takes its own clicks: the band is gone.
    EXPECT_TRUE(journey.windows(kBand).isEmpty());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(OnWayland, WaylandNotchJourney, testing::Values(AppJourney::Desktop::Sway, AppJourney::Desktop::KWin),
                         AppJourney::desktopName);

class WaylandNotchClosingJourney : public WaylandNotchJourney
{
protected:
    // Opened by a rest, the pointer held still for `pauseMs` and moved down into the dashboard,
    // which stays, then away over the program: the dashboard closes, although the X server last
    // heard the pointer inside it, and the band is back.
    void movingAwayCloses(int pauseMs)
    {
        AppJourney journey(options());
        if (!journey.unavailableReason().isEmpty())
            GTEST_SKIP() << journey.unavailableReason().toStdString();
        launchOverTheTarget(journey);
        openByARest(journey);
        waitUntilShownAtTheTop(journey);
        EventLoop::runFor(pauseMs);
        ASSERT_TRUE(journey.moveMouse({kOutput.width() / 2, 300}));
        if (GetParam() == AppJourney::Desktop::Sway) {
            EXPECT_TRUE(EventLoop::runUntil([&] { return xPointer(journey) == QPoint(kOutput.width() / 2, 300); }, 20000))
                << "the X server to hear the pointer over the dashboard";
        }
        EventLoop::runFor(500);
        EXPECT_FALSE(journey.windows(kDashboard).isEmpty());

        ASSERT_TRUE(journey.moveMouse({kOutput.width() / 2, 700}));
        EXPECT_TRUE(journey.waitForNoWindow(kDashboard)) << journey.log().toStdString();
        EXPECT_TRUE(journey.waitForWindow(kBand)) << journey.log().toStdString();
        EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
    }
};

// The user takes the opened dashboard in for a moment before moving on.
TEST_P(WaylandNotchClosingJourney, MovingAwayOverTheProgramClosesTheDashboard)
{
    movingAwayCloses(1000);
}

class WaylandNotchRestsJourney : public WaylandNotchJourney
{
};

// Rest after rest, at spots across the band and each time from over the program, opens the
// dashboard every time; moving on through it and away over the program closes it each time.
TEST_P(WaylandNotchRestsJourney, EveryRestAtTheTopEdgeOpensTheDashboard)
{
    AppJourney journey(options());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    launchOverTheTarget(journey);
    ASSERT_TRUE(journey.waitForWindow(kBand)) << journey.log().toStdString();
    const int centre = kOutput.width() / 2;
    const int spots[] = {0, -80, 60, 0, 90, -30};
    for (int round = 0; round < int(std::size(spots)); ++round) {
        SCOPED_TRACE("rest " + std::to_string(round + 1) + " at x " + std::to_string(centre + spots[round]));
        ASSERT_TRUE(journey.moveMouse({centre + spots[round], 1}));
        ASSERT_TRUE(journey.waitForWindow(kDashboard)) << journey.log().toStdString();
        waitUntilShownAtTheTop(journey);
        passThroughTheDashboard(journey, centre + spots[round]);
        ASSERT_TRUE(journey.waitForNoWindow(kDashboard)) << journey.log().toStdString();
        ASSERT_TRUE(journey.waitForWindow(kBand));
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(OnWayland, WaylandNotchClosingJourney, testing::Values(AppJourney::Desktop::Sway, AppJourney::Desktop::KWin),
                         AppJourney::desktopName);

INSTANTIATE_TEST_SUITE_P(OnWayland, WaylandNotchRestsJourney, testing::Values(AppJourney::Desktop::Sway, AppJourney::Desktop::KWin),
                         AppJourney::desktopName);

class WaylandNotchQuickClosingJourney : public WaylandNotchClosingJourney
{
};

// At once: the pointer goes on down as soon as the dashboard shows on the screen.
TEST_P(WaylandNotchQuickClosingJourney, MovingOnAtOnceOverTheProgramClosesTheDashboard)
{
    movingAwayCloses(0);
}

// On KWin the X server may never hear this pointer at all: KWin hands a window it has just mapped
// no pointer for about a second, so it is KWin that tells where the pointer went.
INSTANTIATE_TEST_SUITE_P(OnWayland, WaylandNotchQuickClosingJourney, testing::Values(AppJourney::Desktop::Sway, AppJourney::Desktop::KWin),
                         AppJourney::desktopName);

class WaylandNotchKeysJourney : public WaylandNotchJourney
{
protected:
    // The name of the window with the keys in sway's tree.
    static QString focusedName(const QJsonObject &node)
    {
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("name")).toString();
        for (const char *children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
                if (const QString name = focusedName(child.toObject()); !name.isEmpty())
                    return name;
            }
        }
        return {};
    }
};

// Opened by a rest, the dashboard leaves the keys with the program in front, as on X11: on sway
// not even for a moment, in which the user's next keys would go to the dashboard.
TEST_P(WaylandNotchKeysJourney, ARestLeavesTheKeysWithTheNativeProgram)
{
    AppJourney journey(options());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    launchOverTheTarget(journey);
    // sway tells every change of the window with the keys.
    QProcess focusChanges;
    if (GetParam() == AppJourney::Desktop::Sway) {
        focusChanges.setProcessEnvironment(journey.environment());
        focusChanges.start(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-m"), QStringLiteral("-t"),
                                                       QStringLiteral("subscribe"), QStringLiteral("[\"window\"]")});
        ASSERT_TRUE(focusChanges.waitForStarted());
        // Subscribed once sway tells it a change: a mark on the program is one, made again until
        // one is told.
        bool subscribed = false;
        for (int probe = 1; probe <= 40 && !subscribed; ++probe) {
            ASSERT_TRUE(journey.swayCommand({QStringLiteral("mark --add subscribed-%1").arg(probe)}));
            subscribed = EventLoop::runUntil([&] { return focusChanges.bytesAvailable() > 0; }, 500);
        }
        ASSERT_TRUE(subscribed) << "sway never told the subscriber a window change";
    }
    openByARest(journey);
    EventLoop::runFor(500);
    ASSERT_TRUE(journey.typeOnDesktop(QStringLiteral("still mine")));
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("still mine"); }, 20000))
        << journey.targetText().toStdString();
    if (focusChanges.state() != QProcess::NotRunning) {
        focusChanges.kill();
        focusChanges.waitForFinished();
        for (const QByteArray &line : focusChanges.readAllStandardOutput().split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            EXPECT_FALSE(event.value(QStringLiteral("change")) == QStringLiteral("focus")
                         && event.value(QStringLiteral("container")).toObject().value(QStringLiteral("name")) == QStringLiteral("Parlune Dashboard"))
                << "sway gave the dashboard the keys: " << line.toStdString();
        }

        // Brought up later on purpose (Parlune launched again), the same dashboard takes the keys.
        waitUntilShownAtTheTop(journey);
        passThroughTheDashboard(journey, kOutput.width() / 2);
        ASSERT_TRUE(journey.waitForNoWindow(kDashboard)) << journey.log().toStdString();
        EXPECT_EQ(journey.run(qEnvironmentVariable("PARLUNE_BINARY"), {QStringLiteral("--show")}), 0);
        ASSERT_TRUE(journey.waitForWindow(kDashboard));
        QString tree;
        EXPECT_TRUE(EventLoop::runUntil(
            [&] {
                journey.run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}, &tree);
                return focusedName(QJsonDocument::fromJson(tree.toUtf8()).object()) == QStringLiteral("Parlune Dashboard");
            },
            20000))
            << "sway to give the dashboard the keys: " << focusedName(QJsonDocument::fromJson(tree.toUtf8()).object()).toStdString();
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(OnWayland, WaylandNotchKeysJourney, testing::Values(AppJourney::Desktop::Sway, AppJourney::Desktop::KWin), AppJourney::desktopName);
