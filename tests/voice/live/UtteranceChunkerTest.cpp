/*
 * Drives an UtteranceChunker with generated tones, silence and synthesised speech, then checks the
 * WAV files and speech-state changes it reports. Streams are built in units of detector hops and
 * passed in as buffers of chosen sizes, so the expected lengths follow from hop arithmetic. A test
 * attaches a Recorder, calls prepare with a format, ingests buffers and calls finalize, which
 * closes an utterance that is still open. The recorded lists are read right after finalize without
 * taking the lock, so the tests depend on the callbacks having run by then.
 */
#include "voice/live/UtteranceChunker.h"

#include "voice/live/LiveAudioFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {
// 1024 samples, or 64 ms at 16 kHz: hop 45 ends at sample 46 * 1024 = 47104.
constexpr int hop = VoiceActivityDetector::hopSize;

// Collects what the chunker hands over; the callbacks run on the chunker's queue.
struct Recorder {
    std::mutex lock;
    QStringList files;
    // One entry per change: true when speech starts, false when it ends or is dropped.
    std::vector<bool> states;

    void attach(UtteranceChunker &chunker)
    {
        chunker.setOnUtterance([this](const QString &path) {
            std::lock_guard guard(lock);
            files << path;
        });
        chunker.setOnSpeechStateChange([this](bool on) {
            std::lock_guard guard(lock);
            states.push_back(on);
        });
    }
};

// A chunker writing into a fresh folder, prepared for the processing format, with its events recorded.
struct PreparedChunker {
    // Declared first because members are initialised in declaration order and the chunker takes
    // this folder's path.
    QTemporaryDir dir;
    UtteranceChunker chunker{dir.path()};
    Recorder recorder;

    PreparedChunker()
    {
        recorder.attach(chunker);
        chunker.prepare(UtteranceChunker::processingFormat());
    }
};

// A stream of 16 kHz mono samples built from hops of tone or silence.
std::vector<float> hops(std::initializer_list<std::pair<bool, int>> segments)
{
    std::vector<float> samples;
    // Counts across segments, silence included, so the tone's phase follows the position in the
    // stream and not in the segment.
    std::size_t n = 0;
    for (const auto &[speech, count] : segments) {
        for (int i = 0; i < count * hop; ++i, ++n)
            samples.push_back(speech ? 0.1f * float(std::sin(2 * M_PI * 440 * double(n) / 16000.0)) : 0.0f);
    }
    return samples;
}

// `count` is in floats, not frames: a stereo caller passes twice the frame count, channels
// interleaved. The samples are copied, so the caller's array need not outlive the call.
AudioBufferPtr buffer(const float *samples, std::size_t count, AudioFormat format = UtteranceChunker::processingFormat())
{
    auto b = std::make_shared<AudioBuffer>();
    b->format = format;
    b->samples.assign(samples, samples + count);
    return b;
}

// Feeds the stream in buffers of `size` samples (the last one shorter).
void feed(UtteranceChunker &chunker, const std::vector<float> &stream, std::size_t size)
{
    // 51200 samples in buffers of 1500 give 34 full buffers and one of 200. `size` must not be
    // zero, or the loop would not advance.
    for (std::size_t at = 0; at < stream.size(); at += size)
        chunker.ingest(buffer(stream.data() + at, std::min(size, stream.size() - at)));
}

std::vector<std::size_t> lengths(const QStringList &files)
{
    std::vector<std::size_t> out;
    for (const auto &file : files) {
        const auto wav = LiveAudio::readWav(file);
        // An unreadable file counts as 0 samples, so it keeps its place in the list and fails the
        // comparison instead of vanishing.
        out.push_back(wav ? wav->samples.size() : 0);
    }
    return out;
}

qint16 quantized(float x) { return qint16(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f)); }
} // namespace

// With the default config speech is reported at the fourth loud hop in a row, with a preroll of up
// to six hops that includes those four, and it ends at the sixteenth silent hop in a row. The file
// then runs on to the end of the buffer in which the end was found, unless a next utterance claims
// part of it.
TEST(UtteranceChunker, CutsUtterancesAtTheRightSamples)
{
    using Config = VoiceActivityDetector::Config;
    Config quick = Config::defaultConfig();
    // One loud hop now starts an utterance and the preroll is just that hop, so the file begins at
    // sample 0 and its length is the number of samples fed.
    quick.minSpeechHops = 1;
    quick.preSpeechHops = 1;

    struct Case {
        const char *name;
        std::vector<float> stream;
        std::size_t bufferSize;
        std::vector<std::size_t> expected;
        Config config = Config::defaultConfig();
    } cases[] = {
        // Preroll of hops 8..13, then the rest; the ending buffer joins whole.
        {"onset buffer joins once", hops({{false, 10}, {true, 20}, {false, 20}}), 50 * hop, {42 * hop}},
        // Ends at hop 45 (sample 47104), which lies in the buffer ending at 48000.
        {"buffers not aligned to hops", hops({{false, 10}, {true, 20}, {false, 20}}), 1500, {48000 - 8 * hop}},
        {"preroll over separate buffers", hops({{false, 3}, {true, 4}, {false, 20}}), hop, {22 * hop}},
        // One buffer holds the end of the first utterance and the start of the next: the first
        // keeps hops 0..37, the second starts with its preroll at hop 38.
        {"end and start in one buffer", hops({{true, 20}, {false, 20}, {true, 20}, {false, 20}}), 80 * hop,
         {38 * hop, 42 * hop}},
        {"cut at the maximum, then a new utterance", hops({{true, 474}, {false, 30}}), hop, {468 * hop, 22 * hop}},
        {"3,199 samples make no file", hops({{true, 1}}), hop, {}, quick},
        {"3,200 samples make one", hops({{true, 1}}), hop, {3200}, quick},
    };
    // The last two cases are filled up by silence before finalize (below).
    for (auto &c : cases) {
        QTemporaryDir dir;
        UtteranceChunker chunker(dir.path(), c.config);
        Recorder recorder;
        recorder.attach(chunker);
        chunker.prepare(UtteranceChunker::processingFormat());
        feed(chunker, c.stream, c.bufferSize);
        if (std::string(c.name).find("3,") == 0) {
            // After 1024 tone samples, 2175 or 2176 zeros bring the total to 3199 or 3200. That is
            // far short of sixteen silent hops, so the utterance is still open and finalize has to
            // close it and apply the minimum length.
            const std::vector<float> rest(c.expected.empty() ? 3199 - hop : 3200 - hop, 0.0f);
            chunker.ingest(buffer(rest.data(), rest.size()));
        }
        chunker.finalize();
        EXPECT_EQ(lengths(recorder.files), c.expected) << c.name;
        // The folder must hold no more than was reported, so a too short utterance leaves no file
        // behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), qsizetype(c.expected.size())) << c.name;
        for (const auto &file : recorder.files)
            EXPECT_TRUE(QFileInfo(file).fileName().contains(QRegularExpression(QStringLiteral("^plx-utterance-[0-9A-F]{8}\\.wav$"))))
                << file.toStdString();
    }
}

TEST(UtteranceChunker, WritesTheUtteranceSamplesOnceAndInOrder)
{
    PreparedChunker prepared;
    UtteranceChunker &chunker = prepared.chunker;
    Recorder &recorder = prepared.recorder;
    const auto stream = hops({{false, 10}, {true, 20}, {false, 20}});
    feed(chunker, stream, 1500);
    chunker.finalize();

    ASSERT_EQ(recorder.files.size(), 1);
    const auto wav = LiveAudio::readWav(recorder.files[0]);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->format, 1);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->sampleRate, 16000);
    EXPECT_EQ(wav->byteRate, 32000);
    EXPECT_EQ(wav->blockAlign, 2);
    EXPECT_EQ(wav->bits, 16);
    // Asserted first because the loop indexes the stream by the file's length. The file covers
    // samples 8192 to 47999, 39808 in all.
    ASSERT_EQ(wav->samples.size(), std::size_t(48000 - 8 * hop));
    for (std::size_t i = 0; i < wav->samples.size(); ++i) {
        // Stops at the first difference, since one buffer repeated or lost would shift what
        // follows it.
        ASSERT_EQ(wav->samples[i], quantized(stream[8 * hop + i])) << "sample " << i;
    }
    EXPECT_EQ(recorder.states, (std::vector<bool>{true, false}));
    EXPECT_EQ(QFileInfo(recorder.files[0]).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(UtteranceChunker, PrepareAndFinalizeCloseTheOpenUtterance)
{
    const auto speech = hops({{true, 10}});
    const auto silence = hops({{false, 20}});
    {
        // Same format again: the open utterance goes on.
        PreparedChunker prepared;
        UtteranceChunker &chunker = prepared.chunker;
        Recorder &recorder = prepared.recorder;
        feed(chunker, speech, hop);
        // If this call reset the detector, the ten speech hops would be lost. Kept open, the
        // utterance covers hops 0 to 25: ten of speech and sixteen of silence.
        chunker.prepare(UtteranceChunker::processingFormat());
        feed(chunker, silence, hop);
        chunker.finalize();
        EXPECT_EQ(lengths(recorder.files), (std::vector<std::size_t>{26 * hop}));
    }
    {
        // A new format drops it and says so; the next start is reported again.
        PreparedChunker prepared;
        UtteranceChunker &chunker = prepared.chunker;
        Recorder &recorder = prepared.recorder;
        feed(chunker, speech, hop);
        const AudioFormat other{16000, 2};
        // The ten hops heard so far are 10240 samples, well above the 3200 minimum, so it is the
        // format change and not the length that keeps them out of a file.
        chunker.prepare(other);
        std::vector<float> stereoSilence(2 * 20 * hop, 0.0f);
        chunker.ingest(buffer(stereoSilence.data(), stereoSilence.size(), other));
        std::vector<float> stereoSpeech;
        for (float x : speech)
            stereoSpeech.insert(stereoSpeech.end(), {x, x});
        chunker.ingest(buffer(stereoSpeech.data(), stereoSpeech.size(), other));
        // Counted from the new format, speech is reported at hop 23 and the stream stops after hop
        // 29 with no silence behind it, so the last `false` and the file come from finalize.
        chunker.finalize();
        EXPECT_EQ(recorder.states, (std::vector<bool>{true, false, true, false}));
        // Only the second utterance: 6 hops of preroll and the 6 hops after it, nothing of the first.
        EXPECT_EQ(lengths(recorder.files), (std::vector<std::size_t>{12 * hop}));
    }
    {
        // finalize while silent writes nothing.
        PreparedChunker prepared;
        UtteranceChunker &chunker = prepared.chunker;
        Recorder &recorder = prepared.recorder;
        feed(chunker, silence, hop);
        chunker.finalize();
        chunker.finalize();
        EXPECT_TRUE(recorder.files.isEmpty());
        EXPECT_TRUE(recorder.states.empty());
    }
}

TEST(UtteranceChunker, AnUnwritableFolderLosesTheUtteranceQuietly)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    UtteranceChunker chunker(missing);
    Recorder recorder;
    recorder.attach(chunker);
    chunker.prepare(UtteranceChunker::processingFormat());
    feed(chunker, hops({{true, 10}, {false, 20}, {true, 10}, {false, 20}}), hop);
    chunker.finalize();
    EXPECT_TRUE(recorder.files.isEmpty());
    // A failed write does not stop detection: both utterances are still announced and ended, only
    // no path is handed over.
    EXPECT_EQ(recorder.states, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(UtteranceChunker, AnUnusableFormatDropsBuffersUntilAUsableOne)
{
    QTemporaryDir dir;
    UtteranceChunker chunker(dir.path());
    Recorder recorder;
    recorder.attach(chunker);
    const AudioFormat broken{0, 1};
    chunker.prepare(broken);
    const auto stream = hops({{true, 10}, {false, 20}});
    chunker.ingest(buffer(stream.data(), stream.size(), broken));
    chunker.prepare(UtteranceChunker::processingFormat());
    chunker.ingest(buffer(stream.data(), stream.size()));
    chunker.finalize();
    // The same stream went in twice and holds one whole utterance, so a single file shows that the
    // first pass was dropped and not kept for later.
    EXPECT_EQ(recorder.files.size(), 1);
}

// Real speech: three espeak-ng sentences with two seconds of silence around each, as 48 kHz
// stereo in 100 ms buffers, the way system audio arrives.
TEST(UtteranceChunker, CutsSpokenSentencesIntoOneFileEach)
{
    QTemporaryDir dir;
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    std::vector<double> spoken;
    // Two seconds are about 31 hops at 16 kHz, nearly twice the sixteen that end an utterance, so
    // the pauses separate the sentences. `spoken` receives the length of each sentence in seconds.
    ASSERT_TRUE(LiveAudio::makeSpeech(dir.path(),
                                      {QStringLiteral("The meeting starts at ten tomorrow morning."),
                                       QStringLiteral("Could you send me the quarterly report?"),
                                       QStringLiteral("Thanks, that is all for today.")},
                                      2.0, 48000, 2, speech, &spoken));
    const auto samples = LiveAudio::floatSamples(speech, 48000, 2);
    ASSERT_GT(samples.size(), std::size_t(48000 * 2 * 6));

    const QString out = dir.filePath(QStringLiteral("out"));
    // The chunker does not create its folder, and a separate one keeps speech.wav apart from its
    // output.
    QDir().mkpath(out);
    UtteranceChunker chunker(out);
    Recorder recorder;
    recorder.attach(chunker);
    const AudioFormat format{48000, 2};
    chunker.prepare(format);
    // 9600 floats are 4800 stereo frames; stepping by whole frames keeps left and right in their
    // places.
    for (std::size_t at = 0; at < samples.size(); at += 2 * 4800)
        chunker.ingest(buffer(samples.data() + at, std::min<std::size_t>(2 * 4800, samples.size() - at), format));
    chunker.finalize();

    ASSERT_EQ(recorder.files.size(), 3) << recorder.files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(recorder.states, (std::vector<bool>{true, false, true, false, true, false}));
    for (int i = 0; i < 3; ++i) {
        const auto wav = LiveAudio::readWav(recorder.files[i]);
        ASSERT_TRUE(wav) << "not a valid WAV file: " << recorder.files[i].toStdString();
        EXPECT_EQ(wav->sampleRate, 16000);
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->bits, 16);
        const double seconds = double(wav->samples.size()) / 16000.0;
        // The sentence, plus up to the preroll before it and the closing silence and buffer after.
        EXPECT_GT(seconds, 0.6 * spoken[std::size_t(i)]) << "utterance " << i;
        // The allowance covers six preroll hops (0.384 s), sixteen closing hops (1.024 s) and one
        // buffer (0.1 s), 1.508 s together, with a little room left.
        EXPECT_LT(seconds, spoken[std::size_t(i)] + 1.7) << "utterance " << i;
    }
}
