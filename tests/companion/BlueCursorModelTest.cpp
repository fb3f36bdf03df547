// One screen's companion cursor on a manual clock: following, what it shows, the waveform, and
// the flight to a located element and back.
#include "companion/CompanionManager.h"
#include "companion/cursor/BlueCursorModel.h"
#include "companion/cursor/FlightModel.h"
#include "companion/cursor/WaveformBar.h"
#include "pill-ui/kit/MicWaveform.h"
#include "platform/PointerTracker.h"
#include "platform/UserDefaults.h"
#include "support/FakePointerSource.h"
#include "support/ManualScheduler.h"

#include <QLineF>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Mode = BlueCursorModel::NavigationMode;
const QRectF kLeft(0, 0, 1280, 800);
const QRectF kRight(1280, 0, 1280, 800);

class CursorModel : public testing::Test
{
protected:
    void SetUp() override
    {
        UserDefaults::standard().remove(CompanionManager::cursorEnabledKey);
        pointer.at = QPoint(100, 100);
        tracker = std::make_unique<PointerTracker>(&pointer);
        companion = std::make_unique<CompanionManager>();
    }
    void TearDown() override { UserDefaults::standard().remove(CompanionManager::cursorEnabledKey); }

    std::unique_ptr<BlueCursorModel> makeModel(QRectF screen = kLeft)
    {
        auto model = std::make_unique<BlueCursorModel>(screen, true, companion.get(), tracker.get(), scheduler,
                                                       [this](double low, double high) { return low + (high - low) * draw; });
        model->appear();
        return model;
    }

    void locate(QPointF location, QRectF display = kLeft, std::optional<QString> text = std::nullopt)
    {
        companion->setDetectedElementBubbleText(text);
        companion->setDetectedElementDisplayFrame(display);
        companion->setDetectedElementScreenLocation(location);
    }

    // Moves the pointer and gives the model its follow ticks for `ms`.
    void follow(BlueCursorModel &model, QPoint to, int ms = 600)
    {
        pointer.moveTo(to);
        for (int t = 0; t < ms; t += PointerTracker::tickIntervalMs)
            model.followTick(to);
    }

    FakePointerSource pointer;
    std::unique_ptr<PointerTracker> tracker;
    std::unique_ptr<CompanionManager> companion;
    ManualScheduler scheduler;
    double draw = 0; // where in each random range the draws fall
};

TEST_F(CursorModel, FollowsThePointerByItsOffsetOnEveryScreen)
{
    auto left = makeModel(kLeft);
    auto right = makeModel(kRight);
    EXPECT_EQ(left->cursorPosition(), QPointF(135, 125));
    EXPECT_EQ(right->cursorPosition(), QPointF(135 - 1280, 125));
    EXPECT_TRUE(left->isCursorOnThisScreen());
    EXPECT_FALSE(right->isCursorOnThisScreen());
    EXPECT_EQ(left->triangleRotationDegrees(), -35);

    follow(*left, QPoint(1500, 300));
    follow(*right, QPoint(1500, 300));
    EXPECT_EQ(right->cursorPosition(), QPointF(255, 325));
    EXPECT_EQ(left->cursorPosition(), QPointF(1535, 325)); // beyond its screen: nothing drawn there
    EXPECT_TRUE(right->isCursorOnThisScreen());
    EXPECT_FALSE(left->isCursorOnThisScreen());
    EXPECT_TRUE(left->drawnBounds().intersected(QRectF(QPointF(), kLeft.size())).isEmpty());
    EXPECT_TRUE(right->drawnRegion().contains(QPoint(255, 325)));
}

// Screens meet at a line that belongs to the right-hand one: the pointer is on one screen only.
TEST_F(CursorModel, APointerOnTheSeamIsOnOneScreenOnly)
{
    auto left = makeModel(kLeft);
    auto right = makeModel(kRight);
    const struct
    {
        QPoint at;
        bool onLeft, onRight;
    } cases[] = {{{1279, 400}, true, false}, {{1280, 400}, false, true}, {{2559, 799}, false, true}, {{1280, 800}, false, false}};
    for (const auto &c : cases) {
        follow(*left, c.at, 32);
        follow(*right, c.at, 32);
        EXPECT_EQ(left->isCursorOnThisScreen(), c.onLeft) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(right->isCursorOnThisScreen(), c.onRight) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(CursorModel, ShowsOneThingByTheVoiceState)
{
    struct Case {
        CompanionVoiceState state;
        bool cursorEnabled;
        double arrow, wave, spin;
    };
    const std::vector<Case> cases = {
        {CompanionVoiceState::Idle, true, 1, 0, 0},       {CompanionVoiceState::Listening, true, 0, 1, 0},
        {CompanionVoiceState::Processing, true, 0, 0, 1}, {CompanionVoiceState::Responding, true, 1, 0, 0},
        {CompanionVoiceState::Idle, false, 0, 0, 0},      {CompanionVoiceState::Listening, false, 0, 1, 0},
        {CompanionVoiceState::Processing, false, 0, 0, 1}, {CompanionVoiceState::Responding, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.state) * 10 + c.cursorEnabled);
        UserDefaults::standard().setValue(CompanionManager::cursorEnabledKey, c.cursorEnabled);
        companion = std::make_unique<CompanionManager>();
        auto model = makeModel();
        companion->setVoiceState(c.state);
        EXPECT_EQ(model->arrowheadOpacity(), c.arrow);
        EXPECT_EQ(model->waveformOpacity(), c.wave);
        EXPECT_EQ(model->spinnerOpacity(), c.spin);
        EXPECT_EQ(model->drawnBounds().isEmpty(), c.arrow + c.wave + c.spin == 0);
    }
}

TEST_F(CursorModel, NothingShowsBeforeTheViewAppears)
{
    BlueCursorModel model(kLeft, false, companion.get(), tracker.get(), scheduler);
    EXPECT_EQ(model.arrowheadOpacity(), 0);
    EXPECT_TRUE(model.drawnRegion().isEmpty());
    model.appear();
    EXPECT_EQ(model.arrowheadOpacity(), 1);
}

TEST_F(CursorModel, BarValuesAtSilenceAndFullLevel)
{
    for (double t = 0; t < 20; t += 0.37) {
        for (int i = 0; i < BlueCursorModel::barCount; ++i) {
            const double quiet = MicWaveform::barValue(i, t, 9, 0);
            EXPECT_LE(quiet * 22, 12.8) << i << " at " << t;
            EXPECT_GE(quiet, 0.05);
            const double loud = MicWaveform::barValue(i, t, 9, 1);
            if (i >= 2 && i <= 6) {
                EXPECT_EQ(loud, 1.0) << i << " at " << t;
            }
            EXPECT_GE(loud * 22, 17.5) << i << " at " << t;
        }
    }
    // The envelope: at silence the middle bar peaks higher than the outer ones can.
    double middle = 0, outer = 0;
    for (double t = 0; t < 20; t += 0.01) {
        middle = std::max(middle, MicWaveform::barValue(4, t, 9, 0));
        outer = std::max(outer, MicWaveform::barValue(0, t, 9, 0));
    }
    EXPECT_GT(middle, outer);
}

TEST_F(CursorModel, WaveformMovesOnlyWhileShown)
{
    auto model = makeModel();
    EXPECT_FALSE(scheduler.hasPending());
    companion->setVoiceState(CompanionVoiceState::Listening);
    EXPECT_TRUE(scheduler.hasPending());
    companion->setCurrentAudioPowerLevel(1);
    const QVariantList heights = model->barHeights();
    EXPECT_EQ(heights.at(4).toDouble(), 22);
    // The view draws the bars the model keeps for it.
    ASSERT_EQ(model->bars().size(), BlueCursorModel::barCount);
    for (int i = 0; i < BlueCursorModel::barCount; ++i) {
        const auto *bar = qobject_cast<WaveformBar *>(model->bars().at(i));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->height(), heights.at(i).toDouble()) << i;
        EXPECT_EQ(bar->opacity(), model->barOpacities().at(i).toDouble()) << i;
    }
    companion->setVoiceState(CompanionVoiceState::Idle);
    EXPECT_FALSE(scheduler.hasPending());
}

TEST_F(CursorModel, RoundTripToALocatedElement)
{
    auto model = makeModel();
    draw = 0.5; // the fourth phrase, 45 ms per character
    locate(QPointF(600, 400));
    EXPECT_EQ(model->navigationMode(), Mode::NavigatingToTarget);

    // Out: 0.6…1.4 s along an arc, landing exactly on the target.
    const double distance = QLineF(QPointF(135, 125), QPointF(608, 412)).length();
    const double outMs = scheduler.advanceUntil([&] { return model->navigationMode() == Mode::PointingAtTarget; }, 3000);
    EXPECT_NEAR(outMs, (FlightModel::frameCount(distance) + 1) * 1000.0 / 60, 2);
    EXPECT_EQ(model->cursorPosition(), QPointF(608, 412));
    EXPECT_EQ(model->flightScale(), 1);

    // Pointing: the phrase is typed in, held, faded; the pointer may wander meanwhile.
    const QString phrase = QStringLiteral("click this!");
    scheduler.advanceUntil([&] { return model->navigationBubbleText() == phrase; }, 2000);
    EXPECT_EQ(model->navigationBubbleText(), phrase);
    EXPECT_EQ(model->triangleRotationDegrees(), -35);
    follow(*model, QPoint(900, 700), 100);
    scheduler.advance(2900);
    EXPECT_EQ(model->navigationBubbleOpacity(), 1);
    EXPECT_EQ(model->navigationMode(), Mode::PointingAtTarget);
    scheduler.advance(400);
    EXPECT_LT(model->navigationBubbleOpacity(), 0.5);

    // Back to the pointer, then following again with the location cleared.
    scheduler.advanceUntil([&] { return model->navigationMode() == Mode::NavigatingToTarget; }, 1000);
    EXPECT_TRUE(model->isReturningToCursor());
    scheduler.advanceUntil([&] { return model->navigationMode() == Mode::FollowingCursor; }, 2000);
    EXPECT_EQ(model->cursorPosition(), QPointF(935, 725));
    EXPECT_FALSE(companion->detectedElementScreenLocation());
    EXPECT_EQ(model->navigationBubbleText(), QString());

    // The same location published again flies again.
    locate(QPointF(600, 400));
    EXPECT_EQ(model->navigationMode(), Mode::NavigatingToTarget);
}

TEST_F(CursorModel, TypesTheGivenTextCharacterByCharacter)
{
    auto model = makeModel();
    locate(QPointF(300, 300), kLeft, QStringLiteral("Save"));
    scheduler.advanceUntil([&] { return model->navigationMode() == Mode::PointingAtTarget; }, 3000);
    QStringList seen;
    scheduler.advanceUntil([&] {
        if (seen.isEmpty() || seen.last() != model->navigationBubbleText())
            seen << model->navigationBubbleText();
        return model->navigationBubbleText() == QLatin1String("Save");
    }, 1000);
    EXPECT_EQ(seen, (QStringList{"S", "Sa", "Sav", "Save"}));
}

TEST_F(CursorModel, OnlyTheElementsScreenFlies)
{
    auto left = makeModel(kLeft);
    auto right = makeModel(kRight);
    locate(QPointF(1500, 400), kRight);
    EXPECT_EQ(left->navigationMode(), Mode::FollowingCursor);
    EXPECT_EQ(right->navigationMode(), Mode::NavigatingToTarget);
    // No display frame: nobody flies.
    right->cancelNavigationAndResumeFollowing();
    companion->setDetectedElementDisplayFrame(std::nullopt);
    companion->setDetectedElementScreenLocation(QPointF(1500, 400));
    EXPECT_EQ(right->navigationMode(), Mode::FollowingCursor);
}

TEST_F(CursorModel, TheWayBackIsCancelledByMoreThanAHundredPoints)
{
    auto model = makeModel();
    locate(QPointF(600, 400));
    // Moving during the outbound flight does not cancel it.
    scheduler.advance(200);
    follow(*model, QPoint(1200, 780), 50);
    EXPECT_EQ(model->navigationMode(), Mode::NavigatingToTarget);
    scheduler.advanceUntil([&] { return model->isReturningToCursor(); }, 8000);
    ASSERT_TRUE(model->isReturningToCursor());
    const QPointF start = model->cursorPositionWhenNavigationStarted();
    EXPECT_EQ(start, QPointF(1200, 780));

    model->followTick(QPoint(1100, 780)); // exactly 100: still flying
    EXPECT_EQ(model->navigationMode(), Mode::NavigatingToTarget);
    model->followTick(QPoint(1099, 780)); // 101
    EXPECT_EQ(model->navigationMode(), Mode::FollowingCursor);
    EXPECT_FALSE(model->isReturningToCursor());
    EXPECT_FALSE(companion->detectedElementScreenLocation());
    EXPECT_EQ(model->flightScale(), 1);
    // From the next tick it springs back to the pointer.
    follow(*model, QPoint(1099, 780));
    EXPECT_EQ(model->cursorPosition(), QPointF(1134, 805));
}

TEST_F(CursorModel, ANewLocationLeavesTheOldPhasesStepsWithNothingToDo)
{
    auto model = makeModel();
    locate(QPointF(300, 300), kLeft, QStringLiteral("first target"));
    // Typed in full: its hold step is now pending.
    scheduler.advanceUntil([&] { return model->navigationBubbleText() == QLatin1String("first target"); }, 4000);
    ASSERT_EQ(model->navigationBubbleText(), QStringLiteral("first target"));

    locate(QPointF(900, 600), kLeft, QStringLiteral("next"));
    scheduler.advanceUntil([&] { return model->navigationMode() == Mode::PointingAtTarget; }, 3000);
    QStringList seen;
    scheduler.advanceUntil([&] {
        if (seen.isEmpty() || seen.last() != model->navigationBubbleText())
            seen << model->navigationBubbleText();
        return model->navigationBubbleText() == QLatin1String("next");
    }, 1000);
    EXPECT_EQ(seen, (QStringList{"n", "ne", "nex", "next"}));
    // The first phase's hold would have faded the bubble by now; only this one's counts.
    scheduler.advance(2900);
    EXPECT_EQ(model->navigationBubbleOpacity(), 1);
    EXPECT_EQ(model->navigationBubbleText(), QStringLiteral("next"));
}

TEST_F(CursorModel, OtherScreensAreHeldOnlyWhileOneFlies)
{
    auto left = makeModel(kLeft);
    auto right = makeModel(kRight);
    companion->setVoiceState(CompanionVoiceState::Listening);
    locate(QPointF(1500, 400), kRight);
    EXPECT_TRUE(left->isHeldForFlight());
    EXPECT_EQ(left->waveformOpacity(), 0);
    EXPECT_EQ(right->waveformOpacity(), 1); // the flying view keeps its own

    scheduler.advanceUntil([&] { return !companion->detectedElementScreenLocation(); }, 10000);
    EXPECT_EQ(left->waveformOpacity(), 1);

    // A location on a display no view covers: nobody flies, so nobody is held.
    locate(QPointF(9000, 100), QRectF(8000, 0, 1920, 1080));
    EXPECT_FALSE(left->isHeldForFlight());
    EXPECT_EQ(left->waveformOpacity(), 1);
    EXPECT_EQ(right->waveformOpacity(), 1);

    // A view that is gone holds no one either.
    locate(QPointF(1500, 400), kRight);
    EXPECT_EQ(left->waveformOpacity(), 0);
    right.reset();
    EXPECT_EQ(left->waveformOpacity(), 1);
}

TEST_F(CursorModel, DisappearingStopsEverything)
{
    auto model = makeModel();
    companion->setShowOnboardingVideo(true);
    companion->setVoiceState(CompanionVoiceState::Listening);
    locate(QPointF(600, 400));
    model->disappear();
    EXPECT_FALSE(companion->showOnboardingVideo());
    const QPointF frozen = model->cursorPosition();
    scheduler.advance(5000);
    EXPECT_EQ(model->cursorPosition(), frozen);
}

// The welcome and onboarding-prompt bubbles hang beside the companion by their measured width,
// and only on the screen that holds the pointer.
TEST_F(CursorModel, BubblesHangBesideTheCompanionOnThePointersScreen)
{
    auto left = makeModel(kLeft);
    auto right = makeModel(kRight);
    struct Case {
        const char *name;
        std::function<void(bool)> show;
        std::function<bool(const BlueCursorModel &)> shows;
    };
    const Case cases[] = {
        {"welcome", [&](bool on) { for (auto *m : {left.get(), right.get()}) m->setWelcomeText(on ? BlueCursorModel::fullWelcomeMessage : QString()); },
         [](const BlueCursorModel &m) { return m.showsWelcomeBubble(); }},
        {"prompt", [&](bool on) {
             companion->setOnboardingPromptText(on ? QStringLiteral("hold ctrl and talk") : QString());
             companion->setShowOnboardingPrompt(on);
             companion->setOnboardingPromptOpacity(on ? 1 : 0);
         },
         [](const BlueCursorModel &m) { return m.showsOnboardingPrompt(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.show(true);
        scheduler.advance(600);
        EXPECT_TRUE(c.shows(*left));
        EXPECT_FALSE(c.shows(*right)) << "the pointer is not on that screen";
        left->setBubbleSize(QSizeF(80, 22));
        EXPECT_EQ(left->layerBubbleRect(), QRectF(135 + 10, 125 + 18 - 11, 80, 22));
        EXPECT_TRUE(left->drawnBounds().contains(left->layerBubbleRect()));
        EXPECT_TRUE(left->drawnRegion().contains(QPoint(135 + 10 + 40, 125 + 18)));

        follow(*left, QPoint(1500, 300));
        follow(*right, QPoint(1500, 300));
        EXPECT_FALSE(c.shows(*left));
        EXPECT_TRUE(c.shows(*right));
        follow(*left, QPoint(100, 100));
        follow(*right, QPoint(100, 100));
        c.show(false);
        scheduler.advance(600);
        EXPECT_FALSE(c.shows(*left));
        EXPECT_FALSE(left->drawnRegion().contains(QPoint(135 + 10 + 40, 125 + 18)));
    }
    left->setWelcomeText(BlueCursorModel::fullWelcomeMessage);
    left->setShowWelcome(false);
    EXPECT_FALSE(left->showsWelcomeBubble());
}

// Opacities ease as the view draws them: the prompt out over 0.4 s, the welcome out over 0.5 s,
// the video frame in and out over 2 s.
TEST_F(CursorModel, LayerOpacitiesEaseOverTheirOwnTimes)
{
    auto model = makeModel();
    QObject player;
    companion->setOnboardingVideoPlayer(&player);
    companion->setOnboardingPromptText(QStringLiteral("say hi"));
    companion->setShowOnboardingPrompt(true);
    companion->setOnboardingPromptOpacity(1);
    companion->setOnboardingVideoOpacity(1);
    model->setWelcomeText(BlueCursorModel::fullWelcomeMessage);
    model->setBubbleOpacity(0);
    scheduler.advance(200);
    // Ease-out is past halfway at half time; ease-in-out is barely started at a quarter.
    EXPECT_GT(model->onboardingPromptOpacity(), 0.6);
    EXPECT_LT(model->onboardingPromptOpacity(), 1);
    EXPECT_LT(model->bubbleOpacity(), 0.5);
    EXPECT_GT(model->bubbleOpacity(), 0.3);
    scheduler.advance(300);
    EXPECT_EQ(model->onboardingPromptOpacity(), 1);
    EXPECT_GT(model->onboardingVideoOpacity(), 0);
    EXPECT_LT(model->onboardingVideoOpacity(), 0.2);
    scheduler.advance(500);
    EXPECT_EQ(model->bubbleOpacity(), 0);
    EXPECT_NEAR(model->onboardingVideoOpacity(), 0.5, 0.02);
    EXPECT_NEAR(model->onboardingVideoShadowOpacity(), 0.2, 0.01);
    scheduler.advance(1000);
    EXPECT_EQ(model->onboardingVideoOpacity(), 1);
    EXPECT_FALSE(scheduler.hasPending()) << "nothing animates once the fades are done";

    // The pointer leaves for another screen: the frame fades out here.
    follow(*model, QPoint(1500, 300));
    scheduler.advance(1000);
    EXPECT_NEAR(model->onboardingVideoOpacity(), 0.5, 0.05);
    scheduler.advance(1000);
    EXPECT_EQ(model->onboardingVideoOpacity(), 0);
}

// The video frame sits below the bubbles' line, 10 pt right of the companion; without a player it
// is an empty, transparent frame and the window does not grow for it.
TEST_F(CursorModel, TheVideoFrameIsDrawnOnlyWithAPlayer)
{
    auto model = makeModel();
    companion->setOnboardingVideoOpacity(1);
    scheduler.advance(2100);
    EXPECT_EQ(model->onboardingVideoRect(), QRectF(135 + 10, 125 + 18, 330, 186));
    EXPECT_EQ(model->onboardingVideoRect().center(), QPointF(135 + 175, 125 + 111));
    EXPECT_LT(model->drawnBounds().width(), 60) << "no player: nothing drawn beside the arrowhead";
    QObject player;
    companion->setOnboardingVideoPlayer(&player);
    EXPECT_TRUE(model->drawnBounds().contains(model->onboardingVideoRect()));
    EXPECT_TRUE(model->drawnRegion().contains(QPoint(135 + 175, 125 + 111)));
    EXPECT_FALSE(model->drawnRegion().contains(QPoint(135 + 10, 125 + 18))) << "the corners are rounded";
    companion->tearDownOnboardingVideo();
    EXPECT_LT(model->drawnBounds().width(), 60);
}

// A view that is not shown runs no fade: it takes the values at once.
TEST_F(CursorModel, AViewNotShownTakesLayerValuesAtOnce)
{
    BlueCursorModel model(kLeft, true, companion.get(), tracker.get(), scheduler);
    companion->setOnboardingPromptOpacity(0.8);
    companion->setOnboardingVideoOpacity(1);
    EXPECT_EQ(model.onboardingPromptOpacity(), 0.8);
    EXPECT_EQ(model.onboardingVideoOpacity(), 1);
    EXPECT_FALSE(scheduler.hasPending());
}

// A failed voice turn's message hangs beside the companion on the pointer's screen: it fades in,
// stays four seconds, fades out and leaves nothing behind; the next turn takes it away at once.
TEST_F(CursorModel, AFailedTurnShowsItsMessageBesideTheCompanionForAWhile)
{
    auto left = makeModel(kLeft);
    auto right = makeModel(kRight);
    left->setVoiceTurnErrorSize(QSizeF(200, 22));
    companion->setVoiceTurnError(QStringLiteral("Couldn't hear you: no microphone"));
    EXPECT_EQ(left->voiceTurnErrorText(), QStringLiteral("Couldn't hear you: no microphone"));
    scheduler.advance(200);
    EXPECT_GT(left->voiceTurnErrorOpacity(), 0.5);
    EXPECT_LT(left->voiceTurnErrorOpacity(), 1);
    scheduler.advance(300);
    EXPECT_EQ(left->voiceTurnErrorOpacity(), 1);
    EXPECT_TRUE(left->showsVoiceTurnError());
    EXPECT_FALSE(right->showsVoiceTurnError()) << "the pointer is not on that screen";
    EXPECT_EQ(left->voiceTurnErrorRect(), QRectF(135 + 10, 125 + 18 - 11, 200, 22));
    EXPECT_TRUE(left->drawnBounds().contains(left->voiceTurnErrorRect()));
    EXPECT_TRUE(left->drawnRegion().contains(QPoint(135 + 10 + 100, 125 + 18)));
    EXPECT_FALSE(left->voiceTurnErrorRect().contains(QPointF(100, 100))) << "clear of the pointer";

    scheduler.advance(BlueCursorModel::voiceTurnErrorHoldMs - 600);
    EXPECT_EQ(left->voiceTurnErrorOpacity(), 1) << "still there just before its time";
    scheduler.advance(300);
    EXPECT_LT(left->voiceTurnErrorOpacity(), 1);
    EXPECT_GT(left->voiceTurnErrorOpacity(), 0);
    scheduler.advance(400);
    EXPECT_EQ(left->voiceTurnErrorOpacity(), 0);
    EXPECT_FALSE(left->showsVoiceTurnError());
    EXPECT_FALSE(left->drawnRegion().contains(QPoint(135 + 10 + 100, 125 + 18)));
    EXPECT_LT(left->drawnBounds().width(), 60);
    EXPECT_FALSE(scheduler.hasPending()) << "nothing runs once it has gone";
    EXPECT_EQ(companion->voiceTurnError(), QStringLiteral("Couldn't hear you: no microphone")) << "the panel keeps it";

    // A new failure shows again; the next turn clears it at once.
    companion->setVoiceTurnError(QStringLiteral("Couldn't get an answer: timed out"));
    scheduler.advance(500);
    EXPECT_TRUE(left->showsVoiceTurnError());
    EXPECT_EQ(left->voiceTurnErrorText(), QStringLiteral("Couldn't get an answer: timed out"));
    companion->setVoiceTurnError(QString());
    EXPECT_FALSE(left->showsVoiceTurnError());
    EXPECT_EQ(left->voiceTurnErrorOpacity(), 0);
    scheduler.advance(BlueCursorModel::voiceTurnErrorHoldMs + 1000);
    EXPECT_FALSE(left->showsVoiceTurnError()) << "the old message's time brings nothing back";
}

// A companion trailing a fast pointer would hang the message over the pointer's hot spot: it is
// not drawn there, and comes back once the companion has caught up.
TEST_F(CursorModel, TheFailedTurnsMessageNeverCoversThePointer)
{
    auto model = makeModel();
    model->setVoiceTurnErrorSize(QSizeF(400, 22));
    companion->setVoiceTurnError(QStringLiteral("Couldn't hear you: no microphone"));
    scheduler.advance(500);
    ASSERT_TRUE(model->showsVoiceTurnError());
    const QPoint jump(300, 150);
    pointer.moveTo(jump);
    model->followTick(jump);
    ASSERT_TRUE(model->voiceTurnErrorRect().contains(jump)) << "the companion still trails the pointer";
    EXPECT_FALSE(model->showsVoiceTurnError());
    EXPECT_FALSE(model->drawnRegion().contains(jump));
    follow(*model, jump);
    EXPECT_TRUE(model->showsVoiceTurnError());

    // Flying to an element, the companion is away from the pointer: no message hangs from it.
    locate(QPointF(800, 500));
    scheduler.advanceUntil([&] { return model->navigationMode() != Mode::FollowingCursor; }, 1000);
    EXPECT_FALSE(model->showsVoiceTurnError());
}

} // namespace
