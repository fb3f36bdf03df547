// What the companion panel shows for each step of the setup, and what its buttons do.
#include "companion/CompanionManager.h"
#include "companion/DS.h"
#include "companion/panel/CompanionPanelModel.h"
#include "companion/panel/WindowPositionManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeCompanionOverlay.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakePointerSource.h"
#include "support/FakeProgramDir.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeTranscriptionProvider.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Drives the panel's model directly, without a window, against a real companion whose platform
// services are fakes. The fixture hands the same fakes to the companion and to the model, so a
// change a test makes reaches both. Tests put the companion into a state, then read the model's
// answers, or call its actions and look at what the fakes, the stored defaults or the notification
// centre recorded. The defaults, the installed URL opener and the once-per-launch prompt flags
// belong to the whole process, so SetUp resets them before it builds the two objects.
struct RecordingOpener final : UrlOpener {
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    bool revealInFileManager(const QUrl &url) override { return openUrl(url); }
};

// Members are destroyed in reverse order: the model first, then the companion, then the fakes that
// both were given by raw pointer. Keep new fakes above the companion so that they outlive it.
struct Panel : testing::Test {
    FakeAccessibilityTrust trust;
    FakeScreenGrabber grabber;
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    // Shared with the overlay, which the factory in SetUp makes later, so a test can read the
    // calls without holding the overlay itself.
    std::shared_ptr<QStringList> overlayCalls = std::make_shared<QStringList>();
    RecordingOpener opener;
    std::unique_ptr<CompanionManager> companion;
    std::unique_ptr<CompanionPanelModel> model;

    void SetUp() override
    {
        for (const QString &key : {CompanionManager::completedOnboardingKey, CompanionManager::submittedEmailKey,
                                   CompanionManager::selectedModelKey, CompanionManager::confirmedScreenRecordingKey})
            UserDefaults::standard().remove(key);
        UrlOpener::install(&opener);
        // The whole test binary counts as one launch. Without this reset, a test that runs after
        // another one's prompt would find its first press treated as the second.
        WindowPositionManager::hasAttemptedAccessibilitySystemPromptDuringCurrentLaunch = false;
        WindowPositionManager::hasAttemptedScreenRecordingSystemPromptDuringCurrentLaunch = false;
        CompanionServices services;
        services.accessibility = &trust;
        services.microphone = microphone;
        services.screenGrabber = &grabber;
        services.makeProvider = [] { return std::make_unique<FakeTranscriptionProvider>(); };
        services.makeOverlay = [this] { return std::make_unique<FakeCompanionOverlay>(overlayCalls); };
        // A loopback address, so a submitted email stays on this machine.
        services.signupFormURL = QUrl(QStringLiteral("http://127.0.0.1:9/form"));
        services.resourcesDir = QStringLiteral("/nonexistent");
        companion = std::make_unique<CompanionManager>(std::move(services));
        model = std::make_unique<CompanionPanelModel>(
            companion.get(), CompanionPanelModel::Platform{&trust, microphone, &grabber, nullptr});
    }
    // The opener is a member of the fixture, so the process-wide pointer to it has to go before
    // the fixture does.
    void TearDown() override { UrlOpener::install(nullptr); }

    // Moves the companion to one step of the setup. Only the accessibility permission follows
    // granted; the other three are always on, so a single missing permission stands for the whole
    // permissions step. The email goes one way: true submits it once, while false cannot take back
    // an earlier submission.
    void setState(bool onboarded, bool granted, bool email)
    {
        UserDefaults::standard().setValue(CompanionManager::completedOnboardingKey, onboarded);
        if (email != companion->hasSubmittedEmail() && email)
            companion->submitEmail(QStringLiteral("me@example.com"));
        companion->setHasAccessibilityPermission(granted);
        companion->setHasScreenRecordingPermission(true);
        companion->setHasMicrophonePermission(true);
        companion->setHasScreenContentPermission(true);
    }
};

TEST_F(Panel, EachSetupStepHasItsCopyAndMiddle)
{
    // The rows share one companion, so their order matters: those without an email must come
    // before the first one that submits it. The fourth row is a user who finished onboarding and
    // then lost a permission, which brings the permissions back but keeps the replay.
    const struct {
        bool onboarded, granted, email;
        int copy;
        bool permissions, emailCapture, start, picker, replay;
    } rows[] = {
        {false, false, false, 5, true, false, false, false, false},
        {false, true, false, 2, false, true, false, false, false},
        {false, true, true, 3, false, false, true, false, false},
        {true, false, true, 4, true, false, false, false, true},
        {true, true, true, 1, false, false, false, true, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.onboarded << r.granted << r.email);
        setState(r.onboarded, r.granted, r.email);
        EXPECT_EQ(model->copyVariant(), r.copy);
        EXPECT_EQ(model->showsPermissions(), r.permissions);
        EXPECT_EQ(model->showsEmailCapture(), r.emailCapture);
        EXPECT_EQ(model->showsStartButton(), r.start);
        EXPECT_EQ(model->showsModelPicker(), r.picker);
        EXPECT_EQ(model->showsReplay(), r.replay);
        // Variant 1 is the finished setup, where the text depends on the overlay and the voice;
        // the next test covers it.
        if (r.copy != 1) {
            EXPECT_EQ(model->statusText(), QStringLiteral("Setup"));
        }
    }
}

TEST_F(Panel, StatusAndDotFollowTheOverlayAndTheVoice)
{
    setState(true, true, true);
    EXPECT_EQ(model->statusText(), QStringLiteral("Ready"));
    EXPECT_EQ(model->statusDotColor(), DS::Colors::textTertiary());
    companion->setOverlayVisible(true);
    EXPECT_EQ(model->statusText(), QStringLiteral("Active"));
    EXPECT_EQ(model->statusDotColor(), DS::Colors::success());
    const struct {
        CompanionVoiceState state;
        const char *text;
    } voices[] = {{CompanionVoiceState::Listening, "Listening"},
                  {CompanionVoiceState::Processing, "Processing"},
                  {CompanionVoiceState::Responding, "Responding"}};
    // The overlay is still visible from above, so these texts and the blue dot also show that a
    // busy voice state takes precedence over "Active".
    for (const auto &v : voices) {
        companion->setVoiceState(v.state);
        EXPECT_EQ(model->statusText(), QString::fromLatin1(v.text));
        EXPECT_EQ(model->statusDotColor(), DS::Colors::blue400());
    }
    // Before onboarding the text says Setup while the dot still follows the overlay.
    UserDefaults::standard().setValue(CompanionManager::completedOnboardingKey, false);
    // Idle takes the voice out of the picture, which leaves the dot to the overlay that is still
    // visible.
    companion->setVoiceState(CompanionVoiceState::Idle);
    EXPECT_EQ(model->statusText(), QStringLiteral("Setup"));
    EXPECT_EQ(model->statusDotColor(), DS::Colors::success());
}

TEST_F(Panel, TheEmailNeedsMoreThanWhiteSpaceAndGoesOutAsTyped)
{
    setState(false, true, false);
    model->setEmailInput(QStringLiteral(" \n "));
    EXPECT_FALSE(model->canSubmitEmail());
    // Called although canSubmitEmail is false: the model itself must refuse blank input, not just
    // the button.
    model->submitEmail();
    EXPECT_FALSE(companion->hasSubmittedEmail());
    model->setEmailInput(QStringLiteral("  me@example.com "));
    EXPECT_TRUE(model->canSubmitEmail());
    model->submitEmail();
    // No event loop runs in between, so the flag has to be set by the time submitEmail returns,
    // without waiting for the form's answer.
    EXPECT_TRUE(companion->hasSubmittedEmail());
    EXPECT_TRUE(model->showsStartButton());
}

TEST_F(Panel, ModelOptionsSelectByIdentifier)
{
    setState(true, true, true);
    // Made after setState, so signals from the setup do not count as the choice's own.
    QSignalSpy changed(model.get(), &CompanionPanelModel::changed);
    model->chooseModel(CompanionPanelModel::opus);
    EXPECT_EQ(model->selectedModel(), QStringLiteral("claude-opus-4-6"));
    EXPECT_FALSE(changed.isEmpty());
}

TEST_F(Panel, StartCompletesOnboardingWhileTheReplayDoesNot)
{
    setState(false, true, true);
    // The replay has to come first: once startCompanion has set the key, nothing would show that
    // the replay leaves it alone.
    model->watchOnboardingAgain();
    EXPECT_FALSE(UserDefaults::standard().boolValue(CompanionManager::completedOnboardingKey));
    // The replay counts as a first appearance again.
    EXPECT_EQ(overlayCalls->last(), QStringLiteral("show %1").arg(QGuiApplication::screens().size()));
    EXPECT_TRUE(companion->isOverlayVisible());
    model->startCompanion();
    EXPECT_TRUE(UserDefaults::standard().boolValue(CompanionManager::completedOnboardingKey));
}

// Each grant button asks the system once per run, then opens the desktop's matching settings
// panel; where the desktop has none, the buttons that would only open it are not offered.
TEST_F(Panel, GrantButtonsPromptOncePerRunThenOpenTheSettings)
{
    FakeProgramDir programs;
    programs.add(QStringLiteral("gnome-control-center"),
                 QStringLiteral("printf '%s\\036' \"$@\" >> '%1'; printf '\\035' >> '%1'").arg(programs.file(QStringLiteral("log"))).toUtf8());
    PathOverride path(programs.path(), true);
    const auto opened = [&] { return programs.calls(QStringLiteral("log")); };
    // The program runs as a process of its own, so its log entry arrives some time after the
    // button call returns.
    const auto openedSoon = [&](qsizetype count) { return EventLoop::runUntil([&] { return opened().size() >= count; }); };
    EXPECT_TRUE(model->offersFindApp());
    EXPECT_TRUE(model->offersMicrophoneGrant());
    EXPECT_FALSE(model->offersScreenRecordingGrant());

    model->grantAccessibility();
    EXPECT_EQ(trust.requests, 1);
    // Set again so that the second press finds the permission missing, whatever the first request
    // did to the fake.
    trust.trusted = false;
    model->grantAccessibility();
    ASSERT_TRUE(openedSoon(1));
    EXPECT_EQ(opened(), (QList<QStringList>{{QStringLiteral("universal-access")}}));

    // After a denial the button goes straight to the settings, hence no request is counted below.
    microphone->status = MicrophoneAccess::Status::Denied;
    model->grantMicrophone();
    ASSERT_TRUE(openedSoon(2));
    EXPECT_EQ(opened().last(), QStringList{QStringLiteral("sound")});
    EXPECT_EQ(microphone->requests, 0);

    model->grantScreenRecording();
    EXPECT_TRUE(UserDefaults::standard().boolValue(CompanionManager::confirmedScreenRecordingKey));

    model->findApp();
    // The third call is expected to be this one, after accessibility and microphone; the screen
    // recording grant in between is expected to add none.
    ASSERT_TRUE(openedSoon(3));
    EXPECT_EQ(opened().last(), QStringList{QStringLiteral("universal-access")});
    // A single entry also shows that the grants before it did not go through the URL opener.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_TRUE(opener.opened.first().isLocalFile());

    // No settings application: nothing to open, so no button pretends to.
    PathOverride nothing(programs.file(QStringLiteral("empty")), true);
    EXPECT_FALSE(model->offersFindApp());
    // The microphone is still denied from above, so its button could only have opened the
    // settings.
    EXPECT_FALSE(model->offersMicrophoneGrant());
    microphone->status = MicrophoneAccess::Status::NotDetermined;
    EXPECT_TRUE(model->offersMicrophoneGrant()); // the system's own prompt is still there to ask
}

TEST_F(Panel, TheCloseButtonDismissesThePanel)
{
    int dismissals = 0;
    QObject context;
    NotificationCenter::defaultCenter().observe(CompanionManager::dismissPanelNotification, &context,
                                                [&](const QVariantMap &) { ++dismissals; });
    // The model only has to post the notification, once and before close returns; hiding the
    // window is up to MenuBarPanelManager, which listens for the same one.
    model->close();
    EXPECT_EQ(dismissals, 1);
}

TEST_F(Panel, TheScreenRecordingSubtitleFollowsTheGrant)
{
    companion->setHasScreenRecordingPermission(false);
    EXPECT_EQ(model->screenRecordingSubtitle(), QStringLiteral("Quit and reopen after granting"));
    companion->setHasScreenRecordingPermission(true);
    EXPECT_EQ(model->screenRecordingSubtitle(), QStringLiteral("Only takes a screenshot when you use the hotkey"));
}

} // namespace

// The pointer source is handed over when a model is built, so each pass makes its own model
// instead of using the fixture's. The source is declared first and so outlives that model.
TEST_F(Panel, SaysWhenTheDesktopKeepsThePointerFromTheArrow)
{
    for (const bool whole : {true, false}) {
        FakePointerSource pointer;
        pointer.wholeDesktop = whole;
        CompanionPanelModel panel(companion.get(), CompanionPanelModel::Platform{&trust, microphone, &grabber, nullptr, &pointer});
        if (whole) {
            // Qt compares null and empty strings as equal, so either passes as no note.
            EXPECT_EQ(panel.pointerNote(), QString());
        } else {
            EXPECT_TRUE(panel.pointerNote().contains(QStringLiteral("needs an X11 session, or a desktop that shares the pointer")))
                << panel.pointerNote().toStdString();
        }
    }
}
