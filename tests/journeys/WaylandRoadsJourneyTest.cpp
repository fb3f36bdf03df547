// Roads of a Wayland user beyond the keys: what the pill sees of a native program, the first run
// from an empty home, and a trigger on a native program coming forward. Parlune's windows are on
// Xwayland; the other program is a native Wayland one.
#include "journeys/AppJourney.h"
#include "journeys/ModelPicture.h"
#include "platform/KeyGesture.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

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
