// The OS-recogniser client over a scripted recogniser: silence stripping, attempts, outcomes,
// authorisation once per run, the safety net, and the working copy.
#include "platform/AppPaths.h"
#include "support/EventLoop.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/SpeechClip.h"
#include "voice/recognition/AppleSpeechClient.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {
using ErrorKind = AppleSpeechClient::ClientError::Kind;
using Event = SpeechRecognizer::Event;

constexpr int kRate = 16000;
constexpr int kWindow = 320; // 20 ms at 16 kHz

// Builds a mono buffer from (frames, loud?) runs; loud frames are 0.5, quiet ones 0.011.
AppleSpeechClient::Channels buffer(std::initializer_list<std::pair<int, bool>> runs)
{
    std::vector<float> samples;
    // 0.5 lies far above the silence threshold of 0.012 and 0.011 just below it, so quiet runs
    // count as silence although they are not zero.
    for (const auto &[frames, loud] : runs)
        samples.insert(samples.end(), size_t(frames), loud ? 0.5f : 0.011f);
    return {samples};
}

// A square wave of ±12000, about 0.37 of full scale. Every 320-frame window holds loud samples, so
// no silence is cut and the recogniser receives exactly the given number of frames.
QByteArray loudClip(int frames)
{
    QList<qint16> samples(frames);
    for (int i = 0; i < frames; ++i)
        samples[i] = qint16((i % 40 < 20) ? 12000 : -12000);
    return SpeechClip::wav(samples);
}

// Lists the clips that transcribe() leaves in the temp directory. TearDown expects none after each
// test, so the copy has to be removed after errors and timeouts too.
QStringList workingCopies()
{
    return QDir(AppPaths::tempDir()).entryList({QStringLiteral("brenvoll-ptt-*")}, QDir::Files);
}

class AppleSpeech : public testing::Test
{
protected:
    // The answer to the authorisation question is remembered for the whole process. Without this
    // reset, a denial in one test would decide the tests after it.
    void SetUp() override { AppleSpeechClient::resetAuthorizationForTesting(); }
    void TearDown() override { EXPECT_TRUE(workingCopies().isEmpty()); }

    // Has to be declared before the client: members are initialised in order of declaration, and
    // the client is built from this pointer.
    std::shared_ptr<FakeSpeechRecognizer::Service> service = std::make_shared<FakeSpeechRecognizer::Service>();
    AppleSpeechClient client{service};

    // Returns the error that transcribe() throws, and records a test failure if it returns text.
    // ADD_FAILURE is used because FAIL returns from the function without a value, which does not
    // compile here. The error at the end only satisfies the return type.
    AppleSpeechClient::ClientError failure(const QByteArray &wav)
    {
        try {
            const QString text = EventLoop::await(client.transcribe(wav), 20000);
            ADD_FAILURE() << "expected an error, got " << text.toStdString();
        } catch (const AppleSpeechClient::ClientError &error) {
            return error;
        }
        return AppleSpeechClient::ClientError(ErrorKind::ReadWAV);
    }
};
} // namespace

TEST(AppleSpeechStrip, RemovesSilentRunsOfAQuarterSecondOrMore)
{
    struct Case {
        const char *name;
        AppleSpeechClient::Channels input;
        size_t expectedFrames;
    } cases[] = {
        {"12 silent windows (3,840 frames) inside speech are kept", buffer({{3200, true}, {12 * kWindow, false}, {3200, true}}), 3200 + 3840 + 3200},
        {"13 silent windows (4,160 frames) are removed whole", buffer({{3200, true}, {13 * kWindow, false}, {3200, true}}), 6400},
        {"leading and trailing silences go too", buffer({{8000, false}, {3200, true}, {4000, false}}), 3200},
        {"a silent clip under 250 ms (12 windows) is kept whole", buffer({{12 * kWindow, false}}), 12 * kWindow},
        {"a silent clip of 250 ms or more leaves nothing", buffer({{4000, false}}), 0},
        {"a short last window counts as a whole one", buffer({{3200, true}, {12 * kWindow + 1, false}}), 3200},
        {"a window with one loud frame is speech", buffer({{13 * kWindow, false}, {1, true}, {14 * kWindow - 1, false}}), 320},
    };
    // A quarter of a second is 4000 frames, 12.5 windows, so a run must reach 13 windows to be
    // cut. One frame more than 12 windows already makes 13, because a partial window counts in
    // full. In the last case the loud frame saves its own window of 320, while the 13 windows on
    // either side are removed.
    for (const Case &c : cases) {
        const auto out = AppleSpeechClient::stripSilences(c.input, kRate);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out.front().size(), c.expectedFrames) << c.name;
    }
    // Every channel counts: a window is silent only when all channels are.
    AppleSpeechClient::Channels stereo{std::vector<float>(26 * kWindow, 0.0f), std::vector<float>(26 * kWindow, 0.0f)};
    // Only the second channel is loud, and only in the second half. The first 13 windows are
    // silent in both channels and go. The rest stays in both, so the channels keep equal lengths
    // and remain aligned.
    std::fill(stereo[1].begin() + 13 * kWindow, stereo[1].end(), 0.3f);
    const auto out = AppleSpeechClient::stripSilences(stereo, kRate);
    EXPECT_EQ(out[0].size(), 13u * kWindow);
    EXPECT_EQ(out[1].size(), 13u * kWindow);
    EXPECT_EQ(out[1].front(), 0.3f);
}

TEST_F(AppleSpeech, ReturnsTheFinalTextAndSendsTheAudioInOneSecondPieces)
{
    service->script->events = {Event{false, {}, QStringLiteral("hello"), false}, Event{false, {}, QStringLiteral("hello there"), true}};
    // 40000 frames are 2.5 seconds, hence two pieces of 16000 and a last one of 8000 that is sent
    // as it is, without padding.
    EXPECT_EQ(EventLoop::await(client.transcribe(loudClip(40000))), QStringLiteral("hello there"));
    ASSERT_EQ(service->script->requests.size(), 1);
    const SpeechRecognizer::Request &request = service->script->requests.first();
    EXPECT_TRUE(request.requiresOnDeviceRecognition);
    EXPECT_TRUE(request.shouldReportPartialResults);
    EXPECT_TRUE(request.addsPunctuation);
    ASSERT_EQ(request.pieces.size(), 3u);
    EXPECT_EQ(request.pieces[0][0].size(), 16000u);
    EXPECT_EQ(request.pieces[2][0].size(), 8000u);
}

TEST_F(AppleSpeech, EmptyFinalAfterPartialsGivesTheLatestPartial)
{
    service->script->events = {Event{false, {}, QStringLiteral("first"), false}, Event{false, {}, QStringLiteral("second"), false},
                               Event{false, {}, QString(), true}};
    // The last partial is used on its own: earlier ones are older guesses at the same speech and
    // are not joined to it.
    EXPECT_EQ(EventLoop::await(client.transcribe(loudClip(16000))), QStringLiteral("second"));
}

TEST_F(AppleSpeech, PartialsThenAnErrorFailBothAttemptsWithTheError)
{
    service->script->events = {Event{false, {}, QStringLiteral("partial"), false}, Event{true, QStringLiteral("audio engine stopped"), {}, false}};
    // The script plays the same events for each attempt. The partial text does not rescue an
    // attempt that ends in an error. The first attempt must stay on the device, the second may use
    // the recogniser's servers.
    const auto error = failure(loudClip(16000));
    EXPECT_EQ(error.kind(), ErrorKind::Recognition);
    EXPECT_EQ(error.description(), QStringLiteral("Speech recognition: audio engine stopped"));
    ASSERT_EQ(service->script->tasks, 2);
    EXPECT_TRUE(service->script->requests[0].requiresOnDeviceRecognition);
    EXPECT_FALSE(service->script->requests[1].requiresOnDeviceRecognition);
}

// A recogniser that only ever runs on this machine (PocketSphinx) would hear the clip the same
// way again: one attempt, whatever its outcome, so a slow one is not waited for twice.
TEST_F(AppleSpeech, ARecogniserWithoutServersGetsOneAttempt)
{
    service->script->server = false;
    service->script->events = {Event{true, QStringLiteral("audio engine stopped"), {}, false}};
    EXPECT_EQ(failure(loudClip(16000)).kind(), ErrorKind::Recognition);
    EXPECT_EQ(service->script->tasks, 1);

    // The first value is how long an attempt may run before it is cancelled, the second how long
    // the client then waits for the recogniser to react.
    client.setSafetyNet(std::chrono::milliseconds(100), std::chrono::milliseconds(5000));
    service->script->events = {Event{false, {}, QStringLiteral("stuck"), false}}; // never final
    EXPECT_EQ(failure(loudClip(16000)).kind(), ErrorKind::Recognition);
    // The script's counters run on from the first part, so two tasks mean one for each clip. Only
    // the second clip had to be cancelled.
    EXPECT_EQ(service->script->tasks, 2);
    EXPECT_EQ(service->script->cancels, 1);
}

TEST_F(AppleSpeech, QuietClipIsNoSpeechBeforeAnyRecognition)
{
    // 300 / 32768 is about 0.009, so all windows are silent, and at half a second the clip is long
    // enough to be stripped to nothing. A shorter quiet clip would be kept whole and reach the
    // recogniser.
    const auto error = failure(SpeechClip::wav(QList<qint16>(8000, 300))); // 0.5 s below 0.012
    EXPECT_EQ(error.kind(), ErrorKind::Empty);
    EXPECT_EQ(error.description(), QStringLiteral("No speech detected."));
    EXPECT_EQ(failure(SpeechClip::wav({})).kind(), ErrorKind::Empty);
    EXPECT_EQ(failure(QByteArray("not a wav file")).kind(), ErrorKind::ReadWAV);
    EXPECT_EQ(service->script->tasks, 0);
}

TEST_F(AppleSpeech, AuthorisationIsSettledOncePerRun)
{
    service->current = SpeechRecognizer::AuthorizationStatus::NotDetermined;
    // With the status undetermined the client has to ask, and this is the answer it gets.
    service->answer = SpeechRecognizer::AuthorizationStatus::Denied;
    const auto error = failure(loudClip(16000));
    EXPECT_EQ(error.kind(), ErrorKind::AuthDenied);
    EXPECT_EQ(error.description(), QStringLiteral("Speech recognition not authorised (1). Enable in System Settings → Privacy & Security → Speech Recognition."));
    service->current = SpeechRecognizer::AuthorizationStatus::Authorized; // granted later: not seen this run
    EXPECT_EQ(failure(loudClip(16000)).kind(), ErrorKind::AuthDenied);
    // Two clips but one question: the second clip fails on the remembered denial, and neither gets
    // as far as a recognition task.
    EXPECT_EQ(service->requests, 1);
    EXPECT_EQ(service->script->tasks, 0);
}

TEST_F(AppleSpeech, NoRecogniserForTheLocaleIsUnsupported)
{
    service->hasRecognizer = false;
    const auto error = failure(loudClip(16000));
    EXPECT_EQ(error.kind(), ErrorKind::Unsupported);
    EXPECT_EQ(error.description(), QStringLiteral("Speech recognizer unavailable for current locale."));
}

TEST_F(AppleSpeech, SafetyNetCancelsAndTheCancellationsAnswerEndsTheAttempt)
{
    client.setSafetyNet(std::chrono::milliseconds(100), std::chrono::milliseconds(5000));
    service->script->events = {Event{false, {}, QStringLiteral("stuck"), false}}; // never final
    const auto error = failure(loudClip(16000));
    EXPECT_EQ(error.kind(), ErrorKind::Recognition);
    // Each of the two attempts runs into the time limit once. The fake answers a cancellation,
    // well within the 5 s grace, so the result is a recognition error and not a timeout.
    EXPECT_EQ(service->script->cancels, 2);
}

TEST_F(AppleSpeech, RecogniserThatNeverAnswersEndsWithATimeoutAfterTheGrace)
{
    client.setSafetyNet(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
    // Now the cancellation itself stays unanswered, so only the end of the grace period can finish
    // an attempt. Two attempts of 100 + 100 ms stay far below the 20 s limit in failure().
    service->script->answersCancel = false;
    const auto error = failure(loudClip(16000));
    EXPECT_EQ(error.kind(), ErrorKind::TimedOut);
    EXPECT_EQ(error.description(), QStringLiteral("Speech recognition timed out."));
    EXPECT_EQ(service->script->cancels, 2);
}
