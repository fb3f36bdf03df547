// The first-run flow's model: the completion flags decide the permission poll, the steps and
// features move one at a time, and the demo answer is typed one character per tick.
#include "onboarding/OnboardingState.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/DesktopTerms.h"
#include "platform/UserDefaults.h"

#include "support/FakeAccessibilityTrust.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/ManualScheduler.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/MissingSpeechModel.h"
#include "voice/whisper/ModelHubDownloader.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Step = OnboardingState::Step;

namespace {

// Gives each test fresh fakes, a clock moved by hand and cleared completion flags. The test sets
// the flags and grants it starts from, calls make(), then changes the fakes or advances the
// scheduler and reads the state. The state is a local of the test, so it is destroyed before the
// fakes and the scheduler it was made with.
class OnboardingStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The defaults outlive a single test, and a completed flag left behind would keep the next
        // state from polling.
        UserDefaults::standard().remove(OnboardingState::completedKey);
        UserDefaults::standard().remove(OnboardingState::legacyCompletedKey);
        speech->current = SpeechRecognizer::AuthorizationStatus::NotDetermined;
        // A plain pointer to the fixture's own member, while the other two sources share ownership
        // with the fixture.
        sources.accessibility = &accessibility;
        sources.microphone = microphone;
        sources.speech = speech;
    }
    void TearDown() override
    {
        // FinishingRecordsCompletionAndEndsThePoll and the flag cases write these keys, so they
        // are cleared for whatever runs next in the process.
        UserDefaults::standard().remove(OnboardingState::completedKey);
        UserDefaults::standard().remove(OnboardingState::legacyCompletedKey);
    }

    // Called by the tests rather than by SetUp, because the completion flags have to be stored
    // before the state exists.
    std::unique_ptr<OnboardingState> make() { return std::make_unique<OnboardingState>(sources, scheduler); }

    // Moves the state to `step` with the footer's primary button.
    static void goTo(OnboardingState &state, Step step)
    {
        // The target must be the current step or a later one, since the button leads forward. On
        // the keyboard step it walks the four features first, so Welcome to Done takes 3 + 4 = 7
        // presses.
        while (state.step() != step)
            state.primaryPressed();
    }

    FakeAccessibilityTrust accessibility;
    // Shared with the sources, so a status changed here after make() is what the next poll finds.
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::shared_ptr<FakeSpeechRecognizer::Service> speech = std::make_shared<FakeSpeechRecognizer::Service>();
    PermissionSources sources;
    // Time stands still between calls to advance(), which lets the tests check one millisecond
    // before and exactly at an interval.
    ManualScheduler scheduler;
};

// The stored flags and whether the state should poll with them. One true flag, the current or the
// older, is enough to stop the poll; a missing flag counts like a false one.
struct FlagsCase {
    const char *name;
    std::optional<bool> completed; // absent: key missing
    std::optional<bool> legacy;
    bool polls;
};

// Built on the fixture so that SetUp clears both flags before a case writes its own.
class CompletionFlags : public OnboardingStateTest, public testing::WithParamInterface<FlagsCase>
{
};

TEST_P(CompletionFlags, DecideWhetherThePermissionsArePolled)
{
    const FlagsCase &c = GetParam();
    // An absent value is not written at all, which leaves the key missing; storing false would
    // repeat the BothFalse case.
    if (c.completed)
        UserDefaults::standard().setValue(OnboardingState::completedKey, *c.completed);
    if (c.legacy)
        UserDefaults::standard().setValue(OnboardingState::legacyCompletedKey, *c.legacy);
    auto state = make();
    EXPECT_EQ(state->step(), Step::Welcome);
    EXPECT_FALSE(state->accessibilityGranted());

    // A grant made elsewhere shows up within one interval, only while polling.
    accessibility.trusted = true;
    microphone->status = MicrophoneAccess::Status::Authorized;
    speech->current = SpeechRecognizer::AuthorizationStatus::Authorized;
    // One millisecond short of the interval even a polling state must still show the old answer;
    // the next millisecond completes it.
    scheduler.advance(OnboardingState::pollIntervalMs - 1);
    EXPECT_FALSE(state->accessibilityGranted());
    scheduler.advance(1);
    // Where polling is off, the same grants stay unseen, so all three follow the one expectation.
    EXPECT_EQ(state->accessibilityGranted(), c.polls);
    EXPECT_EQ(state->microphoneGranted(), c.polls);
    EXPECT_EQ(state->speechGranted(), c.polls);
    EXPECT_EQ(state->isPolling(), c.polls);
}

// The last argument names each case after its own field, so a failure reads FirstLaunch rather
// than a number. GoogleTest needs these names unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionFlags,
    testing::Values(FlagsCase{"FirstLaunch", std::nullopt, std::nullopt, true},
                    FlagsCase{"BothFalse", false, false, true},
                    FlagsCase{"OnlyTheOlderFlag", std::nullopt, true, false},
                    FlagsCase{"Completed", true, std::nullopt, false}),
    [](const testing::TestParamInfo<FlagsCase> &info) { return info.param.name; });

// The keys step names the key the desktop actually bound, and a declined dialog, as they happen.
TEST_F(OnboardingStateTest, TheKeysStepSaysWhatTheDesktopDidWithTheKeys)
{
    // The status is shared by the whole process. The guard also runs when an assertion leaves
    // early, and being declared before the state it resets only after the state is gone.
    auto clear = qScopeGuard([] { DesktopShortcutStatus::shared().reset(); });
    auto state = make();
    QSignalSpy changed(state.get(), &OnboardingState::desktopBindingAdviceChanged);
    // The binding carries the gesture, the key asked for and the key the desktop gave: Menu was
    // asked for, F9 was bound, and the advice names both.
    DesktopShortcutStatus::shared().setBound({{KeyGesture::Dictation, QStringLiteral("Menu"), QStringLiteral("F9")}});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(state->desktopBindingAdvice().contains(QStringLiteral("dictation is on F9, not Menu")))
        << state->desktopBindingAdvice().toStdString();
    DesktopShortcutStatus::shared().setDeclined();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(state->desktopBindingAdvice().contains(QStringLiteral("You declined Parlune's keys")))
        << state->desktopBindingAdvice().toStdString();
}

// Where the desktop's shortcut service carries the keys, Right Alt (a modifier alone, which it does
// not take) opens nothing from another program: the notch feature and the done step say how the
// dashboard opens there instead, and say Right Alt again once the desktop binds a key for it.
TEST_F(OnboardingStateTest, WhereTheDesktopBindsNoDashboardKeyTheRestAtTheTopIsNamed)
{
    auto clear = qScopeGuard([] { DesktopShortcutStatus::shared().reset(); });
    auto state = make();
    goTo(*state, Step::Keyboard);
    // Two moves lead from the first feature to the third, the dashboard's; the title's accent
    // below confirms it before the cases run.
    state->advanceFeatureOrStep();
    state->advanceFeatureOrStep();
    ASSERT_EQ(state->featureTitleAccent(), QStringLiteral("for the dashboard."));
    QSignalSpy changed(state.get(), &OnboardingState::featureTextChanged);
    // The last field tells whether the texts should speak of resting the pointer instead of
    // pressing Right Alt.
    const struct {
        const char *name;
        QList<DesktopShortcutStatus::Binding> bindings;
        bool rest;
    } cases[] = {
        {"X11 or the desktop's own bindings", {}, false},
        {"bound, none for the dashboard", {{KeyGesture::Pill, QStringLiteral("LOGO+SHIFT+space"), QStringLiteral("Meta+Shift+Space")}}, true},
        {"a key bound for the dashboard", {{KeyGesture::Notch, QString(), QStringLiteral("Meta+D")}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list means no report from the desktop, which is the reset state. It is a
        // reported list without a Notch binding that turns the texts to resting the pointer.
        if (c.bindings.isEmpty())
            DesktopShortcutStatus::shared().reset();
        else
            DesktopShortcutStatus::shared().setBound(c.bindings);
        EXPECT_EQ(state->featureTitleLead(), c.rest ? QStringLiteral("Rest at the top ") : QStringLiteral("Press Right Alt "));
        EXPECT_EQ(state->featureDescription().startsWith(QStringLiteral("Rest the pointer at the top centre")), c.rest)
            << state->featureDescription().toStdString();
        EXPECT_EQ(state->dashboardHint().contains(QStringLiteral("Right Alt")), !c.rest) << state->dashboardHint().toStdString();
        // The Mac's Option sign must not appear in the hint, whichever way the dashboard opens.
        EXPECT_FALSE(state->dashboardHint().contains(QStringLiteral("⌥")));
    }
    // The first case leaves the text as it was, the second turns it to resting and the third turns
    // it back, hence at least two signals; more are allowed.
    EXPECT_GE(changed.count(), 2);
}

// The session kind is passed in, so both lines are checked whatever window system the test runs
// on.
TEST(OnboardingVersionLine, NamesTheSessionsWindowSystem)
{
    EXPECT_EQ(OnboardingState::versionLineFor(DesktopSession::Kind::X11), QStringLiteral("v0.1.0  ·  Linux (X11)"));
    EXPECT_EQ(OnboardingState::versionLineFor(DesktopSession::Kind::Wayland), QStringLiteral("v0.1.0  ·  Linux (Wayland)"));
}

TEST_F(OnboardingStateTest, StepsMoveOneAtATimeAndStopAtBothEnds)
{
    auto state = make();
    // Back on the first step changes nothing.
    state->back();
    EXPECT_EQ(state->step(), Step::Welcome);
    // Raw values run from 0 for Welcome to 4 for Done. advance() moves by whole steps, so the
    // keyboard step's features are passed over here.
    for (int raw = 1; raw <= 4; ++raw) {
        state->advance();
        EXPECT_EQ(int(state->step()), raw);
    }
    state->advance();
    EXPECT_EQ(state->step(), Step::Done);
    state->back();
    EXPECT_EQ(state->step(), Step::Keyboard);
    // 5 is one past the last step and -1 one before the first feature: out-of-range numbers give
    // no value rather than an invalid enumerator.
    EXPECT_EQ(OnboardingState::stepFromRaw(5), std::nullopt);
    EXPECT_EQ(OnboardingState::featureFromRaw(-1), std::nullopt);
}

TEST_F(OnboardingStateTest, FeaturesMoveWithinTheKeyboardStepAndClearTheAnswer)
{
    auto state = make();
    goTo(*state, Step::Keyboard);
    EXPECT_EQ(state->featureCounter(), QStringLiteral("FEATURE 1 OF 4"));
    // Back on the first feature leaves the step.
    state->backPressed();
    EXPECT_EQ(state->step(), Step::Voice);
    // From Voice the primary button returns to the keyboard step, where the loop below expects the
    // first feature again.
    state->primaryPressed();

    // Chat and dictation share the fn key; their titles, Press and Hold, tell them apart.
    const QStringList expectedKeys{QStringLiteral("fn"), QStringLiteral("fn"), QStringLiteral("ropt"), QStringLiteral("lctrl")};
    // Each title names its key as this desktop's keyboard labels it.
    const QString fn = DesktopTerms::fnKeyName();
    const QStringList expectedTitles{QStringLiteral("Press %1 to chat.").arg(fn), QStringLiteral("Hold %1 to talk.").arg(fn),
                                     QStringLiteral("Press Right Alt for the dashboard."), QStringLiteral("Press Ctrl to auto-answer.")};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(state->featureIndex(), index);
        EXPECT_EQ(state->highlightedKeyIdList(), QStringList{expectedKeys[index]});
        // The title is kept in two parts, the lead with its trailing space: "Press Right Alt " and
        // "for the dashboard." join to the full sentence.
        EXPECT_EQ(state->featureTitleLead() + state->featureTitleAccent(), expectedTitles[index]);
        // Only the activation key can be picked again.
        EXPECT_EQ(state->featureBindingCaption().contains(QLatin1String("SETTINGS")), index != 2) << state->featureBindingCaption().toStdString();
        EXPECT_EQ(state->primaryLabel(), index < 3 ? QStringLiteral("Next") : QStringLiteral("Continue"));
        // Text is put in on every round, so the last one leaves some on feature 3 for the checks
        // after the loop.
        state->setInstantAnswerText(QStringLiteral("partial"));
        if (index < 3)
            state->advanceFeatureOrStep();
    }
    // Leaving the last feature keeps its index.
    state->advanceFeatureOrStep();
    EXPECT_EQ(state->step(), Step::Done);
    EXPECT_EQ(state->featureIndex(), 3);
    EXPECT_EQ(state->instantAnswerText(), QStringLiteral("partial"));

    // back() re-enters the keyboard step at the feature it was left on, index 3. The next call
    // then moves to index 2, and that move between features empties the answer.
    state->back();
    state->goBackFeatureOrStep();
    EXPECT_EQ(state->featureIndex(), 2);
    EXPECT_EQ(state->instantAnswerText(), QString());
}

// A step, the grants held on reaching it, and the footer expected there: the primary button's
// label, whether Back shows, and the counter.
struct LabelCase {
    const char *name;
    Step step;
    bool accessibility, microphone, speech;
    const char *label;
    bool back;
    const char *counter;
};

// Uses the fixture's fakes, which each case sets before its state is made.
class PrimaryLabel : public OnboardingStateTest, public testing::WithParamInterface<LabelCase>
{
};

TEST_P(PrimaryLabel, FollowsTheStepAndItsPermissions)
{
    const LabelCase &c = GetParam();
    accessibility.trusted = c.accessibility;
    // A missing microphone grant is given as Denied and a missing speech grant as NotDetermined,
    // so both kinds of "no" lead to the same label.
    microphone->status = c.microphone ? MicrophoneAccess::Status::Authorized : MicrophoneAccess::Status::Denied;
    speech->current = c.speech ? SpeechRecognizer::AuthorizationStatus::Authorized
                               : SpeechRecognizer::AuthorizationStatus::NotDetermined;
    auto state = make();
    goTo(*state, c.step);
    // The scheduler has not been advanced, so the label has to be right without waiting for a
    // poll.
    EXPECT_EQ(state->primaryLabel(), QString::fromUtf8(c.label));
    EXPECT_EQ(state->backVisible(), c.back);
    EXPECT_EQ(state->counterText(), QString::fromUtf8(c.counter));
}

// Each permission step looks at its own grants: Accessibility says "Skip for now" even with
// microphone and speech granted, and Voice needs both of its two, whatever accessibility says. The
// counter is the raw step plus one, so Voice, raw 2, shows "03 / 05".
INSTANTIATE_TEST_SUITE_P(
    Cases, PrimaryLabel,
    testing::Values(LabelCase{"Welcome", Step::Welcome, false, false, false, "Get started", false, "01 / 05"},
                    LabelCase{"AccessibilityMissing", Step::Accessibility, false, true, true, "Skip for now", true, "02 / 05"},
                    LabelCase{"AccessibilityGranted", Step::Accessibility, true, false, false, "Continue", true, "02 / 05"},
                    LabelCase{"OnlyMicrophone", Step::Voice, false, true, false, "Skip for now", true, "03 / 05"},
                    LabelCase{"VoiceGranted", Step::Voice, false, true, true, "Continue", true, "03 / 05"},
                    LabelCase{"Done", Step::Done, false, false, false, "Open Parlune", true, "05 / 05"}),
    [](const testing::TestParamInfo<LabelCase> &info) { return info.param.name; });

// The keyboard has no fn key: the chat and dictation features name the key that stands in for
// it, and only that key.
TEST_F(OnboardingStateTest, TheKeyFeaturesNameThisKeyboardsFnKey)
{
    for (const char *keysym : {"", "F13"}) {
        // Set before the state is made, with a new state each round, so that its texts are read
        // under this round's key. With F13 the chat feature begins "Press F13 anywhere".
        qputenv("PARLUNE_FN_KEYSYM", keysym);
        const QString key = *keysym ? QString::fromLatin1(keysym) : QStringLiteral("Menu");
        auto state = make();
        goTo(*state, Step::Keyboard);
        EXPECT_TRUE(state->featureDescription().startsWith(QStringLiteral("Press ") + key + QStringLiteral(" anywhere")))
            << state->featureDescription().toStdString();
        state->advanceFeatureOrStep();
        EXPECT_TRUE(state->featureDescription().startsWith(QStringLiteral("Hold ") + key + QStringLiteral(" and start talking")))
            << state->featureDescription().toStdString();
    }
    // The environment belongs to the whole process, so later tests would otherwise find F13 in
    // place of the usual key. The checks in the loop do not return early, so this line is reached
    // even after a failed one.
    qunsetenv("PARLUNE_FN_KEYSYM");
}

TEST_F(OnboardingStateTest, FinishingRecordsCompletionAndEndsThePoll)
{
    auto state = make();
    bool finished = false;
    QObject::connect(state.get(), &OnboardingState::finishRequested, [&] { finished = true; });
    goTo(*state, Step::Done); // both permission steps skipped
    // Reaching the last step is not finishing; that takes one more press of the primary button
    // there.
    EXPECT_FALSE(finished);
    state->primaryPressed();
    EXPECT_TRUE(finished);
    EXPECT_EQ(UserDefaults::standard().boolean(OnboardingState::completedKey), true);
    EXPECT_FALSE(state->isPolling());
    accessibility.trusted = true;
    // One interval would be enough for a running poll to notice the grant; ten show that it has
    // ended.
    scheduler.advance(10 * OnboardingState::pollIntervalMs);
    EXPECT_FALSE(state->accessibilityGranted());
}

TEST_F(OnboardingStateTest, TheDemoAnswerIsTypedOneCharacterPerTick)
{
    auto state = make();
    // The tick counts below rest on this length: 1 character at once, then 10 and 66 by ticks,
    // make 77. Another answer text needs other counts.
    ASSERT_EQ(OnboardingState::demoAnswer.size(), 77);
    bool played = false;
    QObject::connect(state.get(), &OnboardingState::instantAnswerPlayed, [&] { played = true; });
    state->setInstantAnswerText(QStringLiteral("left over"));
    state->playInstantAnswer();
    // The first character comes with the call itself, before any tick, and replaces what was in
    // the box.
    EXPECT_EQ(state->instantAnswerText(), QStringLiteral("I"));
    scheduler.advance(OnboardingState::typingStepMs * 10);
    // The first character and ten ticks make 11.
    EXPECT_EQ(state->instantAnswerText(), OnboardingState::demoAnswer.left(11));
    scheduler.advance(OnboardingState::typingStepMs * 66);
    EXPECT_EQ(state->instantAnswerText(), OnboardingState::demoAnswer);
    EXPECT_FALSE(played); // the last character's pause is still running
    // Playing ends one tick after the last character, so a full run takes 77 ticks: 76 for the
    // remaining characters and one for the pause.
    scheduler.advance(OnboardingState::typingStepMs);
    EXPECT_TRUE(played);

    // A stopped run types nothing more.
    state->playInstantAnswer();
    // One character at once and three by ticks make the 4 expected below. The hundred ticks after
    // the stop would have been enough to type all the rest.
    scheduler.advance(OnboardingState::typingStepMs * 3);
    state->stopInstantAnswer();
    scheduler.advance(OnboardingState::typingStepMs * 100);
    EXPECT_EQ(state->instantAnswerText(), OnboardingState::demoAnswer.left(4));
}

} // namespace

// The download the launch started fails while the first run is open: the voice step stops
// saying it has started and says that it failed, why, and what to do.
TEST_F(OnboardingStateTest, TheVoiceStepSaysWhenTheModelDownloadFailed)
{
    // Set up before the state, whose first note has to speak of a model still being downloaded.
    MissingSpeechModel missing(QStringLiteral("someone/whisper-missing"));

    auto state = make();
    EXPECT_TRUE(state->speechModelNote().contains(QStringLiteral("started in the background"))) << state->speechModelNote().toStdString();
    QSignalSpy changed(state.get(), &OnboardingState::speechModelNoteChanged);

    EXPECT_TRUE(missing.failDownload(QStringLiteral("someone/whisper-missing")));
    // The signal is counted after one poll interval, and the whole change from started to failed
    // must come as a single signal.
    scheduler.advance(OnboardingState::pollIntervalMs);

    EXPECT_EQ(changed.size(), 1);
    const QString note = state->speechModelNote();
    EXPECT_FALSE(note.contains(QStringLiteral("started"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("failed: "))) << note.toStdString();
    // The reason, in words; the file and the network's own words are for the log.
    EXPECT_TRUE(note.contains(QStringLiteral("the download server refused the download"))) << note.toStdString();
    // The note gives the reason in plain words, without the name of the file that was asked for.
    EXPECT_FALSE(note.contains(QStringLiteral("config.json"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("check the internet connection"))) << note.toStdString();
}
