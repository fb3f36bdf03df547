/*
 * Runs WhisperEngine from audio to text on small checkpoints, picked by name, that steer decoding
 * into a known course such as a fixed transcript, flat logits or a likely silence. Most tests take
 * a shared engine from engine(), the options from english() and the recording from clip(), then
 * inspect the returned windows and text. Expected token ids come from
 * WhisperCheckpoints::expected(). Tests that need altered configs build their own checkpoint and
 * engine, so the shared ones stay as they were loaded.
 */
#include "voice/whisper/WhisperEngine.h"

#include "support/WhisperCheckpoints.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {
// Loads a checkpoint on first use and keeps the engine until the process ends, so the returned
// reference stays valid across tests. The map has no lock: get the engines before starting
// threads, as the concurrency test does.
const WhisperEngine &engine(const char *name)
{
    static std::map<std::string, std::unique_ptr<WhisperEngine>> engines;
    // Indexing inserts an empty pointer for a new name. If the constructor throws, the slot stays
    // empty and the next call tries the load again.
    auto &slot = engines[name];
    if (!slot)
        slot = std::make_unique<WhisperEngine>(WhisperCheckpoints::checkpoint(QString::fromLatin1(name)));
    return *slot;
}

WhisperDecodingOptions english()
{
    WhisperDecodingOptions options;
    options.language = QStringLiteral("en");
    // A fixed seed makes sampled text repeatable, which the tests rely on when they compare two
    // runs.
    options.seed = 7;
    return options;
}

QString clip()
{
    return QDir(WhisperCheckpoints::folder()).filePath(QStringLiteral("clip.wav"));
}

int tokenId(const char *name)
{
    return WhisperCheckpoints::expected()["ids"][name].get<int>();
}
} // namespace

TEST(WhisperDecodingTest, TranscribesAWavFileThroughTheWholePath)
{
    engine("forced").prewarm();
    const auto result = engine("forced").transcribeFile(clip(), english());
    EXPECT_EQ(result.text, QStringLiteral("hello world"));
    ASSERT_EQ(result.windows.size(), 1u);
    const auto &window = result.windows.front();
    EXPECT_EQ(window.final.tokens, WhisperCheckpoints::expected()["forced_tokens"].get<std::vector<int>>());
    // No fallback and temperature 0 belong together: the first attempt was accepted. Its average
    // log probability lies above -1.0, the value that the flat checkpoint below falls short of.
    EXPECT_EQ(window.fallbacks, 0);
    EXPECT_EQ(window.final.temperature, 0.0);
    EXPECT_FALSE(window.noSpeech);
    EXPECT_GT(window.final.avgLogProb, -1.0);
    EXPECT_EQ(window.languageTokenId, tokenId("<|en|>"));
}

TEST(WhisperDecodingTest, OneEngineServesConcurrentTranscriptions)
{
    const auto &forced = engine("forced");
    const auto &random = engine("random");
    // Taken from a run with no other thread active, as the reference for the concurrent runs.
    const QString expectedRandom = random.transcribeFile(clip(), english()).text;
    QString texts[4];
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own element of texts, so no lock is needed, and the joins below must come before the
    // texts are read. Two threads share each engine.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { texts[i] = (i % 2 ? random : forced).transcribeFile(clip(), english()).text; });
    for (auto &thread : threads)
        thread.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(texts[i], i % 2 ? expectedRandom : QStringLiteral("hello world")) << i;
}

TEST(WhisperDecodingTest, DetectsTheLanguageWithoutAHint)
{
    WhisperDecodingOptions options = english();
    // An empty language asks the engine to detect it. The checkpoint answers German, which differs
    // from the "en" of english(), so a leftover hint would be noticed.
    options.language.clear();
    const auto result = engine("forced").transcribeFile(clip(), options);
    ASSERT_EQ(result.windows.size(), 1u);
    EXPECT_EQ(result.windows.front().languageTokenId, tokenId("<|de|>"));
    EXPECT_EQ(result.text, QStringLiteral("hello world"));

    // A language the checkpoint does not know is an error and does not fall back to detection.
    options.language = QStringLiteral("xx");
    EXPECT_THROW(engine("forced").transcribeFile(clip(), options), WhisperEngine::Error);
}

TEST(WhisperDecodingTest, FlatLogitsFallBackThroughEveryTemperature)
{
    WhisperDecodingOptions options = english();
    // Keeps the four attempts short. The token count below equals this limit, so the kept attempt
    // ended by length and not by an end-of-text token.
    options.sampleLength = 40;
    const auto result = engine("flat").transcribeFile(clip(), options);
    ASSERT_EQ(result.windows.size(), 1u);
    const auto &window = result.windows.front();
    // Three fallbacks mean four attempts, the last at 0.6. Its average is still below -1.0, yet it
    // is kept because no higher temperature is left to try.
    EXPECT_EQ(window.fallbacks, 3);
    EXPECT_NEAR(window.final.temperature, 0.6, 1e-9);
    EXPECT_LT(window.final.avgLogProb, -1.0);
    // At most sampleLength tokens per window, and no control token in them.
    EXPECT_EQ(window.final.tokens.size(), 40u);
    for (int token : window.final.tokens)
        EXPECT_FALSE(engine("flat").tokenizer().isAdded(token));
    // A poor average alone does not make a window silent; the text is kept.
    EXPECT_FALSE(window.noSpeech);
    EXPECT_FALSE(result.text.isEmpty());
}

TEST(WhisperDecodingTest, ConfidentNoSpeechYieldsEmptyText)
{
    const auto result = engine("nospeech").transcribeFile(clip(), english());
    ASSERT_EQ(result.windows.size(), 1u);
    const auto &window = result.windows.front();
    // With a no-speech probability above 0.6 the window is marked silent and its text dropped, and
    // no retry at a higher temperature is made.
    EXPECT_GT(window.final.noSpeechProb, 0.6);
    EXPECT_TRUE(window.noSpeech);
    EXPECT_EQ(window.fallbacks, 0);
    EXPECT_EQ(result.text, QString());
}

TEST(WhisperDecodingTest, NoSpeechWithConfidentWordsKeepsTheWords)
{
    const auto result = engine("confident").transcribeFile(clip(), english());
    ASSERT_EQ(result.windows.size(), 1u);
    // The probability is above 0.6 as in the test before, but here the flag must stay false: a
    // high no-speech probability is not enough when the decoded words are confident.
    EXPECT_GT(result.windows.front().final.noSpeechProb, 0.6);
    EXPECT_FALSE(result.windows.front().noSpeech);
    EXPECT_EQ(result.text, QStringLiteral("hello world"));
}

TEST(WhisperDecodingTest, SplitsLongAudioIntoWindowsAndDropsAShortTail)
{
    const auto &forced = engine("forced");
    // Rate and window length come from the loaded config, so the cases follow the checkpoint. With
    // 16000 Hz and 480000-sample windows they would be 0, 8000, 488000 and 512000 samples, the
    // last two leaving tails of 0.5 and 2 seconds.
    const int rate = forced.config().samplingRate;
    const size_t window = static_cast<size_t>(forced.config().nSamples);
    const struct
    {
        size_t samples;
        size_t windows;
    } cases[] = {
        {0, 0},
        {static_cast<size_t>(rate / 2), 1}, // a short clip is still decoded
        {window + static_cast<size_t>(rate / 2), 1}, // a half-second tail is not
        {window + static_cast<size_t>(rate * 2), 2},
    };
    for (const auto &c : cases) {
        // This checkpoint gives its transcript for a constant signal too, so the number of windows
        // can be read from the repeated text as well.
        const auto result = forced.transcribe(std::vector<float>(c.samples, 0.01f), english());
        EXPECT_EQ(result.windows.size(), c.windows) << c.samples;
        // Window texts are joined by one space, so two windows give "hello world hello world". No
        // samples give no windows and an empty text, not an error.
        EXPECT_EQ(result.text, c.windows == 0 ? QString() : QStringList(c.windows, QStringLiteral("hello world")).join(QLatin1Char(' ')));
    }
}

TEST(WhisperDecodingTest, APromptPrecedesTheTranscriptTokens)
{
    // The prompt shifts the decoder positions the forced checkpoint keys on, so its text changes;
    // what must hold is that a prompt longer than the decoder's context is cut to its last half
    // and decoding still completes within the window's limits.
    WhisperDecodingOptions options = english();
    options.prompt = QStringLiteral("Vocabulary the speaker uses: ") + QStringLiteral("whisper, speech, ").repeated(60);
    options.sampleLength = 8;
    const auto result = engine("random").transcribeFile(clip(), options);
    ASSERT_EQ(result.windows.size(), 1u);
    // An upper bound only, as decoding may reach end-of-text sooner.
    EXPECT_LE(result.windows.front().final.tokens.size(), 8u);
}

TEST(WhisperDecodingTest, ReadsPcmWavAndRefusesOtherAudio)
{
    const auto wav = [](int format, int channels, int rate, int bits, const QByteArray &data) {
        // The RIFF size is left at zero, and the stereo file below must still be read, so the
        // reader may not depend on that field.
        QByteArray bytes = "RIFF" + QByteArray(4, '\0') + "WAVEfmt ";
        const auto le = [&bytes](uint32_t value, int size) {
            for (int i = 0; i < size; ++i)
                bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
        };
        // A PCM format chunk has 16 bytes. For the stereo case the byte rate below is 16000 * 2 *
        // 16 / 8 = 64000 and the frame size 2 * 16 / 8 = 4.
        le(16, 4);
        le(format, 2);
        le(channels, 2);
        le(rate, 4);
        le(rate * channels * bits / 8, 4);
        le(channels * bits / 8, 2);
        le(bits, 2);
        bytes += "LIST";
        // The chunk has an even length, so RIFF needs no padding byte before the next one.
        le(2, 4);
        bytes += "ab"; // an unrelated chunk before the audio
        bytes += "data";
        le(data.size(), 4);
        return bytes + data;
    };
    QTemporaryDir dir;
    const auto read = [&](const QByteArray &bytes) {
        const QString path = dir.filePath(QStringLiteral("clip.wav"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        // The file object is still in scope when readWav opens the path, so it must be closed
        // first to get the buffered bytes onto disk.
        file.close();
        return WhisperEngine::readWav(path, 16000);
    };
    // Stereo frames are averaged: (16384 + 0) / 2 and (-32768 + -32768) / 2.
    const auto stereo = read(wav(1, 2, 16000, 16, QByteArray::fromHex("00400000" "00800080")));
    // Samples are scaled by 1 / 32768: the first frame averages to 8192, which is 0.25, and the
    // second to -32768, which is -1.
    EXPECT_EQ(stereo, (std::vector<float> {0.25f, -1.0f}));
    // A rate other than the requested 16000 is refused, not resampled, and 8-bit samples are
    // refused on the next line.
    EXPECT_THROW(read(wav(1, 1, 8000, 16, QByteArray(4, '\0'))), WhisperEngine::Error);
    EXPECT_THROW(read(wav(1, 1, 16000, 8, QByteArray(4, '\0'))), WhisperEngine::Error);
    EXPECT_THROW(read(QByteArray("not a wav file at all")), WhisperEngine::Error);
    // 12 bytes of RIFF header, 8 of chunk header and 16 of format make 36, so the cut leaves a
    // valid format but no data chunk.
    EXPECT_THROW(read(wav(1, 1, 16000, 16, {}).left(36)), WhisperEngine::Error);
}

TEST(WhisperDecodingTest, ControlTokensMissingFromTheGenerationConfigComeFromTheTokenizer)
{
    WhisperDecodingOptions prompted = english();
    prompted.prompt = QStringLiteral("hello there");
    const auto tokens = [](const WhisperEngine &e, const WhisperDecodingOptions &options) {
        const auto result = e.transcribeFile(clip(), options);
        // No windows give an empty list, so a failed run shows as a mismatch and front() is not
        // called on an empty vector.
        return result.windows.empty() ? std::vector<int> {} : result.windows.front().final.tokens;
    };
    const auto &complete = engine("forced");
    // The prompt moves the positions the forced checkpoint keys on, so a dropped prompt shows.
    ASSERT_EQ(tokens(complete, english()), WhisperCheckpoints::expected()["forced_tokens"].get<std::vector<int>>());
    ASSERT_NE(tokens(complete, prompted), tokens(complete, english()));

    for (const char *key : {"no_timestamps_token_id", "prev_sot_token_id"}) {
        const WhisperCheckpoints::CraftedCheckpoint lacking(
            [key](WhisperCheckpoints::Configs &f) {
                // The key must go from both configs, because an id that the generation config
                // lacks is looked up in config.json before the tokenizer is the only source left.
                f.generation.erase(key);
                f.config.erase(key);
            },
            QStringLiteral("forced"));
        const WhisperEngine e(lacking.path());
        // The plain run depends on the no-timestamps id and the prompted run also on the id that
        // introduces the prompt, so both are compared for each key.
        EXPECT_EQ(tokens(e, english()), tokens(complete, english())) << key;
        EXPECT_EQ(tokens(e, prompted), tokens(complete, prompted)) << key;
    }
}

TEST(WhisperDecodingTest, TheFirstSampledTokenIsNeitherBlankNorEndOfText)
{
    // The checkpoint's first choice is end-of-text and its second the blank; both are barred at
    // the first step only, so the third choice opens the text and end-of-text closes it later.
    const WhisperEngine e(WhisperCheckpoints::checkpoint(QStringLiteral("eotfirst")));
    const auto result = e.transcribeFile(clip(), english());
    ASSERT_EQ(result.windows.size(), 1u);
    EXPECT_EQ(result.windows.front().final.tokens, WhisperCheckpoints::expected()["forced_tokens"].get<std::vector<int>>());
    EXPECT_EQ(result.text, QStringLiteral("hello world"));
    EXPECT_EQ(result.windows.front().fallbacks, 0);

    // Without the checkpoint's list nothing is barred, and the window ends at once.
    const WhisperCheckpoints::CraftedCheckpoint unbarred(
        [](WhisperCheckpoints::Configs &f) {
            // The lists are emptied, not erased: a list absent from the generation config would be
            // read from config.json, so both files say that nothing is barred.
            f.generation["begin_suppress_tokens"] = nlohmann::json::array();
            f.config["begin_suppress_tokens"] = nlohmann::json::array();
        },
        QStringLiteral("eotfirst"));
    const auto open = WhisperEngine(unbarred.path()).transcribeFile(clip(), english());
    ASSERT_EQ(open.windows.size(), 1u);
    // End-of-text closes the window but is not stored among its tokens, so an immediate end leaves
    // the list empty.
    EXPECT_TRUE(open.windows.front().final.tokens.empty());
}
