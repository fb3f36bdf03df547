// The companion's push-to-talk dictation with a scripted provider and microphone: the session
// from start to the delivered draft, permissions, failures and the microphone level.
#include "companion/voice/RerozDictationManager.h"
#include "companion/voice/RerozTranscriptionProviderFactory.h"
#include "support/EventLoop.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/FakeTranscriptionProvider.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Source = RerozDictationStartSource;

// Every collaborator of the manager is a fake that the test keeps a handle to: the provider
// scripts transcripts and errors, the audio state feeds samples, and the microphone settles
// permission. A test starts a session through start(), drives it through those handles, and then
// reads the texts that arrived in updates and submits.
struct Dictation : testing::Test {
    // SetUp hands ownership to the manager's dependencies. This raw pointer only stays usable as
    // long as the manager keeps the provider, so it must not be deleted here.
    FakeTranscriptionProvider *provider = new FakeTranscriptionProvider;
    // Shared between the test and the inputs made by the factory, so a test can feed samples and
    // see whether the engine runs without holding the input itself.
    std::shared_ptr<FakeDictationAudioInput::State> audio = std::make_shared<FakeDictationAudioInput::State>();
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::unique_ptr<RerozDictationManager> manager;
    // A session started with an empty draft delivers its text to submits, and one started with a
    // draft delivers the combined text to updates. Checking both lists shows that the other route
    // stayed silent.
    QStringList updates;
    QStringList submits;

    void SetUp() override
    {
        // Permission is granted by default so that start() goes straight to recording. Tests about
        // permission change this status before they start.
        microphone->status = MicrophoneAccess::Status::Authorized;
        RerozDictationManager::Dependencies deps;
        deps.provider.reset(provider);
        deps.makeAudioInput = FakeDictationAudioInput::factory(audio);
        deps.microphone = microphone;
        manager = std::make_unique<RerozDictationManager>(std::move(deps));
    }

    QCoro::Task<void> start(QString draft = {}, CancellationToken cancel = {})
    {
        return manager->startPushToTalkFromKeyboardShortcut(
            std::move(draft), [this](const QString &t) { updates << t; }, [this](const QString &t) { submits << t; },
            std::move(cancel));
    }
    // Starts in the background and sets `*done` when the start attempt has ended.
    static QCoro::Task<void> startInBackground(Dictation *self, CancellationToken cancel, bool *done)
    {
        // The arguments are parameters and not lambda captures, because a coroutine keeps its
        // parameters in its own frame while it is suspended. The flag behind done belongs to the
        // test, which therefore waits for it before returning.
        QCoro::Task<void> starting = self->start({}, std::move(cancel));
        co_await std::move(starting);
        *done = true;
    }
    // Both questions are needed: a shortcut session still counts as active while it waits for its
    // final transcript after the recording has ended.
    bool idle() const { return !manager->isDictationInProgress() && !manager->isKeyboardShortcutSessionActiveOrFinalizing(); }
};

TEST_F(Dictation, AHeldShortcutStreamsAudioAndSubmitsTheFinalTranscript)
{
    LogCapture log;
    // The await ends when the start attempt has ended, not the session, so recording is under way
    // on the next line.
    EventLoop::await(start());
    EXPECT_TRUE(manager->isRecordingFromKeyboardShortcut());
    EXPECT_TRUE(manager->isKeyboardShortcutSessionActiveOrFinalizing());
    EXPECT_FALSE(manager->isPreparingToRecord());
    ASSERT_TRUE(provider->last);
    // With contextualKeyterms left as it was, a session is opened with 11 terms. The keyterm test
    // further down adds to this number.
    EXPECT_EQ(provider->keytermsSeen.first().size(), 11);
    EXPECT_TRUE(FakeDictationAudioInput::feed(*audio, 0.05f));
    EXPECT_EQ(provider->last->bufferCount(), 1);

    provider->last->update(QStringLiteral("open the"));
    // The condition never holds, so this simply runs the loop up to the limit and gives the
    // partial transcript time to be handled before the stop.
    EventLoop::runUntil([] { return false; }, 20);
    manager->stopPushToTalk(Source::KeyboardShortcut);
    // Stopping ends the audio at once and asks the provider for its final text, but the session
    // stays in the finalizing state until an answer arrives.
    EXPECT_TRUE(manager->isFinalizingTranscript());
    EXPECT_FALSE(audio->running);
    EXPECT_TRUE(provider->last->finalRequested);
    provider->last->finalReady(QStringLiteral("  open the settings  "));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !submits.isEmpty(); }));
    EXPECT_EQ(submits, QStringList{QStringLiteral("open the settings")});
    // The partial "open the" is never passed on as a draft update; only the trimmed final text
    // leaves the manager.
    EXPECT_TRUE(updates.isEmpty());
    EXPECT_TRUE(idle());
    // The provider's session is cancelled after a successful delivery too, not only after a
    // failure.
    EXPECT_TRUE(provider->last->cancelled);
    for (const char *line : {"🎙️ RerozDictationManager: start requested (keyboardShortcut)",
                             "🎙️ RerozDictationManager: opening transcription provider Fake",
                             "🎙️ RerozDictationManager: provider ready, starting audio engine",
                             "🎙️ RerozDictationManager: recognition session started",
                             "🎙️ RerozDictationManager: stop requested (keyboardShortcut)"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
}

TEST_F(Dictation, WithoutAFinalTranscriptTheFallbackDeliversTheLatestPartial)
{
    EventLoop::await(start());
    provider->last->update(QStringLiteral("partial words"));
    manager->stopPushToTalk(Source::KeyboardShortcut);
    // No final transcript is scripted, so only the manager's own fallback can end this wait. The
    // default limit of runUntil has to outlast that fallback delay.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !submits.isEmpty(); }));
    EXPECT_EQ(submits, QStringList{QStringLiteral("partial words")});
}

TEST_F(Dictation, AnEmptyTranscriptDeliversNothing)
{
    // Spaces alone trim to nothing, which counts as no transcript: neither callback may run.
    provider->finalOnRequest = QStringLiteral("   ");
    EventLoop::await(start());
    manager->stopPushToTalk(Source::KeyboardShortcut);
    ASSERT_TRUE(EventLoop::runUntil([&] { return idle(); }));
    // The session being idle does not prove that nothing follows, so the loop runs on to let a
    // late fallback delivery show itself.
    EventLoop::runFor(300);
    EXPECT_TRUE(submits.isEmpty());
    EXPECT_TRUE(updates.isEmpty());
}

TEST_F(Dictation, WithADraftTheResultOnlyUpdatesIt)
{
    provider->finalOnRequest = QStringLiteral("world");
    EventLoop::await(start(QStringLiteral("Hello")));
    manager->stopPushToTalk(Source::KeyboardShortcut);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !updates.isEmpty(); }));
    // The draft and the transcript are joined with one space, and the result is left in the draft
    // instead of being submitted.
    EXPECT_EQ(updates, QStringList{QStringLiteral("Hello world")});
    EXPECT_TRUE(submits.isEmpty());
}

TEST_F(Dictation, DraftComposition)
{
    // The transcript is trimmed, and a space is put in only when the draft does not already end in
    // whitespace: "Hello" and "  world  " give "Hello world", while "Hello\n" keeps its line
    // break. A blank draft is dropped altogether, and a blank transcript leaves the draft
    // untouched, trailing spaces included.
    const struct {
        QString draft;
        QString transcript;
        QString expected;
    } cases[] = {
        {QStringLiteral("Hello"), QStringLiteral("  world  "), QStringLiteral("Hello world")},
        {QStringLiteral("Hello "), QStringLiteral("world"), QStringLiteral("Hello world")},
        {QStringLiteral("Hello\n"), QStringLiteral("world"), QStringLiteral("Hello\nworld")},
        {QStringLiteral("   "), QStringLiteral(" world "), QStringLiteral("world")},
        {QStringLiteral("Hello  "), QStringLiteral("  "), QStringLiteral("Hello  ")},
    };
    for (const auto &c : cases) {
        EventLoop::await(start(c.draft));
        provider->last->update(c.transcript);
        // The partial must have been handled before the list is cleared, so that the one update
        // checked below comes from the cancel.
        EventLoop::runFor(20);
        updates.clear();
        // Cancelling with true hands the composed draft to the update callback. It also ends the
        // session, without which the next row's start would be ignored.
        manager->cancelCurrentDictation(true);
        EXPECT_EQ(updates, QStringList{c.expected}) << c.draft.toStdString() << "|" << c.transcript.toStdString();
    }
}

TEST_F(Dictation, ASecondPressDuringASessionDoesNothing)
{
    EventLoop::await(start());
    EventLoop::await(start());
    // One entry is recorded for each provider session opened, so a count of 1 shows that the
    // second start opened none.
    EXPECT_EQ(provider->keytermsSeen.size(), 1);
    manager->stopPushToTalk(Source::KeyboardShortcut);
    // No final text has come yet, so the session is still finalizing, and that blocks a new start
    // just as recording does.
    EventLoop::await(start());
    EXPECT_EQ(provider->keytermsSeen.size(), 1);
}

TEST_F(Dictation, AStopFromAnotherSourceOnlyClearsPreparing)
{
    EventLoop::await(start());
    // The session belongs to the shortcut, so a stop that names the microphone button must leave
    // it recording.
    manager->stopPushToTalk(Source::MicrophoneButton);
    EXPECT_TRUE(manager->isRecordingFromKeyboardShortcut());
    EXPECT_FALSE(manager->isFinalizingTranscript());
}

TEST_F(Dictation, AReleaseBeforeThePermissionAnswerEndsTheStartQuietly)
{
    // An undecided status makes the start ask and then wait for the answer. That pause is what
    // lets the release arrive in the middle of the start.
    microphone->status = MicrophoneAccess::Status::NotDetermined;
    LogCapture log;
    bool done = false;
    auto running = startInBackground(this, {}, &done);
    // Stopping before the request has gone out would test an earlier point of the start, so the
    // test waits for it.
    ASSERT_TRUE(EventLoop::runUntil([&] { return microphone->requests == 1; }));
    EXPECT_TRUE(manager->isPreparingToRecord());
    manager->stopPushToTalk(Source::KeyboardShortcut);
    // Permission is granted in full here, which leaves the earlier release as the only reason for
    // the start to end.
    microphone->status = MicrophoneAccess::Status::Authorized;
    microphone->answer(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return done; }));
    EXPECT_TRUE(log.contains(QStringLiteral("🎙️ RerozDictationManager: start request superseded")));
    EXPECT_TRUE(idle());
    // The start gave up before it opened a provider session, so there is nothing to cancel or
    // finalize.
    EXPECT_FALSE(provider->last);
}

TEST_F(Dictation, ACancelledCallerEndsTheStartWithTheCancelledLine)
{
    microphone->status = MicrophoneAccess::Status::NotDetermined;
    LogCapture log;
    CancellationToken cancel;
    bool done = false;
    // The coroutine gets a copy of the token. Cancelling the test's own copy still reaches the
    // waiting start, because copies share one state.
    auto running = startInBackground(this, cancel, &done);
    ASSERT_TRUE(EventLoop::runUntil([&] { return microphone->requests == 1; }));
    // The caller is cancelled while the question is still open. Unlike a stop of the shortcut,
    // which logs a superseded start, this path has its own log line.
    cancel.cancel();
    microphone->answer(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return done; }));
    EXPECT_TRUE(log.contains(
        QStringLiteral("🎙️ RerozDictationManager: start cancelled (shortcut released during permission check)")));
    EXPECT_FALSE(manager->isPreparingToRecord());
}

TEST_F(Dictation, PermissionRefusals)
{
    microphone->status = MicrophoneAccess::Status::Denied;
    LogCapture log;
    EventLoop::await(start());
    EXPECT_EQ(manager->lastErrorMessage(), QStringLiteral("microphone permission is required for push to talk."));
    // The problem is kept as a value beside the message, so callers can tell the kinds of refusal
    // apart without reading the text.
    EXPECT_EQ(manager->currentPermissionProblem(), RerozDictationPermissionProblem::MicrophoneAccessDenied);
    EXPECT_TRUE(log.contains(QStringLiteral("🎙️ RerozDictationManager: permissions missing or denied")));
    EXPECT_TRUE(idle());

    // Within a second of the last request nothing is asked again and no message is set.
    EventLoop::await(start());
    // The second start clears the message of the first. The request count of 0 covers both starts:
    // a status that is already Denied is not put to the user again.
    EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
    EXPECT_EQ(microphone->requests, 0);
}

TEST(DictationSpeechPermission, TheOSRecogniserNeedsItsOwnPermission)
{
    auto *provider = new FakeTranscriptionProvider;
    // This flag on the provider is what brings the speech permission into the start. The fixture's
    // provider leaves it alone, so those tests only deal with the microphone.
    provider->needsSpeechPermission = true;
    auto speech = std::make_shared<FakeSpeechRecognizer::Service>();
    speech->current = SpeechRecognizer::AuthorizationStatus::Denied;
    RerozDictationManager::Dependencies deps;
    deps.provider.reset(provider);
    deps.speech = speech;
    deps.makeAudioInput = FakeDictationAudioInput::factory(std::make_shared<FakeDictationAudioInput::State>());
    RerozDictationManager manager(std::move(deps));
    // The callbacks can stay empty because the start ends at the permission check, before there is
    // any text to deliver.
    EventLoop::await(manager.startPushToTalkFromKeyboardShortcut({}, {}, {}));
    EXPECT_EQ(manager.lastErrorMessage(), QStringLiteral("speech recognition permission is required for push to talk."));
    EXPECT_EQ(manager.currentPermissionProblem(), RerozDictationPermissionProblem::SpeechRecognitionDenied);
}

TEST_F(Dictation, StartFailuresBecomeShortMessages)
{
    // A message from the provider is shown trimmed, the system's generic sentence is replaced by a
    // friendlier one, and a failure of the microphone keeps its own text.
    const struct {
        const char *name;
        std::optional<QString> providerError;
        bool audioFails;
        QString expected;
    } cases[] = {
        {"provider names the problem", QStringLiteral("  token refused  "), false, QStringLiteral("token refused")},
        {"generic description", QStringLiteral("The operation couldn’t be completed."), false,
         QStringLiteral("couldn't start voice input. try again.")},
        {"microphone cannot open", std::nullopt, true, QStringLiteral("no input device")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps its error from row to row. Since the provider is opened before the audio
        // engine, a leftover error would stop the third row before the microphone could fail.
        provider->startError.reset();
        if (c.providerError)
            provider->startError = RerozTranscriptionError(*c.providerError);
        audio->failStart = c.audioFails;
        LogCapture log;
        EventLoop::await(start());
        EXPECT_EQ(manager->lastErrorMessage(), c.expected);
        EXPECT_TRUE(idle());
        // Each row has its own capture, so exactly one failure line must come from this one
        // attempt.
        EXPECT_EQ(log.startingWith(QStringLiteral("❌ RerozDictationManager: failed to start recognition session (Fake): ")).size(), 1);
    }
}

TEST_F(Dictation, ErrorsWhileRecordingCancelWithoutDelivering)
{
    EventLoop::await(start());
    provider->last->update(QStringLiteral("half"));
    // The error carries no text of its own, so the manager has to supply a general message.
    provider->last->error(std::make_exception_ptr(RerozTranscriptionError(QString())));
    ASSERT_TRUE(EventLoop::runUntil([&] { return idle(); }));
    EXPECT_EQ(manager->lastErrorMessage(), QStringLiteral("couldn't transcribe that. try again."));
    // While recording is still on, an error throws away the partial "half". The next test shows
    // that the same kind of error is treated differently once finalizing has begun.
    EXPECT_TRUE(submits.isEmpty());
    EXPECT_TRUE(updates.isEmpty());
}

TEST_F(Dictation, AnErrorWhileFinalisingWithTextDeliversTheText)
{
    EventLoop::await(start());
    provider->last->update(QStringLiteral("keep this"));
    EventLoop::runFor(20);
    manager->stopPushToTalk(Source::KeyboardShortcut);
    // The shortcut is already released and text is at hand, so the error ends the wait for the
    // final transcript and the partial is delivered. No error message is left, because the user
    // got a result.
    provider->last->error(std::make_exception_ptr(RerozTranscriptionError(QStringLiteral("socket closed"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !submits.isEmpty(); }));
    EXPECT_EQ(submits, QStringList{QStringLiteral("keep this")});
    EXPECT_EQ(manager->lastErrorMessage(), std::nullopt);
}

TEST_F(Dictation, TheLevelRisesAtOnceAndDecaysGeometrically)
{
    // A louder value replaces the level at once, while a quieter one only lets it fall to 0.72 of
    // what it was: 0.5 becomes 0.36, and 0.36 becomes 0.2592.
    manager->updateAudioPowerLevel(0.5);
    EXPECT_DOUBLE_EQ(manager->currentAudioPowerLevel(), 0.5);
    manager->updateAudioPowerLevel(0.0);
    EXPECT_DOUBLE_EQ(manager->currentAudioPowerLevel(), 0.36);
    manager->updateAudioPowerLevel(0.0);
    EXPECT_DOUBLE_EQ(manager->currentAudioPowerLevel(), 0.2592);
    // The history has a fixed length, which three updates do not change.
    EXPECT_EQ(manager->recordedAudioPowerHistory().size(), RerozDictationManager::historyLength);

    EventLoop::await(start());
    // Starting a session refills the history with the resting value, so levels from before the
    // start do not show in the new recording.
    EXPECT_EQ(manager->recordedAudioPowerHistory(), QList<double>(44, 0.02));
    // RMS 0.05 × 10.2 = 0.51, handed to the main thread.
    FakeDictationAudioInput::feed(*audio, 0.05f);
    // The level arrives through the event loop, so it cannot be read right after feeding. The
    // comparison below allows a small error because the sample is a float.
    ASSERT_TRUE(EventLoop::runUntil([&] { return manager->currentAudioPowerLevel() > 0.5; }));
    EXPECT_NEAR(manager->currentAudioPowerLevel(), 0.51, 1e-5);
    EXPECT_NEAR(manager->recordedAudioPowerHistory().last(), 0.51, 1e-5);
}

TEST_F(Dictation, KeytermsAreTrimmedAndDeduplicatedIgnoringCase)
{
    // Of these four terms only Parlune lengthens the list, from 11 to 12: the empty one is
    // dropped, parlune repeats it in another case, and claude, once trimmed, repeats a term that
    // is already there.
    manager->contextualKeyterms = {QStringLiteral(" claude "), QStringLiteral(""), QStringLiteral("Parlune"),
                                   QStringLiteral("parlune")};
    const QStringList terms = manager->buildTranscriptionKeyterms();
    EXPECT_EQ(terms.size(), 12);
    // Added terms come after the standard ones, and of two spellings the first one given is kept.
    EXPECT_EQ(terms.first(), QStringLiteral("ostrivel"));
    EXPECT_EQ(terms.last(), QStringLiteral("Parlune"));
}

TEST(ProviderChoice, TheSettingChoosesTheProvider)
{
    // A misspelt name is treated like a missing setting: both give the default provider without
    // the warning about OpenAI.
    const struct {
        std::optional<QString> setting;
        QString expected;
        bool warns;
    } cases[] = {
        {QStringLiteral("Apple"), QStringLiteral("Apple Speech"), false},
        {QStringLiteral("appel"), QStringLiteral("AssemblyAI"), false},
        {std::nullopt, QStringLiteral("AssemblyAI"), false},
    };
    for (const auto &c : cases) {
        LogCapture log;
        const auto provider = RerozTranscriptionProviderFactory::resolveProvider(c.setting);
        EXPECT_EQ(provider->displayName(), c.expected) << c.setting.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("⚠️ Transcription: OpenAI preferred but not configured, falling back")),
                  c.warns);
    }
}

} // namespace
