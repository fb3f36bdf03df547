/*
 * Runs a live interview session against fakes for the microphone, the call audio, the speech
 * recogniser and the Whisper engine. Sound takes two routes: microphone buffers go to the live
 * recogniser, whose text becomes "Me" turns, and call audio or utterance files are transcribed
 * into interviewer turns. The fixture and the fakes share their scripts through shared pointers,
 * so a test can change behaviour before or after make(). Idle time passes when a test advances the
 * manual scheduler, while loading and transcription finish in the event loop and are awaited or
 * polled.
 */
#include "interview/LiveInterviewSession.h"

#include "platform/audio/WavFile.h"
#include "voice/recognition/AppleSpeechClient.h"
#include "voice/recognition/LocalWhisperClient.h"

#include "support/EventLoop.h"
#include "support/FakeSpeechEngine.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/FakeSystemAudioSource.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {
using namespace Qt::Literals::StringLiterals;

// A microphone tap the test feeds by hand, on the test's thread.
struct FakeMicrophone {
    // Whether starting the microphone succeeds; a test clears it to play a device that cannot be
    // opened.
    bool opens = true;
    bool running = false;
    // Consumers by token. An empty map after stop() shows that the session took its own one out
    // again.
    std::map<qint64, SharedMicCapture::Consumer> consumers;
    qint64 next = 1;

    // The callbacks capture this object by address, so it must outlive the session that uses them.
    LiveInterviewSession::Microphone tap()
    {
        // Assigns and returns in one step: a microphone that does not open reports failure and
        // stays marked as not running.
        return {[this] { return running = opens; }, [this] { running = false; },
                [this](SharedMicCapture::Consumer consumer) {
                    consumers[next] = std::move(consumer);
                    // Tokens start at 1 and are not reused: the first consumer gets 1 and the next
                    // one 2.
                    return next++;
                },
                [this](qint64 token) { consumers.erase(token); }};
    }
    // Calls the consumers directly, so what they do at once can be checked right after the call. A
    // consumer must not remove itself from within, as that would invalidate the loop's iterator.
    void push(float peak)
    {
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->format = {48000, 1};
        buffer->samples.assign(1024, 0.0f);
        // A single negative sample in silence. A level of 0.5 for push(0.5f) therefore needs the
        // absolute peak; an average would be close to 0 and a plain maximum exactly 0.
        buffer->samples[7] = -peak;
        for (auto &[token, consumer] : consumers)
            consumer(buffer, 0);
    }
};

// The flag is taken by value, so the coroutine keeps its own copy however late it is awaited.
QCoro::Task<bool> answer(bool granted)
{
    co_return granted;
}

// Call audio: 48 kHz stereo, a tone or silence, in buffers of 100 ms.
void playInterviewer(FakeSystemAudioSource::State &source, bool tone, int buffers)
{
    // Kept across buffers and calls, so the tone goes on without a jump where one buffer meets the
    // next. Silence moves it on too.
    static std::size_t phase = 0;
    for (int b = 0; b < buffers; ++b) {
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->format = {48000, 2};
        // 4800 frames at 48 kHz are 100 ms, and each frame adds the same sample for left and
        // right, 9600 values in all. Ten buffers make one second.
        for (int i = 0; i < 4800; ++i, ++phase) {
            const float s = tone ? 0.2f * float(std::sin(2 * M_PI * 300 * double(phase) / 48000.0)) : 0.0f;
            buffer->samples.push_back(s);
            buffer->samples.push_back(s);
        }
        source.push(buffer);
    }
}

// Writes a 16 kHz mono tone, so 16000 samples last one second and 1600 a tenth of one.
QString writeWav(const QString &dir, const QString &name, std::size_t samples)
{
    std::vector<float> tone(samples);
    for (std::size_t i = 0; i < samples; ++i)
        tone[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / 16000.0));
    const QString path = QDir(dir).filePath(name);
    WavFile::writeMono16(path, tone.data(), tone.size(), 16000);
    return path;
}

class LiveInterviewSessionTest : public testing::Test
{
protected:
    LiveInterviewSessionTest()
    {
        // By default there is no call audio and a session runs on the microphone alone. Tests that
        // need the other side reset this before start().
        source->failStartWith = SystemAudioSource::Error{SystemAudioSource::Error::Kind::noOutputDevice, u"no output"_s};
        // The spaces around the sentence are deliberate: the turn is expected without them.
        engine->results = {{u" Tell me about yourself. "_s}};
    }

    // Builds a session on the fixture's fakes. The clock and the scheduler are passed as plain
    // pointers and the microphone by reference, so the session must be gone before the fixture is;
    // the tests hold it in a local variable.
    std::unique_ptr<LiveInterviewSession> make()
    {
        LiveInterviewSession::Services services;
        services.microphone = mic.tap();
        // The factory copies the shared pointer, so each source it makes, also after a restart,
        // works on the same state that the test scripts and feeds.
        services.systemAudio = [state = source] { return std::make_unique<FakeSystemAudioSource>(state); };
        services.speech = speech;
        services.whisperEngine = [script = engine] { return std::make_unique<FakeSpeechEngine>(script); };
        // The flag is read when the session asks, not when it is built, so a test can withdraw the
        // permission between two starts.
        services.microphonePermission = [flag = micGranted] { return answer(*flag); };
        services.utteranceFolder = utterances.path();
        services.clock = &clock;
        services.scheduler = &scheduler;
        return std::make_unique<LiveInterviewSession>(std::move(services));
    }

    // Waits until the session's own Whisper has its model.
    static bool whisperReady(LiveInterviewSession &session)
    {
        return EventLoop::runUntil([&] { return session.localWhisper()->status().kind == LocalWhisperClient::Status::Kind::Ready; });
    }

    // The task of the newest live request, or null before there is one. Tests wait for it, because
    // the request may come after start() has finished.
    std::shared_ptr<FakeSpeechRecognizer::FakeLiveTask> liveTask() const
    {
        return speech->script->liveRequests.isEmpty() ? nullptr : speech->script->liveRequests.last();
    }
    // The recogniser's whole text so far, as the platform reports it.
    void recognise(const QString &text)
    {
        // Sends the text to the handler of the newest request, so a live request must exist. Each
        // call carries the whole text so far, not just the new words.
        SpeechRecognizer::Event event;
        event.text = text;
        speech->script->liveHandlers.last()(event);
        EventLoop::runFor(20);
    }

    FakeMicrophone mic;
    std::shared_ptr<FakeSystemAudioSource::State> source = std::make_shared<FakeSystemAudioSource::State>();
    std::shared_ptr<FakeSpeechRecognizer::Service> speech = std::make_shared<FakeSpeechRecognizer::Service>();
    std::shared_ptr<FakeSpeechEngine::Script> engine = std::make_shared<FakeSpeechEngine::Script>();
    std::shared_ptr<bool> micGranted = std::make_shared<bool>(true);
    QTemporaryDir utterances;
    // Stands still unless a test advances it, which lets start times be compared exactly.
    ManualClock clock;
    ManualScheduler scheduler;
};

TEST_F(LiveInterviewSessionTest, MicrophoneOnlySessionMakesMeTurnsAndKeepsThemAfterStop)
{
    auto session = make();
    EventLoop::await(session->start());
    ASSERT_TRUE(session->isRunning());
    EXPECT_FALSE(session->systemAudioActive());
    // Missing call audio does not fail the start; the session runs and explains itself through
    // lastError().
    EXPECT_EQ(session->lastError(), LiveInterviewSession::micOnlyMessage);
    EXPECT_EQ(session->startedAt(), clock.now());
    ASSERT_TRUE(EventLoop::runUntil([&] { return liveTask() != nullptr; }));

    mic.push(0.5f);
    // The buffer reaches the recogniser within push(), while the level takes a turn of the event
    // loop and so is waited for.
    EXPECT_EQ(liveTask()->buffers, 1);
    ASSERT_TRUE(EventLoop::runUntil([&] { return session->micLevel() == 0.5f; }));

    recognise(u"hello"_s);
    // The longer text replaces the shorter one in the same live turn, so the count stays at one.
    recognise(u"hello there"_s);
    ASSERT_EQ(session->turns().size(), 1);
    EXPECT_TRUE(session->turns().at(0).isLive);
    // Silence for the idle time closes the turn without stopping the session.
    scheduler.advance(LiveInterviewSession::meTurnIdleMs);
    EXPECT_FALSE(session->turns().at(0).isLive);
    // The recogniser still repeats the words of the closed turn. Just the rest is new: "hello
    // there how are you" less "hello there" leaves "how are you" for a second turn.
    recognise(u"hello there how are you"_s);
    EXPECT_EQ(session->fullTranscript(), u"Me: hello there\n\nMe: how are you"_s);

    // A second start while running changes nothing.
    clock.advanceMs(1000);
    EventLoop::await(session->start());
    // The start time stays one second behind the clock, where a restart would have moved it to
    // now.
    EXPECT_EQ(session->startedAt(), clock.now().addMSecs(-1000));

    // Stopping also closes the turn that was still live, so both turns stay readable and neither
    // is left open.
    session->stop();
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(mic.running);
    EXPECT_TRUE(mic.consumers.empty());
    EXPECT_EQ(session->micLevel(), 0.0f);
    EXPECT_EQ(session->startedAt(), std::nullopt);
    EXPECT_EQ(session->turns().size(), 2);
    EXPECT_FALSE(session->turns().last().isLive);
    session->stop();
    EXPECT_EQ(session->turns().size(), 2);

    // A refused permission leaves the last transcript readable.
    *micGranted = false;
    EventLoop::await(session->start());
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(session->lastError(), LiveInterviewSession::micDeniedMessage);
    EXPECT_EQ(session->turns().size(), 2);
}

// The three cases share one fixture and build on each other: the speech refusal set in the second
// still holds in the third, where call audio is made to fail again.
TEST_F(LiveInterviewSessionTest, StartProblems)
{
    {
        mic.opens = false;
        auto session = make();
        EventLoop::await(session->start());
        EXPECT_FALSE(session->isRunning());
        EXPECT_EQ(session->lastError(), LiveInterviewSession::micFailedMessage);
        // A microphone that fails to open ends the start early: no consumer is left behind and the
        // recogniser is not asked for anything.
        EXPECT_TRUE(mic.consumers.empty());
        EXPECT_TRUE(speech->script->liveRequests.isEmpty());
        mic.opens = true;
    }
    {
        // Speech refused while the other side's channel works: the speech note alone.
        speech->current = speech->answer = SpeechRecognizer::AuthorizationStatus::Denied;
        source->failStartWith.reset();
        auto session = make();
        EventLoop::await(session->start());
        // The refusal is reported after start() has finished, so the note has to be waited for.
        ASSERT_TRUE(EventLoop::runUntil([&] { return session->lastError().has_value(); }));
        EXPECT_TRUE(session->isRunning());
        EXPECT_TRUE(session->systemAudioActive());
        EXPECT_EQ(session->lastError(), LiveInterviewSession::speechNote);
        session->stop();
    }
    {
        // Speech refused and no other side: the recogniser answers first here, so the mic-only
        // notice that lands after it stands alone.
        source->failStartWith = SystemAudioSource::Error{SystemAudioSource::Error::Kind::serverUnavailable, u"gone"_s};
        auto session = make();
        EventLoop::await(session->start());
        // Gives both notices time to land, so the check sees the one that stays.
        EventLoop::runFor(50);
        EXPECT_TRUE(session->isRunning());
        EXPECT_EQ(session->lastError(), LiveInterviewSession::micOnlyMessage);
        session->stop();
    }
}

TEST_F(LiveInterviewSessionTest, TheMicrophoneIsGatedWhileTheInterviewerSpeaks)
{
    source->failStartWith.reset();
    auto session = make();
    EventLoop::await(session->start());
    ASSERT_TRUE(session->systemAudioActive());
    EXPECT_EQ(session->lastError(), std::nullopt);
    // The model must be ready too; otherwise the sentence would come from the OS recogniser
    // instead of the engine's script.
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return liveTask() && session->localWhisper()->status().kind == LocalWhisperClient::Status::Kind::Ready;
    }));
    recognise(u"so I think"_s);
    ASSERT_TRUE(session->turns().last().isLive);

    // One second of tone, taken as the interviewer speaking, closes the gate.
    playInterviewer(*source, true, 10);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !session->micGateOpen(); }));
    // The interviewer starting to speak closes the user's live turn.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !session->turns().last().isLive; }));
    // Counted while the gate is closed, so the buffer pushed next must leave the number unchanged
    // and the one after reopening must add exactly one.
    const int heard = liveTask()->buffers;
    mic.push(0.3f);
    EXPECT_EQ(liveTask()->buffers, heard);

    // Two seconds of silence end the utterance and open the gate again.
    playInterviewer(*source, false, 20);
    ASSERT_TRUE(EventLoop::runUntil([&] { return session->micGateOpen(); }));
    mic.push(0.3f);
    EXPECT_EQ(liveTask()->buffers, heard + 1);

    ASSERT_TRUE(EventLoop::runUntil([&] { return session->turns().size() == 2; }));
    EXPECT_EQ(session->turns().last().role, InterviewSpeakerRole::interviewer);
    EXPECT_EQ(session->turns().last().text, u"Tell me about yourself."_s);
    // Silent buffers count as well: 10 of tone and 20 of silence make 30, but just one utterance.
    EXPECT_EQ(session->sysAudioBuffers(), 30);
    EXPECT_EQ(session->sysAudioUtterances(), 1);
    // The audio of a transcribed utterance is not left on disk.
    EXPECT_TRUE(QDir(utterances.path()).isEmpty());
    session->stop();
    // The counters run on across sessions.
    EventLoop::await(session->start());
    EXPECT_EQ(session->sysAudioBuffers(), 30);
    EXPECT_EQ(session->sysAudioUtterances(), 1);
    EXPECT_TRUE(session->turns().isEmpty());
    session->stop();
}

TEST_F(LiveInterviewSessionTest, UtteranceTranscription)
{
    LogCapture log;
    // Taking the permits keeps the load waiting until the same number is released below.
    engine->loadGate.acquire(1000); // the model stays unloaded
    speech->script->events = {{false, {}, u"Hello from the fallback"_s, true}};
    auto session = make();
    EventLoop::await(session->start());

    // The two sides of the length limit. 1600 samples at 16 kHz are exactly 0.1 s and are dropped;
    // one sample more is transcribed and counted.
    const struct {
        QString name;
        std::size_t samples;
        bool counted;
    } sizes[] = {{u"a.wav"_s, 1600, false}, {u"b.wav"_s, 1601, true}};
    for (const auto &c : sizes) {
        const QString path = writeWav(utterances.path(), c.name, c.samples);
        const int before = session->sysAudioUtterances();
        EventLoop::await(session->transcribeInterviewerUtterance(path));
        EXPECT_EQ(session->sysAudioUtterances(), before + (c.counted ? 1 : 0)) << c.samples;
        // The file is removed in both cases, also when the utterance was too short to use.
        EXPECT_FALSE(QFile::exists(path));
    }
    // Before the model loads, the OS recogniser transcribes, and the session says so.
    ASSERT_EQ(session->turns().size(), 1);
    EXPECT_EQ(session->turns().at(0).text, u"Hello from the fallback"_s);
    EXPECT_EQ(session->speechModelNote(), LiveInterviewSession::modelLoadingNote);

    engine->loadGate.release(1000);
    ASSERT_TRUE(whisperReady(*session));
    EXPECT_EQ(session->speechModelNote(), QString());
    // With the model loaded, a failing transcription adds no turn, but the file is still removed
    // and the reason is logged.
    engine->transcribeError = u"decoder broke"_s;
    const QString path = writeWav(utterances.path(), u"c.wav"_s, 16000);
    EventLoop::await(session->transcribeInterviewerUtterance(path));
    EXPECT_EQ(session->turns().size(), 1);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(log.startingWith(u"Brenvoll InterviewSession: Whisper failed: "_s).isEmpty());
    session->stop();
}

// A model that fails is told in one plain sentence, whole: what failed, what the other side's
// sentences come from meanwhile, and what to do. The loader's own error stays in the log.
TEST_F(LiveInterviewSessionTest, AModelThatFailsIsToldInOnePlainSentence)
{
    QTemporaryDir modelFolder;
    // Both cases fail with the same loader error, so the difference between the notes has to come
    // from the selection: a name with no model on disk, or an existing folder that holds none.
    const struct {
        const char *name;
        QByteArray selection; // PARLUNE_WHISPER_MODEL
        QString note;
    } cases[] = {
        {"notDownloaded", "someone/whisper-never-downloaded", LiveInterviewSession::modelNotDownloadedNote},
        {"onDiskButBroken", modelFolder.path().toUtf8(), LiveInterviewSession::modelNotLoadedNote},
    };
    // Carries a file name, a model name and a date, the details that the note is checked not to
    // repeat.
    const QString loaderError =
        u"the last download of someone/whisper-never-downloaded failed (config.json: Connection refused); it is "
        "tried again after 2026-03-10T10:00:00"_s;
    for (const auto &c : cases) {
        LogCapture log;
        // Set before make(), so that the session and its Whisper client start out with this
        // selection.
        qputenv("PARLUNE_WHISPER_MODEL", c.selection);
        engine->loadError = loaderError;
        auto session = make();
        EventLoop::await(session->start());
        ASSERT_TRUE(EventLoop::runUntil([&] { return session->localWhisper()->status().kind == LocalWhisperClient::Status::Kind::Failed; }))
            << c.name;
        const QString note = session->speechModelNote();
        EXPECT_EQ(note, c.note) << c.name;
        EXPECT_FALSE(note.contains(u"config.json"_s) || note.contains(u"someone/"_s) || note.contains(u"2026"_s))
            << c.name << ": " << note.toStdString();
        // One sentence, ending where it should.
        EXPECT_EQ(note.count(u". "_s), 0) << c.name;
        EXPECT_TRUE(note.endsWith(u'.')) << c.name;
        EXPECT_TRUE(log.contains(u"Brenvoll LocalWhisperClient: load failed — "_s + loaderError)) << c.name;
        session->stop();
    }
    // The environment belongs to the whole process, so the selection is cleared for the tests that
    // follow.
    qunsetenv("PARLUNE_WHISPER_MODEL");
}

// An utterance still being transcribed when the user stops and starts again belongs to the
// session it was heard in: it never reaches the new one's transcript or the model's prompt.
TEST_F(LiveInterviewSessionTest, AnUtteranceOfAnEarlierSessionStaysOutOfTheNextOne)
{
    engine->results = {SpeechEngine::Result{u"What is your biggest weakness?"_s}};
    // Holds each transcription for 300 ms, which leaves room to stop or restart the session while
    // one is under way.
    engine->holdMs = 300;
    auto session = make();
    EventLoop::await(session->start());
    ASSERT_TRUE(whisperReady(*session));

    // Stopped while transcribing, not restarted: the text still joins the stopped session.
    auto kept = session->transcribeInterviewerUtterance(writeWav(utterances.path(), u"kept.wav"_s, 16000));
    session->stop();
    // The task is waited for after stop(), so its text arrives when the session is no longer
    // running.
    EventLoop::await(std::move(kept));
    ASSERT_EQ(session->turns().size(), 1);

    // Stopped and started again while transcribing: dropped.
    EventLoop::await(session->start());
    auto late = session->transcribeInterviewerUtterance(writeWav(utterances.path(), u"late.wav"_s, 16000));
    session->stop();
    // The new session starts before the held transcription ends. It also begins with an empty
    // transcript, so a turn found below could come from the late utterance alone.
    EventLoop::await(session->start());
    EventLoop::await(std::move(late));
    EXPECT_TRUE(session->turns().isEmpty());
    EXPECT_FALSE(session->fullTranscript().contains(u"weakness"_s));
    session->stop();
}

// The recogniser's models are the largest thing an interview loads: once it has ended and the
// utterance it was still transcribing is done, they are let go (and loaded again by the next one).
TEST_F(LiveInterviewSessionTest, TheRecognisersModelsAreReleasedOnceTheEndedInterviewIsTranscribed)
{
    engine->results = {SpeechEngine::Result{u"Why do you want this job?"_s}};
    engine->holdMs = 300;
    auto session = make();
    EventLoop::await(session->start());
    ASSERT_TRUE(whisperReady(*session));
    EventLoop::await(session->transcribeInterviewerUtterance(writeWav(utterances.path(), u"running.wav"_s, 16000)));
    // Gives a release that came too early time to show up before the count is checked.
    EventLoop::runFor(50);
    EXPECT_EQ(speech->releases, 0) << "not while the interview runs";

    auto pending = session->transcribeInterviewerUtterance(writeWav(utterances.path(), u"last.wav"_s, 16000));
    session->stop();
    // 100 ms is well within the 300 ms hold, so the last utterance is still being transcribed
    // here.
    EventLoop::runFor(100);
    EXPECT_EQ(speech->releases, 0) << "not while the last utterance is transcribed";
    EventLoop::await(std::move(pending));
    EXPECT_TRUE(EventLoop::runUntil([&] { return speech->releases == 1; }));
    // One from the utterance finished while running and one from the utterance finished after
    // stop().
    EXPECT_EQ(session->fullTranscript().count(u"Why do you want this job?"_s), 2) << "the last utterance still counts";

    // Ended with nothing left to transcribe: at once; the next interview runs as before.
    EventLoop::await(session->start());
    EXPECT_TRUE(session->isRunning());
    EventLoop::runFor(50);
    // Still the count from the first interview: starting again releases nothing, and the second
    // release comes after the stop below.
    EXPECT_EQ(speech->releases, 1);
    session->stop();
    EXPECT_TRUE(EventLoop::runUntil([&] { return speech->releases == 2; }));
}

} // namespace
