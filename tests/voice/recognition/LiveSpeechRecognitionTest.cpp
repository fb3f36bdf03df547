// Live recognition on real audio: espeak-ng sentences played into the test desktop's null sink,
// heard through the shared microphone tap and recognised by PocketSphinx while they play.
#include "platform/linux/PocketSphinxDecoder.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/SpeechClip.h"
#include "voice/recognition/ContinuousSpeechRecognizer.h"
#include "voice/live/LiveAudioFixtures.h"
#include "voice/live/SharedMicCapture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace {
// The sentences, each with `silence` seconds of silence before and after, in one 16 kHz file.
bool makeTalk(const QString &dir, const QStringList &sentences, double silence, const QString &out)
{
    const QString quiet = dir + QStringLiteral("/quiet.wav");
    if (!LiveAudio::run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                QStringLiteral("16"), quiet, QStringLiteral("trim"),
                                                QStringLiteral("0"), QString::number(silence)}))
        return false;
    QStringList parts{quiet};
    for (int i = 0; i < sentences.size(); ++i) {
        const QString path = dir + QStringLiteral("/said-%1.wav").arg(i);
        if (!SpeechClip::make(sentences[i], path))
            return false;
        parts << path << quiet;
    }
    return LiveAudio::run(QStringLiteral("sox"), parts + QStringList{out});
}

// What a recognition task delivered, from whichever thread it delivered it.
struct Delivered {
    std::mutex lock;
    QList<SpeechRecognizer::Event> events;

    SpeechRecognizer::Handler handler()
    {
        return [this](const SpeechRecognizer::Event &event) {
            std::lock_guard guard(lock);
            events << event;
        };
    }
    QList<SpeechRecognizer::Event> all()
    {
        std::lock_guard guard(lock);
        return events;
    }
    bool ended()
    {
        const QList<SpeechRecognizer::Event> now = all();
        return !now.isEmpty() && (now.last().isError || now.last().isFinal);
    }
};

// Hands interleaved samples on in buffers of 1024 frames, as the microphone tap delivers them.
void inBuffers(const std::vector<float> &samples, AudioFormat format, const std::function<void(const AudioBufferPtr &)> &deliver)
{
    const std::size_t step = std::size_t(SharedMicCapture::framesPerBuffer * format.channels);
    for (std::size_t at = 0; at < samples.size(); at += step) {
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->format = format;
        buffer->samples.assign(samples.begin() + std::ptrdiff_t(at),
                               samples.begin() + std::ptrdiff_t(std::min(samples.size(), at + step)));
        deliver(buffer);
    }
}

void appendInBuffers(SpeechRecognizer::LiveTask &request, const std::vector<float> &samples, AudioFormat format)
{
    inBuffers(samples, format, [&](const AudioBufferPtr &buffer) { request.append(buffer); });
}

class PocketSphinxLive : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!PocketSphinxDecoder::modelFilesPresent())
            GTEST_SKIP() << "no PocketSphinx model installed";
        recognizer = service.makeRecognizer(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(recognizer);
        options.endsAtPause = true;
    }
    QTemporaryDir dir;
    PocketSphinxRecognizer::Service service;
    std::unique_ptr<SpeechRecognizer> recognizer;
    SpeechRecognizer::LiveRequest options;
    Delivered delivered;
};

class LiveSpeechRecognition : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!PocketSphinxDecoder::modelFilesPresent())
            GTEST_SKIP() << "no PocketSphinx model installed";
        if (!LiveAudio::haveSoundServer())
            GTEST_SKIP() << "no sound server; run inside scripts/with-test-services.sh";
    }
    QTemporaryDir dir;
};
} // namespace

TEST_F(LiveSpeechRecognition, OneTranscriptGrowsOverTwoSentencesHeardThroughTheMicrophone)
{
    const QString talk = dir.filePath(QStringLiteral("talk.wav"));
    ASSERT_TRUE(makeTalk(dir.path(),
                         {QStringLiteral("I would like to order a pizza."),
                          QStringLiteral("I would like to order a pizza with cheese.")},
                         2.5, talk));

    LogCapture log;
    SharedMicCapture capture;
    ContinuousSpeechRecognizer live(std::make_shared<PocketSphinxRecognizer::Service>());
    // What observers saw, and how many cycles had ended when they saw it.
    QList<QPair<QString, int>> seen;
    auto finals = [&] { return int(log.startingWith(QStringLiteral("cycle final")).size()); };
    QObject::connect(&live, &ContinuousSpeechRecognizer::livePartialTextChanged, &live,
                     [&] { seen.append({live.livePartialText(), finals()}); });

    ASSERT_TRUE(EventLoop::await(live.start(), 30000)) << live.lastError().toStdString();
    const qint64 token = capture.addConsumer(
        [&live](const AudioBufferPtr &buffer, qint64) { live.appendAudio(buffer); });
    ASSERT_TRUE(capture.start());

    QProcess *player = LiveAudio::play(talk, &live);
    ASSERT_TRUE(EventLoop::runUntil([&] { return player->state() == QProcess::NotRunning; }, 120000));
    EXPECT_TRUE(EventLoop::runUntil([&] { return finals() >= 2; }, 60000)) << live.livePartialText().toStdString();
    const QString transcript = live.livePartialText();

    capture.removeConsumer(token);
    capture.stop();
    live.stop();

    const QStringList first{QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"),
                            QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(transcript, first), 3) << transcript.toStdString();
    EXPECT_TRUE(live.lastError().isNull()) << live.lastError().toStdString();

    // Partial text showed up while the first sentence was still being heard.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_FALSE(seen.first().first.isEmpty());
    EXPECT_EQ(seen.first().second, 0);
    // The first final (the text shown just before its log line) stays the start of everything
    // shown after it: one growing transcript.
    QString afterFirst;
    for (const auto &[text, cyclesDone] : seen)
        if (cyclesDone == 0)
            afterFirst = text;
    ASSERT_FALSE(afterFirst.isEmpty());
    EXPECT_TRUE(transcript.startsWith(afterFirst)) << afterFirst.toStdString() << " | " << transcript.toStdString();
    // Each cycle holds its own sentence. The small recogniser mishears a sentence now and then
    // ("order a pizza" as "art therapy that"), so two of its four words are enough to know it.
    EXPECT_GE(SpeechClip::wordsHeard(afterFirst, first), 2) << afterFirst.toStdString();
    // The second sentence, recognised in a cycle of its own.
    EXPECT_GE(SpeechClip::wordsHeard(transcript.mid(afterFirst.size()), first), 2) << transcript.toStdString();
    EXPECT_EQ(live.livePartialText(), QString());
}

// What the speaker says after a pause, while the cycle that ended there is being finished and the
// next one is not yet listening, opens the next cycle instead of being lost: here all of the
// audio arrives before the first cycle has found its pause, as a stalled machine delivers it.
TEST_F(LiveSpeechRecognition, WordsSaidRightAfterAPauseOpenTheNextCycle)
{
    const QString talk = dir.filePath(QStringLiteral("talk.wav"));
    ASSERT_TRUE(makeTalk(dir.path(),
                         {QStringLiteral("I would like to order a pizza."),
                          QStringLiteral("I would like to order a pizza with cheese.")},
                         1.5, talk));
    const std::vector<float> samples = LiveAudio::floatSamples(talk, 16000, 1);
    ASSERT_FALSE(samples.empty());

    LogCapture log;
    ContinuousSpeechRecognizer live(std::make_shared<PocketSphinxRecognizer::Service>());
    ASSERT_TRUE(EventLoop::await(live.start(), 30000)) << live.lastError().toStdString();
    QString afterFirst;
    QObject::connect(&live, &ContinuousSpeechRecognizer::livePartialTextChanged, &live, [&] {
        if (log.startingWith(QStringLiteral("cycle final")).isEmpty())
            afterFirst = live.livePartialText();
    });
    inBuffers(samples, {16000, 1}, [&](const AudioBufferPtr &buffer) { live.appendAudio(buffer); });
    EXPECT_TRUE(EventLoop::runUntil([&] { return log.startingWith(QStringLiteral("cycle final")).size() >= 2; }, 60000))
        << "the second sentence's cycle to end; heard: " << live.livePartialText().toStdString();
    const QString transcript = live.livePartialText();
    live.stop();

    const QStringList words{QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    ASSERT_FALSE(afterFirst.isEmpty());
    ASSERT_TRUE(transcript.startsWith(afterFirst)) << afterFirst.toStdString() << " | " << transcript.toStdString();
    EXPECT_GE(SpeechClip::wordsHeard(transcript.mid(afterFirst.size()), words), 2) << transcript.toStdString();
}

TEST_F(PocketSphinxLive, PartialsWhileSpeakingThenAFinalAtThePause)
{
    const QString talk = dir.filePath(QStringLiteral("talk.wav"));
    ASSERT_TRUE(makeTalk(dir.path(), {QStringLiteral("I would like to order a pizza.")}, 1.5, talk));
    // A device format of its own: 48 kHz stereo, mixed down and resampled by the request.
    const std::vector<float> samples = LiveAudio::floatSamples(talk, 48000, 2);
    ASSERT_FALSE(samples.empty());
    auto task = recognizer->liveRecognitionTask(options, delivered.handler());
    SpeechRecognizer::LiveTask *request = task.get();
    // In one burst: the pause must be found inside it all the same.
    appendInBuffers(*request, samples, {48000, 2});
    ASSERT_TRUE(EventLoop::runUntil([&] { return delivered.ended(); }, 60000));

    const QList<SpeechRecognizer::Event> events = delivered.all();
    const SpeechRecognizer::Event final = events.last();
    ASSERT_FALSE(final.isError) << final.errorText.toStdString();
    ASSERT_TRUE(final.isFinal);
    EXPECT_GE(SpeechClip::wordsHeard(final.text, {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"),
                                      QStringLiteral("pizza")}),
              3)
        << final.text.toStdString();
    // Partials before it, if any (a burst may be decoded in one go), are words, never finals.
    for (qsizetype i = 0; i + 1 < events.size(); ++i) {
        EXPECT_FALSE(events[i].isFinal);
        EXPECT_FALSE(events[i].text.isEmpty());
    }
    // The task is over: more audio brings nothing more.
    appendInBuffers(*request, samples, {48000, 2});
    EventLoop::runFor(300);
    EXPECT_EQ(delivered.all().size(), events.size());
}

TEST_F(PocketSphinxLive, AudioThatEndsWithoutSpeechReportsIdle)
{
    auto task = recognizer->liveRecognitionTask(options, delivered.handler());
    SpeechRecognizer::LiveTask *request = task.get();
    appendInBuffers(*request, std::vector<float>(16000, 0.0f), {16000, 1});
    request->endAudio();
    ASSERT_TRUE(EventLoop::runUntil([&] { return delivered.ended(); }, 60000));
    ASSERT_EQ(delivered.all().size(), 1);
    EXPECT_TRUE(delivered.all().last().isError);
    EXPECT_EQ(delivered.all().last().errorKind, SpeechRecognizer::ErrorKind::Idle);
}

TEST_F(PocketSphinxLive, CancelIsAnsweredAsCancelled)
{
    auto task = recognizer->liveRecognitionTask(options, delivered.handler());
    SpeechRecognizer::LiveTask *request = task.get();
    appendInBuffers(*request, std::vector<float>(8000, 0.0f), {16000, 1});
    task->cancel();
    ASSERT_TRUE(EventLoop::runUntil([&] { return delivered.ended(); }, 60000));
    EXPECT_EQ(delivered.all().last().errorKind, SpeechRecognizer::ErrorKind::Cancelled);
    EXPECT_EQ(delivered.all().last().errorText, QStringLiteral("Recognition request was canceled"));
}
