// The companion's state: settings read at construction, announcements on every assignment, the
// log lines of the pill's visibility, the weak bridge, and the colour tokens.
#include "companion/CompanionManager.h"
#include "companion/DS.h"
#include "companion/OverlayWindowController.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// CompanionManager reads its settings from the shared UserDefaults store while it is constructed.
// Clearing the four keys before each test gives a companion the defaults unless the test stores
// something first, and clearing them afterwards keeps stored values from reaching other tests that
// use the same store.
class CompanionState : public testing::Test
{
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const QString &key : {CompanionManager::cursorBodyVisibilityModeKey, CompanionManager::selectedModelKey,
                                   CompanionManager::cursorEnabledKey, CompanionManager::submittedEmailKey})
            UserDefaults::standard().remove(key);
    }
};

struct StoredSettings {
    const char *name;
    // The rows spell the keys as literals while clear() uses the constants, so a changed constant
    // makes the rows that expect a non-default value fail.
    QVariantMap stored;
    CompanionManager::CursorBodyVisibilityMode mode;
    QString model;
    bool cursorEnabled;
    bool submittedEmail;
};

TEST_F(CompanionState, ReadsItsFourSettingsOnce)
{
    using Mode = CompanionManager::CursorBodyVisibilityMode;
    const QString sonnet = QStringLiteral("claude-sonnet-4-6");
    // The mode must match exactly, case included, and the model must be a string: a plain QVariant
    // conversion would turn 4 into "4", but the default is expected. For the cursor flag, absent
    // and wrong type differ: it is true when absent, yet the string "yes" gives false, although
    // QVariant::toBool() would make it true.
    const std::vector<StoredSettings> cases = {
        {"nothing stored", {}, Mode::PairedWithPill, sonnet, true, false},
        {"alwaysOn", {{"cursorBodyVisibilityMode", "alwaysOn"}}, Mode::AlwaysOn, sonnet, true, false},
        {"other case", {{"cursorBodyVisibilityMode", "AlwaysOn"}}, Mode::PairedWithPill, sonnet, true, false},
        {"unknown mode", {{"cursorBodyVisibilityMode", "sometimes"}}, Mode::PairedWithPill, sonnet, true, false},
        {"mode not a string", {{"cursorBodyVisibilityMode", true}}, Mode::PairedWithPill, sonnet, true, false},
        {"model", {{"selectedClaudeModel", "claude-opus-4-6"}}, Mode::PairedWithPill, "claude-opus-4-6", true, false},
        {"model not a string", {{"selectedClaudeModel", 4}}, Mode::PairedWithPill, sonnet, true, false},
        {"cursor true", {{"isPindleCursorEnabled", true}}, Mode::PairedWithPill, sonnet, true, false},
        {"cursor false", {{"isPindleCursorEnabled", false}}, Mode::PairedWithPill, sonnet, false, false},
        {"cursor a string", {{"isPindleCursorEnabled", "yes"}}, Mode::PairedWithPill, sonnet, false, false},
        {"e-mail given", {{"hasSubmittedEmail", true}}, Mode::PairedWithPill, sonnet, true, true},
    };
    for (const StoredSettings &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the "alwaysOn" mode of one row would still be stored when the "model" row
        // runs.
        clear();
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it)
            UserDefaults::standard().setValue(it.key(), it.value());
        CompanionManager companion;
        EXPECT_EQ(companion.cursorBodyVisibilityMode(), c.mode);
        EXPECT_EQ(companion.selectedModel(), c.model);
        EXPECT_EQ(companion.isPindleCursorEnabled(), c.cursorEnabled);
        EXPECT_EQ(companion.hasSubmittedEmail(), c.submittedEmail);
        EXPECT_EQ(companion.voiceState(), CompanionVoiceState::Idle);
        EXPECT_FALSE(companion.detectedElementScreenLocation());
        EXPECT_EQ(companion.onboardingPromptText(), QString());
    }
}

// The setters emit without comparing old and new values. A companion starts Idle, so both voice
// assignments change nothing and still give two signals; an early return for equal values would
// bring that count to 0.
TEST_F(CompanionState, EveryAssignmentIsAnnouncedEvenWhenUnchanged)
{
    CompanionManager companion;
    QSignalSpy voice(&companion, &CompanionManager::voiceStateChanged);
    QSignalSpy level(&companion, &CompanionManager::currentAudioPowerLevelChanged);
    QSignalSpy ai(&companion, &CompanionManager::isAICommandActiveChanged);
    companion.setVoiceState(CompanionVoiceState::Idle);
    companion.setVoiceState(CompanionVoiceState::Idle);
    companion.setCurrentAudioPowerLevel(0);
    companion.setAICommandActive(false);
    EXPECT_EQ(voice.count(), 2);
    EXPECT_EQ(level.count(), 1);
    EXPECT_EQ(ai.count(), 1);
}

TEST_F(CompanionState, ClearingAnEmptyLocationAnnouncesAllThreeInOrder)
{
    CompanionManager companion;
    // Direct connections run each lambda inside its emit, so the list keeps the order in which the
    // signals are sent.
    QStringList order;
    QObject::connect(&companion, &CompanionManager::detectedElementScreenLocationChanged, [&] { order << "location"; });
    QObject::connect(&companion, &CompanionManager::detectedElementDisplayFrameChanged, [&] { order << "frame"; });
    QObject::connect(&companion, &CompanionManager::detectedElementBubbleTextChanged, [&] { order << "text"; });
    companion.clearDetectedElementLocation();
    EXPECT_EQ(order, (QStringList{"location", "frame", "text"}));

    // The location is set last, so that whoever reacts to it finds the text and the frame already
    // in place. The cursor model starts its flight on that change and stays put when there is no
    // frame.
    companion.setDetectedElementBubbleText(QStringLiteral("Save"));
    companion.setDetectedElementDisplayFrame(QRectF(0, 0, 1280, 800));
    companion.setDetectedElementScreenLocation(QPointF(10, 20));
    companion.clearDetectedElementLocation();
    EXPECT_FALSE(companion.detectedElementScreenLocation());
    EXPECT_FALSE(companion.detectedElementDisplayFrame());
    EXPECT_FALSE(companion.detectedElementBubbleText());
    EXPECT_TRUE(companion.detectedElementScreenLocationValue().isNull());
}

TEST_F(CompanionState, PillVisibilityIsLoggedWithTheCursorSettings)
{
    UserDefaults::standard().setValue(CompanionManager::cursorBodyVisibilityModeKey, QStringLiteral("alwaysOn"));
    UserDefaults::standard().setValue(CompanionManager::cursorEnabledKey, false);
    CompanionManager companion;
    QSignalSpy visible(&companion, &CompanionManager::pillIsCurrentlyVisibleChanged);
    LogCapture log;
    companion.setPillVisible(false); // already hidden: still announced and logged
    companion.setPillVisible(true);
    EXPECT_EQ(visible.count(), 2);
    EXPECT_TRUE(companion.pillIsCurrentlyVisible());
    // shouldShow is false in both lines: the disabled cursor outweighs the alwaysOn mode and the
    // pill. In the bridge test below the cursor is enabled by default, and shouldShow is true even
    // while the pill is hidden.
    EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll CursorBody:")),
              (QStringList{QStringLiteral("Brenvoll CursorBody: pillVisible -> false (mode=alwaysOn, shouldShow=false)"),
                           QStringLiteral("Brenvoll CursorBody: pillVisible -> true (mode=alwaysOn, shouldShow=false)")}));
}

TEST_F(CompanionState, TheBridgeForwardsAndClearsButNeverKeepsTheCompanion)
{
    auto companion = std::make_unique<CompanionManager>();
    OverlayWindowController bridge;
    // The bridge does not own the companion; the unique_ptr does, and resetting it below must
    // leave the bridge with nothing to call.
    bridge.pindleCompanion = companion.get();
    companion->setDetectedElementScreenLocation(QPointF(5, 5));

    LogCapture log;
    bridge.startFollow();
    EXPECT_TRUE(companion->pillIsCurrentlyVisible());
    bridge.stopFollow();
    EXPECT_FALSE(companion->pillIsCurrentlyVisible());
    EXPECT_FALSE(companion->detectedElementScreenLocation());

    // Both calls now find no companion. They run as stop, then start, which is why the expected
    // list ends that way round.
    companion.reset();
    bridge.stopFollow();
    bridge.startFollow();
    const QStringList expected = {
        QStringLiteral("Brenvoll OverlayWindowController.startFollow -- forwarding setPillVisible(true)"),
        QStringLiteral("Brenvoll CursorBody: pillVisible -> true (mode=pairedWithPill, shouldShow=true)"),
        QStringLiteral("Brenvoll OverlayWindowController.stopFollow -- forwarding setPillVisible(false)"),
        QStringLiteral("Brenvoll CursorBody: pillVisible -> false (mode=pairedWithPill, shouldShow=true)"),
        // With the companion gone only the bridge's own lines remain.
        QStringLiteral("Brenvoll OverlayWindowController.stopFollow -- forwarding setPillVisible(false)"),
        QStringLiteral("Brenvoll OverlayWindowController.startFollow -- forwarding setPillVisible(true)"),
    };
    EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll ")), expected);
}

TEST_F(CompanionState, AllPermissionsNeedsEveryOne)
{
    // Each bit stands for one permission, and a nonzero result of the & converts to true. Mask 7
    // grants the first three and lacks screen content, so the answer is false; only 15 sets all
    // four bits.
    for (int mask = 0; mask < 16; ++mask) {
        CompanionManager companion;
        companion.setHasAccessibilityPermission(mask & 1);
        companion.setHasScreenRecordingPermission(mask & 2);
        companion.setHasMicrophonePermission(mask & 4);
        companion.setHasScreenContentPermission(mask & 8);
        EXPECT_EQ(companion.allPermissionsGranted(), mask == 15) << mask;
    }
}

TEST_F(CompanionState, TearingDownTheVideoRemovesItsObserversAndPlayer)
{
    CompanionManager companion;
    // Lives on the stack, so the companion must only point at it and never delete it.
    QObject player;
    QObject source;
    int calls = 0;
    companion.setOnboardingVideoPlayer(&player);
    companion.setShowOnboardingVideo(true);
    // Both observers watch the same signal, so one name change would raise calls to 2 if neither
    // were disconnected. The name starts empty, so "tick" is a real change and the signal is sent.
    companion.onboardingVideoEndObserver = QObject::connect(&source, &QObject::objectNameChanged, [&] { ++calls; });
    companion.onboardingDemoTimeObserver = QObject::connect(&source, &QObject::objectNameChanged, [&] { ++calls; });
    companion.tearDownOnboardingVideo();
    source.setObjectName(QStringLiteral("tick"));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(companion.showOnboardingVideo());
    EXPECT_EQ(companion.onboardingVideoPlayer(), nullptr);
    EXPECT_FALSE(companion.onboardingVideoEndObserver);
    EXPECT_FALSE(companion.onboardingDemoTimeObserver);
    companion.tearDownOnboardingVideo(); // nothing left: still fine
}

TEST(CompanionColors, TokensReadTheirHexText)
{
    EXPECT_EQ(DS::Colors::overlayCursorBlue(), QColor(51, 128, 255));
    EXPECT_EQ(DS::Colors::accent(), DS::Colors::blue600());
    EXPECT_EQ(DS::Colors::blue600(), QColor(37, 99, 235));
    EXPECT_EQ(DS::Colors::background(), QColor(16, 18, 17));
    EXPECT_EQ(DS::Colors::warning(), QColor(255, 178, 36));
    EXPECT_EQ(DS::Colors::textOnAccent(), QColor(Qt::white));
    // Surrounding whitespace and both # signs are dropped, then each pair of digits is one
    // channel: 60, a5 and fa give 96, 165 and 250.
    EXPECT_EQ(DS::colorFromHex(QStringLiteral("  ##60a5fa\n")), QColor(96, 165, 250));
    // Unreadable text gives a valid black, which is not equal to a default-constructed, invalid
    // QColor.
    EXPECT_EQ(DS::colorFromHex(QStringLiteral("not hex")), QColor(0, 0, 0));
    EXPECT_EQ(DS::Colors::overlayCursorBlue().alphaF(), 1.0);
}

} // namespace
