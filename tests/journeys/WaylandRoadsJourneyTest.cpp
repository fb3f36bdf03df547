// Roads of a Wayland user beyond the keys: what the pill sees of a native program, the first run
// from an empty home, and a trigger on a native program coming forward. Parlune's windows are on
// Xwayland; the other program is a native Wayland one.
#include "journeys/AppJourney.h"
#include "journeys/ModelPicture.h"
#include "platform/KeyGesture.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace {

AppJourney::Options onSway()
{
    AppJourney::Options options;
    options.desktop = AppJourney::Desktop::Sway;
    options.swayConfig = swayBindingLines();
    return options;
}

// The user's trigger rules file, as they write it: one rule that pastes `text` when the program
// whose application id contains `app` comes forward.
bool writeAppTrigger(AppJourney &journey, const QString &app, const QString &text)
{
    const nlohmann::json rules = nlohmann::json::array({{{"id", "6F1C2A4E-0B8D-4C53-9E2A-7D5B3C1F8A90"},
                                                         {"name", "Greeting"},
                                                         {"event", "appBecameActive"},
                                                         {"matchPattern", app.toStdString()},
                                                         {"action", "pasteText"},
                                                         {"actionPayload", text.toStdString()},
                                                         {"enabled", true}}});
    QDir().mkpath(journey.dataPath(QStringLiteral("Brenvoll")));
    QFile file(journey.dataPath(QStringLiteral("Brenvoll/triggers.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QByteArray::fromStdString(rules.dump(2))) > 0;
}

// The paste target's application id on a Wayland desktop: its program's name.
QString targetAppId()
{
    return QFileInfo(qEnvironmentVariable("PARLUNE_PASTE_TARGET")).baseName();
}

} // namespace

// A question about what is on the screen, asked in the pill over a native program: the model is
// shown that program, not Xwayland's empty root window.
TEST(SwayRoadsJourney, ThePillsScreenTurnShowsTheModelANativeWaylandProgram)
{
    const QColor colour(0x2a, 0x7a, 0xb0);
    AppJourney journey(onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("A blue window.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), colour.name()}));
    EventLoop::runFor(1000); // the compositor has drawn it

    ASSERT_TRUE(journey.chord(QStringLiteral("Super_L+Shift_L+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    EventLoop::runFor(1500); // past the moment a first-run popover would appear
    const QString question = QStringLiteral("What is in this window?");
    ASSERT_TRUE(journey.typeOnDesktop(question));
    // Where the pill stands as the question goes: the desktop shows the pill there.
    const QList<quint64> pills = journey.windows(QStringLiteral("^Parlune Pill$"));
    ASSERT_FALSE(pills.isEmpty());
    const QRect pill = journey.geometry(pills.first()).intersected(QRect(0, 0, 1280, 800));
    ASSERT_FALSE(pill.isEmpty());
    EXPECT_LT(ModelPicture::shareOf(journey.screenshot().copy(pill), colour), 0.5);
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));

    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked(question.toUtf8()); }, 60000)) << journey.log().toStdString();
    FakeProxy::Request asked;
    for (const FakeProxy::Request &request : journey.proxy.requestsTo(QStringLiteral("/v1/chat"))) {
        if (request.body.contains(question.toUtf8()))
            asked = request;
    }
    const QByteArray jpeg = ModelPicture::sent(asked);
    ASSERT_FALSE(jpeg.isEmpty()) << journey.log().toStdString();
    const QImage picture = QImage::fromData(jpeg, "JPEG");
    ASSERT_FALSE(picture.isNull()) << jpeg.size() << " bytes that are no JPEG";
    ASSERT_EQ(picture.size(), QSize(1280, 800));
    // sway tiles the program over the output, and the pill is left out: where it stood, the
    // picture shows the program beneath (the program's one-line field crosses it).
    EXPECT_GT(ModelPicture::shareOf(picture, colour), 0.8);
    EXPECT_GT(ModelPicture::shareOf(picture.copy(pill), colour), 0.8);
    // And it is back on the desktop for the answer.
    EXPECT_TRUE(EventLoop::runUntil([&] { return ModelPicture::shareOf(journey.screenshot().copy(pill), colour) < 0.5; }, 10000));
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A rule of the user's for a native Wayland program: when that program comes forward on sway,
// its text is pasted into it.
TEST(SwayRoadsJourney, ATriggerOnANativeProgramsActivationPastesIntoIt)
{
    AppJourney journey(onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(writeAppTrigger(journey, targetAppId(), QStringLiteral("Good morning!")));
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    // Past the moment the app takes what is in front as already there.
    ASSERT_TRUE(journey.waitForLog("Brenvoll AppDelegate: the window in front comes from the compositor's window list"))
        << journey.log().toStdString();
    EventLoop::runFor(1000);

    ASSERT_TRUE(journey.startTarget());
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("Good morning!"); }, 20000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    // Once: staying in the program pastes nothing more.
    EventLoop::runFor(2000);
    EXPECT_EQ(journey.targetText(), QStringLiteral("Good morning!"));
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
