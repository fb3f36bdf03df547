// The OS-recogniser provider: its rules over a scripted live recogniser, then PocketSphinx on
// real speech.
#include "platform/linux/PocketSphinxDecoder.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "support/EventLoop.h"
#include "support/FakeLiveSpeechRecognizer.h"
#include "support/SpeechClip.h"
#include "support/TranscriptRecorder.h"
#include "voice/providers/AppleSpeechTranscriptionProvider.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {
// 2048 floats are 1024 stereo frames, about 21 ms at 48 kHz.
AudioBufferPtr silence()
{
    return std::make_shared<AudioBuffer>(AudioBuffer{{48000, 2}, std::vector<float>(2048, 0.0f)});
}
} // namespace

// Runs the provider against a fake service whose script sets which locales have a recogniser and
// records the locales asked for, the requests and the live task. Tests push events in through
// live() and read what came out of the session from `recorder`.
class AppleSpeechProvider : public testing::Test
{
protected:
    void SetUp() override { service->script->available = {QStringLiteral("en_US")}; }

    // Runs the event loop until the start has settled; a failed start comes out of here as an
    // exception. The provider is a local, so the session has to work on after the provider is
    // gone. The cast gives null if the session is of another type.
    std::shared_ptr<AppleSpeechTranscriptionSession> start(QStringList keyterms = {})
    {
        AppleSpeechTranscriptionProvider provider(service);
        RerozStreamingTranscriptionSessionPtr session = EventLoop::await(provider.startStreamingSession(
            keyterms, TranscriptRecorder::onUpdate(recorder), TranscriptRecorder::onFinal(recorder), TranscriptRecorder::onError(recorder)));
        return std::dynamic_pointer_cast<AppleSpeechTranscriptionSession>(session);
    }
    // The task of the latest start. To reach an older one after a new start, hold on to its
    // `script->live` pointer.
    FakeLiveSpeechRecognizer::Live &live() { return *service->script->live; }

    std::shared_ptr<FakeLiveSpeechRecognizer::Service> service = std::make_shared<FakeLiveSpeechRecognizer::Service>();
    std::shared_ptr<TranscriptRecorder> recorder = std::make_shared<TranscriptRecorder>();
};

TEST_F(AppleSpeechProvider, ValuesAndRecogniserChoice)
{
    AppleSpeechTranscriptionProvider provider(service);
    EXPECT_EQ(provider.displayName(), QStringLiteral("Apple Speech"));
    EXPECT_TRUE(provider.requiresSpeechRecognitionPermission());
    EXPECT_TRUE(provider.isConfigured());
    EXPECT_FALSE(provider.unavailableExplanation());

    // The current locale has none, US English has one.
    const QLocale previous;
    // The default locale is process-wide, so the one saved above is put back at the end of the
    // test.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    auto session = start({QStringLiteral("Codex")});
    ASSERT_TRUE(session);
    EXPECT_DOUBLE_EQ(session->finalTranscriptFallbackDelaySeconds(), 1.8);
    // The user's locale is asked for first, and the search stops at the first one that has a
    // recogniser.
    EXPECT_EQ(service->script->asked, (QStringList{QStringLiteral("de_DE"), QStringLiteral("en_US")}));

    // None anywhere: the start fails after asking for the system's own as well.
    service->script->available.clear();
    // Emptied so that the count below covers this start alone: de_DE, en_US and the system's own
    // make three.
    service->script->asked.clear();
    try {
        start();
        FAIL() << "started without a recogniser";
    } catch (const AppleSpeechTranscriptionProviderError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("dictation is not available on this mac."));
    }
    EXPECT_EQ(service->script->asked.size(), 3);
    QLocale::setDefault(previous);
}

TEST_F(AppleSpeechProvider, RequestFollowsTheRecognisersAbilities)
{
    for (const bool onDevice : {true, false}) {
        service->script->onDevice = onDevice;
        auto session = start();
        // The newest request belongs to the session just started. Only the on-device flag follows
        // the recogniser; the other three stay on in both rounds.
        const SpeechRecognizer::LiveRequest &request = service->script->requests.last();
        EXPECT_EQ(request.requiresOnDeviceRecognition, onDevice);
        EXPECT_TRUE(request.shouldReportPartialResults);
        EXPECT_TRUE(request.addsPunctuation);
        EXPECT_TRUE(request.dictationHint);
    }
}

TEST_F(AppleSpeechProvider, RecogniserEvents)
{
    using Event = SpeechRecognizer::Event;
    struct Case {
        const char *name;
        QList<Event> before; // sent before the request
        bool request;
        QList<Event> after;
        QStringList updates;
        QStringList finals;
        QStringList errors;
    };
    // An error without a text: it adds nothing to the updates, while an empty QString() in the
    // first case is passed on as an update.
    const Event boom{true, QStringLiteral("boom"), {}, false};
    // A final result is reported as an update too, but only the first one as a final. An error
    // after the request turns the text heard so far into the final, untrimmed, unless it is blank;
    // a blank text or an error before the request is reported as an error, even when words were
    // already heard.
    const QList<Case> cases = {
        {"partials, then a final once",
         {{false, {}, QString(), false}, {false, {}, QStringLiteral("hello"), false}, {false, {}, QStringLiteral("hello there"), true}},
         false,
         {{false, {}, QStringLiteral("hello there again"), true}},
         {QString(), QStringLiteral("hello"), QStringLiteral("hello there"), QStringLiteral("hello there again")},
         {QStringLiteral("hello there")},
         {}},
        {"error after the request keeps the text as heard",
         {{false, {}, QStringLiteral("some text "), false}}, true, {boom},
         {QStringLiteral("some text ")}, {QStringLiteral("some text ")}, {}},
        {"error after the request with only spaces heard",
         {{false, {}, QStringLiteral("   "), false}}, true, {boom},
         {QStringLiteral("   ")}, {}, {QStringLiteral("boom")}},
        {"error before the request",
         {{false, {}, QStringLiteral("words"), false}, boom}, false, {},
         {QStringLiteral("words")}, {}, {QStringLiteral("boom")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before start(), which binds the callbacks to the current recorder, so each case
        // begins with empty lists.
        recorder = std::make_shared<TranscriptRecorder>();
        auto session = start();
        for (const Event &event : c.before)
            live().send(event);
        if (c.request)
            session->requestFinalTranscript();
        for (const Event &event : c.after)
            live().send(event);
        // All three lists are compared, so an error that is turned into a final must not be
        // reported as an error as well.
        EXPECT_EQ(recorder->updatesNow(), c.updates);
        EXPECT_EQ(recorder->finalsNow(), c.finals);
        EXPECT_EQ(recorder->errorsNow(), c.errors);
    }
}

TEST_F(AppleSpeechProvider, AudioStopsAtTheRequestAndCancelEndsRecognition)
{
    auto session = start();
    session->appendAudioBuffer(silence());
    session->appendAudioBuffer(silence());
    session->requestFinalTranscript();
    session->appendAudioBuffer(silence());
    session->requestFinalTranscript();
    // The third buffer came after the request and is not passed on; the second request does not
    // end the audio again.
    EXPECT_EQ(live().buffers.size(), 2);
    EXPECT_EQ(live().ends, 1);
    session->cancel();
    session->cancel();
    EXPECT_EQ(live().cancels, 1);

    // A session let go of cancels its recognition too, and later results reach nobody.
    auto other = start();
    // Held here so the task can still be inspected, and can still send a result, once the session
    // is gone.
    std::shared_ptr<FakeLiveSpeechRecognizer::Live> task = service->script->live;
    // Drops the test's reference to the session, whose destruction must cancel the task without a
    // call to cancel().
    other.reset();
    EXPECT_EQ(task->cancels, 1);
    task->result(QStringLiteral("late"), true);
    // Both sessions share this recorder, so it also shows that the first one, cancelled after its
    // request, delivered no final.
    EXPECT_TRUE(recorder->finalsNow().isEmpty());
}

// PocketSphinx behind the provider, fed a spoken sentence as a 48 kHz stereo microphone would.
TEST(AppleSpeechProviderOnPocketSphinx, RecognisesLiveSpeech)
{
    if (!PocketSphinxDecoder::modelFilesPresent())
        GTEST_SKIP() << "no PocketSphinx model installed";
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.wav"));
    const QString mic = dir.filePath(QStringLiteral("mic.raw"));
    QString error;
    ASSERT_TRUE(SpeechClip::make(QStringLiteral("I would like to order a pizza with cheese and a cold drink."), clip, 120, &error))
        << error.toStdString();
    // Raw 32-bit floats have no header, so the file's bytes can be copied straight into a float
    // vector. QProcess::execute waits for sox and returns a negative value if it cannot start or
    // crashes, which fails the check as well.
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {clip, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                                        QStringLiteral("2"), QStringLiteral("-e"), QStringLiteral("floating-point"),
                                                        QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-t"),
                                                        QStringLiteral("raw"), mic}),
              0);
    QFile file(mic);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // The division rounds down, so stray bytes at the end that do not fill a float are left out of
    // the copy.
    std::vector<float> samples(size_t(raw.size()) / sizeof(float));
    memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));

    auto recorder = std::make_shared<TranscriptRecorder>();
    AppleSpeechTranscriptionProvider provider(std::make_shared<PocketSphinxRecognizer::Service>());
    RerozStreamingTranscriptionSessionPtr session = EventLoop::await(provider.startStreamingSession(
        {}, TranscriptRecorder::onUpdate(recorder), TranscriptRecorder::onFinal(recorder), TranscriptRecorder::onError(recorder)));
    // Each buffer holds up to 1024 stereo frames. They are sent without pauses, faster than a
    // microphone would deliver them.
    for (size_t first = 0; first < samples.size(); first += 2048) {
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->format = {48000, 2};
        buffer->samples.assign(samples.begin() + long(first), samples.begin() + long(std::min(samples.size(), first + 2048)));
        session->appendAudioBuffer(buffer);
    }
    session->requestFinalTranscript();
    // Waiting for an error too ends the wait at once when recognition fails, and the assertion
    // below then prints that error.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !recorder->finalsNow().isEmpty() || !recorder->errorsNow().isEmpty(); }, 120000));
    ASSERT_EQ(recorder->finalsNow().size(), 1) << recorder->errorsNow().join(u';').toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    // One of the four words may be misheard, since real recognition is not exact.
    EXPECT_GE(SpeechClip::wordsHeard(recorder->finalsNow().first(), keyWords), 3) << recorder->finalsNow().first().toStdString();
    EXPECT_FALSE(recorder->updatesNow().isEmpty()); // partial results came while it listened
    // Holds because the final text is passed on as an update as well, as in the scripted cases.
    EXPECT_EQ(recorder->updatesNow().last(), recorder->finalsNow().first());
}
