// Parlune on a desktop that shows no tray icons: after the first run, a launch says once that it
// runs and which keys reach it, naming the keys bound now in this desktop's words; with a tray on
// the desktop it says nothing, also when the tray comes up after Parlune, as a panel started with
// the session does, which then shows Parlune's icon.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {
QList<FakeNotificationServer::Shown> noTrayNotices(const FakeNotificationServer &server)
{
    QList<FakeNotificationServer::Shown> found;
    for (const auto &shown : server.shown) {
        if (shown.summary == QLatin1String("Parlune is running"))
            found << shown;
    }
    return found;
}

void prepare(AppJourney &journey)
{
    journey.completeOnboardingSignedIn();
}

// How long the launch waits for a tray before it says there is none.
AppJourney::Options waitingForATray(int ms)
{
    AppJourney::Options options;
    options.environment.insert(QStringLiteral("PARLUNE_TRAY_WAIT_MS"), QString::number(ms));
    return options;
}
} // namespace

TEST(NoTrayJourney, ALaunchWithoutATraySaysOnceWhichKeysReachParlune)
{
    AppJourney journey(waitingForATray(2000));
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    prepare(journey);
    // The user picked Right Ctrl as the activation key.
    journey.setDefault(QStringLiteral("Parlune.activationKey.v1"), QStringLiteral("rightControl"));
    FakeNotificationServer server({QStringLiteral("body")}, journey.busAddress());
    ASSERT_TRUE(server.isRegistered());
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();

    ASSERT_TRUE(EventLoop::runUntil([&] { return !noTrayNotices(server).isEmpty(); }, 20000)) << journey.log().toStdString();
    const QString body = noTrayNotices(server).first().body;
    EXPECT_TRUE(body.contains(QStringLiteral("no tray icons"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Hold Right Ctrl to dictate"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("press Right Ctrl or Super+Shift+Space for the chat pill"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("press Right Alt for the dashboard"))) << body.toStdString();
    for (const char *foreign : {"fn", "⌥", "⌘", "Option", "Command"})
        EXPECT_FALSE(body.contains(QString::fromUtf8(foreign))) << foreign << ": " << body.toStdString();

    // The key it names opens the dashboard (keycode 108 is a pc105 keyboard's Right Alt).
    ASSERT_TRUE(journey.startTarget());
    ASSERT_TRUE(journey.key(QStringLiteral("108")));
    EXPECT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"), 10000)) << journey.log().toStdString();
    EventLoop::runFor(4000);
    EXPECT_EQ(noTrayNotices(server).size(), 1);

    // Without a tray, launching Parlune again brings its dashboard back, as the notice says.
    EXPECT_TRUE(body.contains(QStringLiteral("parlune --show"))) << body.toStdString();
    ASSERT_TRUE(journey.key(QStringLiteral("108")));
    ASSERT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Dashboard$"), 10000));
    for (const QStringList &arguments : {QStringList{QStringLiteral("--show")}, QStringList{}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        EXPECT_EQ(journey.run(qEnvironmentVariable("PARLUNE_BINARY"), arguments), 0);
        ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"), 10000)) << journey.log().toStdString();
        // Escape reaches the dashboard once it has the keys, as a user sees it come forward.
        const quint64 dashboard = journey.windows(QStringLiteral("^Parlune Dashboard$")).first();
        ASSERT_TRUE(EventLoop::runUntil([&] { return journey.activeWindow() == dashboard; }, 20000)) << "the dashboard never took the keys";
        ASSERT_TRUE(journey.key(QStringLiteral("Escape")));
        ASSERT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Dashboard$"), 10000));
    }
    EXPECT_EQ(journey.terminate(), 0);
}

TEST(NoTrayJourney, WithATrayNothingIsSaid)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    prepare(journey);
    FakeNotificationServer server({QStringLiteral("body")}, journey.busAddress());
    ASSERT_TRUE(server.isRegistered());
    ASSERT_TRUE(journey.startTray());
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    EventLoop::runFor(6000);
    EXPECT_TRUE(noTrayNotices(server).isEmpty()) << noTrayNotices(server).first().body.toStdString();
    EXPECT_FALSE(journey.log().contains("no tray on this desktop"));
    EXPECT_EQ(journey.terminate(), 0);
}

TEST(NoTrayJourney, ATrayThatComesAfterLaunchShowsTheIconAndNothingIsSaid)
{
    // Room for the tray below to come up before the wait ends, also on a busy machine.
    AppJourney journey(waitingForATray(10000));
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    prepare(journey);
    FakeNotificationServer server({QStringLiteral("body")}, journey.busAddress());
    ASSERT_TRUE(server.isRegistered());
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.log().contains("no tray yet")) << journey.log().toStdString();

    // The panel's tray comes up: Parlune's icon registers there, and its menu works.
    ASSERT_TRUE(journey.startTray());
    ASSERT_TRUE(journey.pickTrayMenuItem(QStringLiteral("Open Dashboard…"))) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"), 10000)) << journey.log().toStdString();

    // The wait ends with a tray on the desktop: nothing is said.
    ASSERT_TRUE(journey.waitForLog("a tray came up after launch, nothing to tell", 30000)) << journey.log().toStdString();
    EXPECT_TRUE(noTrayNotices(server).isEmpty()) << noTrayNotices(server).first().body.toStdString();
    EXPECT_FALSE(journey.log().contains("no tray on this desktop"));
    EXPECT_EQ(journey.terminate(), 0);
}
