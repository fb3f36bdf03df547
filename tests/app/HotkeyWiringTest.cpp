// What the key gestures do once the application has launched: which detector watches which key,
// the gate in front of them, dictation's display, and the reinstall when the bindings change.
#include "app/AppDelegate.h"
#include "dashboard/views/HomeKeysModel.h"
#include "voice/keys/ActivationKeyPickerModel.h"
#include "companion/CompanionManager.h"
#include "onboarding/OnboardingWindowController.h"
#include "pill-ui/NotchWindowController.h"
#include "pill-ui/PillWindowController.h"
#include "platform/CursorVisibility.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11HotkeyGrabber.h"
#include "platform/linux/XInputKeyEventSource.h"
#include "support/EventLoop.h"
#include "support/FakeKeyEventSource.h"
#include "support/KeyScript.h"
#include "support/FakeUserNotificationCenter.h"
#include "voice/keys/ActivationKeyStore.h"
#include "voice/keys/BindingStore.h"
#include "voice/keys/CommandTapDetector.h"
#include "voice/keys/FnTapDetector.h"
#include "voice/keys/HotkeyGate.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

class CountingCursor final : public CursorVisibility
{
public:
    void hide() override { hidden = true; }
    void unhide() override { hidden = false; }
    bool hidden = false;
};

class HotkeyWiring : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        clearDefaults();
    }
    void TearDown() override { clearDefaults(); }

    static void clearDefaults()
    {
        UserDefaults &defaults = UserDefaults::standard();
        for (const QString &key : {OnboardingWindowController::completedKey, ActivationKeyStore::defaultsKey,
                                   BindingStore::chordKey(ParluneAction::Chat), BindingStore::chordKey(ParluneAction::OpenDashboard),
                                   BindingStore::chordKey(ParluneAction::AiResponse)})
            defaults.remove(key);
    }

    std::unique_ptr<AppDelegate> launch(KeyEventSource *keys, HotkeyGrabber *hotkeys = nullptr)
    {
        AppDelegate::Services services;
        services.notifications = &notifications;
        services.keys = keys;
        services.hotkeys = hotkeys;
        services.cursor = &cursor;
        auto delegate = std::make_unique<AppDelegate>(services);
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    static void play(FakeKeyEventSource &source, const QString &script)
    {
        for (const KeyEvent &event : KeyScript::parse(script))
            source.send(event);
    }

    static void hold(FakeKeyEventSource &source, const QString &down, const QString &up)
    {
        play(source, down);
        EventLoop::runFor(TapHoldRecognizer::holdThresholdMs + 200);
        play(source, up);
    }

    FakeUserNotificationCenter notifications;
    CountingCursor cursor;
};

TEST_F(HotkeyWiring, BuiltInBindingsAndTheirReinstall)
{
    FakeKeyEventSource keys;
    auto app = launch(&keys);
    EXPECT_EQ(app->fnDetector().watchedKey(), ActivationKey::Fn);
    EXPECT_EQ(app->aiCommandDetector().watchedKey(), ActivationKey::LeftControl);
    EXPECT_EQ(app->notchKeyDetector().watchedKey(), ActivationKey::RightOption);
    EXPECT_TRUE(app->fnDetector().isInstalled());
    EXPECT_TRUE(app->aiCommandDetector().isInstalled());
    EXPECT_TRUE(app->notchKeyDetector().isInstalled());
    EXPECT_FALSE(app->commandTapDetector().isInstalled());
    // Three detectors and the dictation session's Control+Option monitor.
    EXPECT_EQ(keys.subscribers(), 4);

    UserDefaults &defaults = UserDefaults::standard();
    defaults.setValue(BindingStore::chordKey(ParluneAction::OpenDashboard), QVariantList{"leftCommand"});
    defaults.setValue(BindingStore::chordKey(ParluneAction::Chat), QVariantList{"leftCommand"});
    defaults.setValue(BindingStore::chordKey(ParluneAction::AiResponse), QVariantList{"leftCommand"});
    NotificationCenter::defaultCenter().post(BindingStore::didChange);
    EXPECT_TRUE(app->commandTapDetector().isInstalled());
    EXPECT_FALSE(app->notchKeyDetector().isInstalled());
    EXPECT_EQ(app->fnDetector().watchedKey(), ActivationKey::Fn);
    EXPECT_EQ(app->aiCommandDetector().watchedKey(), ActivationKey::LeftControl);
    EXPECT_EQ(keys.subscribers(), 4);

    // A left-Command tap now opens and closes the notch panel.
    NotchWindowController &notch = NotchWindowController::shared();
    const NotchState before = notch.model().state();
    play(keys, QStringLiteral("0:+cmdL 100:-cmdL"));
    EXPECT_NE(notch.model().state(), before);
    play(keys, QStringLiteral("500:+cmdL 600:-cmdL"));
    EXPECT_EQ(notch.model().state(), before);

    app->applicationWillTerminate();
    EXPECT_EQ(keys.subscribers(), 1); // the session's monitor goes with the session
}

TEST_F(HotkeyWiring, ThePickedActivationKeyIsWhatTheDetectorWatches)
{
    FakeKeyEventSource keys;
    auto app = launch(&keys);

    ActivationKeyStore::setCurrent(ActivationKey::RightCommand);
    EXPECT_EQ(app->fnDetector().watchedKey(), ActivationKey::RightCommand);
    EXPECT_TRUE(app->aiCommandDetector().isInstalled());

    // The AI-command key steps aside rather than answer the same taps.
    ActivationKeyStore::setCurrent(ActivationKey::LeftControl);
    EXPECT_EQ(app->fnDetector().watchedKey(), ActivationKey::LeftControl);
    EXPECT_FALSE(app->aiCommandDetector().isInstalled());
    EXPECT_TRUE(app->notchKeyDetector().isInstalled());

    // So does the dashboard key.
    ActivationKeyStore::setCurrent(ActivationKey::RightOption);
    EXPECT_TRUE(app->aiCommandDetector().isInstalled());
    EXPECT_FALSE(app->notchKeyDetector().isInstalled());

    PillWindowController *pill = app->pill();
    ASSERT_FALSE(pill->isVisible());
    play(keys, QStringLiteral("0:+optR 100:-optR"));
    EXPECT_TRUE(pill->isVisible());
    play(keys, QStringLiteral("500:+optR 600:-optR"));
    EXPECT_FALSE(pill->isVisible());
}

// Whatever key is picked, the home tab and the picker say what the installed detectors do.
TEST_F(HotkeyWiring, TheShownKeysAreTheKeysThatWork)
{
    FakeKeyEventSource keys;
    auto app = launch(&keys);
    const auto valueOf = [](const QVariantList &list, const char *field, const QString &is, const char *wanted) {
        for (const QVariant &entry : list) {
            if (entry.toMap().value(QString::fromLatin1(field)).toString() == is)
                return entry.toMap().value(QString::fromLatin1(wanted)).toString();
        }
        return QString();
    };
    for (const ActivationKey picked : allActivationKeys()) {
        SCOPED_TRACE(toString(picked).toStdString());
        ActivationKeyStore::setCurrent(picked);
        const HomeKeysModel home;
        const ActivationKeyPickerModel picker(picked);
        const auto homeRow = [&](const char *action, const char *field) {
            return valueOf(home.rows(), "action", QString::fromLatin1(action), field);
        };
        const FnTapDetector &activation = app->fnDetector();
        ASSERT_TRUE(activation.isInstalled());
        ASSERT_EQ(activation.watchedKey(), picked);
        const QString activationBadge = HomeKeysModel::badge(keySlot(picked));
        EXPECT_EQ(homeRow("chat", "badge"), activationBadge);
        EXPECT_EQ(homeRow("dictate", "badge"), activationBadge);

        QStringList moved;
        const FnTapDetector &ai = app->aiCommandDetector();
        if (ai.isInstalled()) {
            EXPECT_EQ(homeRow("aiResponse", "trigger"), QStringLiteral("PRESS"));
            EXPECT_EQ(homeRow("aiResponse", "badge"), HomeKeysModel::badge(keySlot(ai.watchedKey())));
            EXPECT_TRUE(ai.onTap && ai.onHoldStart);
        } else {
            EXPECT_EQ(homeRow("aiResponse", "trigger"), QStringLiteral("HOLD"));
            EXPECT_EQ(homeRow("aiResponse", "badge"), QStringLiteral("Shift+") + activationBadge);
            EXPECT_TRUE(activation.onShiftHoldStart && activation.onShiftHoldEnd);
            moved << QStringLiteral("AI Command");
        }
        const FnTapDetector &notch = app->notchKeyDetector();
        if (notch.isInstalled()) {
            EXPECT_EQ(homeRow("openDashboard", "badge"), HomeKeysModel::badge(keySlot(notch.watchedKey())));
        } else {
            EXPECT_FALSE(app->commandTapDetector().isInstalled());
            EXPECT_EQ(homeRow("openDashboard", "badge"), HomeKeysModel::trayMenuBadge);
            moved << QStringLiteral("dashboard");
        }

        // The picked key's card says what it moved; no card promises what its key no longer does.
        const QString note = valueOf(picker.cards(), "key", toString(picked), "note");
        const QString advice = valueOf(picker.cards(), "key", toString(picked), "advice");
        EXPECT_EQ(note.isEmpty(), moved.isEmpty()) << note.toStdString();
        for (const QString &what : moved) {
            EXPECT_TRUE(note.contains(what)) << note.toStdString();
        }
        if (!ai.isInstalled()) {
            EXPECT_FALSE(advice.contains(QStringLiteral("fires AI Command"))) << advice.toStdString();
        }
    }
}

TEST_F(HotkeyWiring, SignedOutAfterOnboardingTheGateRefusesButDictationStillCleansUp)
{
    FakeKeyEventSource keys;
    auto app = launch(&keys);
    UserDefaults::standard().setValue(OnboardingWindowController::completedKey, true);

    play(keys, QStringLiteral("0:+fn 100:-fn"));
    EXPECT_FALSE(app->pill()->isVisible());
    ASSERT_EQ(notifications.posted.size(), 1);
    EXPECT_TRUE(notifications.posted[0].body.startsWith(QStringLiteral("Open chat is locked.")));

    hold(keys, QStringLiteral("1000:+fn"), QStringLiteral("2000:-fn"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return app->pindleCompanion().voiceState() == CompanionVoiceState::Idle; }));
    EXPECT_FALSE(cursor.hidden);
    EXPECT_FALSE(app->isWaveformLevelTimerRunning());
    EXPECT_EQ(notifications.posted.size(), 1); // within 4 s of the first

    // Signed in, the same tap opens the pill.
    app->hotkeyGate().isSignedIn = [] { return true; };
    play(keys, QStringLiteral("3000:+fn 3100:-fn"));
    EXPECT_TRUE(app->pill()->isVisible());
}

TEST_F(HotkeyWiring, AHoldDictatesWithTheListeningDisplay)
{
    FakeKeyEventSource keys;
    auto app = launch(&keys);
    CompanionManager &companion = app->pindleCompanion();

    play(keys, QStringLiteral("0:+fn"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return app->isWaveformLevelTimerRunning(); }));
    EXPECT_TRUE(cursor.hidden);
    EXPECT_EQ(companion.voiceState(), CompanionVoiceState::Listening);

    play(keys, QStringLiteral("2000:-fn"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return companion.voiceState() == CompanionVoiceState::Idle; }));
    EXPECT_FALSE(app->isWaveformLevelTimerRunning());
    EXPECT_FALSE(cursor.hidden);
    EXPECT_EQ(companion.currentAudioPowerLevel(), 0.0);
}

TEST_F(HotkeyWiring, LevelSmoothingRisesFastAndFallsSlowly)
{
    EXPECT_DOUBLE_EQ(AppDelegate::smoothAudioLevel(0.0, 0.0), 0.45);     // 0 dB is full level
    EXPECT_DOUBLE_EQ(AppDelegate::smoothAudioLevel(0.5, -60.0), 0.45);   // below -50 dB is 0
    EXPECT_DOUBLE_EQ(AppDelegate::smoothAudioLevel(0.5, std::nullopt), 0.45);
    EXPECT_DOUBLE_EQ(AppDelegate::smoothAudioLevel(0.0, -25.0), 0.225);
}

TEST_F(HotkeyWiring, RealKeysReachTheReinstalledDetectorAndTheHotKey)
{
    XInputKeyEventSource keys;
    X11HotkeyGrabber hotkeys;
    ASSERT_TRUE(keys.isConnected());
    auto app = launch(&keys, &hotkeys);
    PillWindowController *pill = app->pill();
    ASSERT_FALSE(pill->isVisible());

    // xdotool presses the left modifier along with a right one, so the new key is left Control.
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setValue(BindingStore::chordKey(ParluneAction::Chat), QVariantList{"leftControl"});
    defaults.setValue(BindingStore::chordKey(ParluneAction::AiResponse), QVariantList{"rightCommand"});
    NotificationCenter::defaultCenter().post(BindingStore::didChange);
    ASSERT_EQ(app->fnDetector().watchedKey(), ActivationKey::LeftControl);

    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "Control_L"}), 0);
    ASSERT_TRUE(EventLoop::runUntil([&] { return pill->isVisible(); }));

    // The old key no longer does anything.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "Menu"}), 0);
    EventLoop::runFor(500);
    EXPECT_TRUE(pill->isVisible());

    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "super+shift+space"}), 0);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !pill->isVisible(); }));
    EventLoop::runFor(400);
    EXPECT_FALSE(pill->isVisible()); // toggled once, not twice
    app->applicationWillTerminate();
}

} // namespace
