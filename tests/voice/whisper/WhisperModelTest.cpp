/*
 * Checks the model stack against stored reference arrays: configuration, audio front end, encoder,
 * decoder and weight kernels, plus the refusal of checkpoints that do not hold together. The
 * expected arrays are read by name through reference(), and tests that need a ready engine share
 * the one built by engine(). Computed numbers are mostly held to a tolerance, because float sums
 * taken in another order round differently. Tests that need an altered checkpoint copy its files
 * to a temporary folder first, so the shared one stays as it was.
 */
#include "voice/whisper/SafetensorsFile.h"
#include "voice/whisper/WhisperEngine.h"

#include "support/WhisperCheckpoints.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {
struct Reference
{
    // The initializer opens the file during construction, so get() can rely on it. Each get() call
    // converts the tensor again and returns a new vector.
    SafetensorsFile file = SafetensorsFile::open(QDir(WhisperCheckpoints::folder()).filePath(QStringLiteral("reference.safetensors")));
    std::vector<float> get(const char *name) const { return file.toFloat(name); }
};

const Reference &reference()
{
    // Built on first use rather than at program start, so a failure to open lands in the test that
    // asked. If construction throws, the next call tries again.
    static const Reference r;
    return r;
}

const WhisperEngine &engine()
{
    // Shared as const between tests; a test that needs other weights or settings builds its own
    // model or config.
    static const WhisperEngine e(WhisperCheckpoints::checkpoint(QStringLiteral("random")));
    return e;
}

// Largest absolute difference, reported relative to the reference's largest magnitude.
double relativeError(const std::vector<float> &actual, const std::vector<float> &expected)
{
    // A size mismatch is recorded but does not end the function, so the loop below stops at the
    // shorter length and stays inside both vectors.
    EXPECT_EQ(actual.size(), expected.size());
    // The tiny starting scale keeps the division defined for an empty or all-zero reference. With
    // actual {1.0, 2.1} and expected {1.0, 2.0}, worst is 0.1 and scale is 2.0, so the result is
    // 0.05.
    double worst = 0.0, scale = 1e-12;
    for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        worst = std::max(worst, std::abs(static_cast<double>(actual[i]) - expected[i]));
        scale = std::max(scale, std::abs(static_cast<double>(expected[i])));
    }
    return worst / scale;
}
} // namespace

TEST(WhisperModelTest, ReadsDimensionsAndTokensFromTheCheckpoint)
{
    const auto &config = engine().config();
    const auto &ids = WhisperCheckpoints::expected()["ids"];
    EXPECT_EQ(config.dModel, 64);
    EXPECT_EQ(config.numMelBins, 80);
    EXPECT_EQ(config.vocabSize, WhisperCheckpoints::expected()["vocab_size"].get<int>());
    EXPECT_EQ(config.decoderStartTokenId, ids["<|startoftranscript|>"].get<int>());
    EXPECT_EQ(config.eosTokenId, ids["<|endoftext|>"].get<int>());
    EXPECT_EQ(config.noTimestampsTokenId, ids["<|notimestamps|>"].get<int>());
    EXPECT_EQ(config.prevSotTokenId, ids["<|startofprev|>"].get<int>());
    EXPECT_EQ(config.languageTokenId(QStringLiteral("de")), ids["<|de|>"].get<int>());
    EXPECT_EQ(config.taskToId.at("transcribe"), ids["<|transcribe|>"].get<int>());
    // Compared as whole vectors, so order and count matter as well as the values.
    EXPECT_EQ(config.suppressTokens, (std::vector<int> {1, 2}));
    EXPECT_TRUE(config.isMultilingual);
}

TEST(WhisperModelTest, FrontEndMatchesTheReference)
{
    const std::vector<float> filters = LogMelFilterbank::slaneyFilters(16000, 400, 80);
    EXPECT_LT(relativeError(filters, reference().get("mel_filters")), 1e-5);

    const std::vector<float> audio = reference().get("audio");
    // This comparison is exact: reading the WAV must give the very floats stored in the reference.
    EXPECT_EQ(WhisperEngine::readWav(QDir(WhisperCheckpoints::folder()).filePath(QStringLiteral("clip.wav")), 16000), audio);
    const std::vector<float> features = engine().features(audio.data(), audio.size());
    const std::vector<float> expected = reference().get("features");
    // Has to stop the test on a mismatch, because the loop indexes expected by the length of
    // features.
    ASSERT_EQ(features.size(), expected.size());
    double worst = 0.0;
    for (size_t i = 0; i < features.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(features[i]) - expected[i]));
    // An absolute bound, so it does not loosen when the largest feature grows.
    EXPECT_LT(worst, 2e-3);
}

TEST(WhisperModelTest, EncoderAndDecoderMatchTheReference)
{
    const auto &model = engine().model();
    // The encoder gets the reference's features and not the engine's own, so a front-end deviation
    // cannot show up here as an encoder error.
    const std::vector<float> encoded = model.encode(reference().get("features"), engine().config().nbMaxFrames);
    EXPECT_LT(relativeError(encoded, reference().get("encoder_output")), 1e-3);

    std::vector<int> tokens;
    // The ids are read as floats. A 32-bit float holds integers exactly up to 2^24, so casting
    // token ids below that back to int loses nothing.
    for (float t : reference().get("decoder_tokens"))
        tokens.push_back(static_cast<int>(t));
    const std::vector<float> expected = reference().get("logits");

    // The whole sequence at once.
    auto cache = model.startDecoder(encoded);
    EXPECT_LT(relativeError(model.decode(cache, tokens, 0), expected), 1e-3);

    // A prefill and then one token at a time through the self-attention cache.
    auto stepwise = model.startDecoder(encoded);
    // The sequence must hold at least three tokens for this range to be valid. With five tokens,
    // the prefill yields the rows for positions 0 to 2 and the loop appends those for 3 and 4,
    // which restores the layout of the single call above.
    std::vector<float> logits = model.decode(stepwise, {tokens.begin(), tokens.begin() + 3}, 0);
    for (size_t i = 3; i < tokens.size(); ++i) {
        const auto row = model.decode(stepwise, {tokens[i]}, 0);
        logits.insert(logits.end(), row.begin(), row.end());
    }
    EXPECT_LT(relativeError(logits, expected), 1e-3);
}

TEST(WhisperModelTest, RefusesCheckpointsThatDoNotFitTheirConfiguration)
{
    const QString source = WhisperCheckpoints::checkpoint(QStringLiteral("random"));
    // Makes a checkpoint folder with one thing changed. An empty skip matches no file name, so
    // everything is copied; an empty name means nothing is written afterwards.
    const auto copyWith = [&](const QTemporaryDir &dir, const QString &skip, const QString &name, const QByteArray &content) {
        for (const QString &file : QDir(source).entryList(QDir::Files))
            if (file != skip)
                QFile::copy(QDir(source).filePath(file), dir.filePath(file));
        if (!name.isEmpty()) {
            QFile out(dir.filePath(name));
            // Truncate matters because the copied file of that name is already there and may be
            // longer than the new content.
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(content);
        }
    };
    QFile configFile(QDir(source).filePath(QStringLiteral("config.json")));
    configFile.open(QIODevice::ReadOnly);
    auto config = nlohmann::json::parse(configFile.readAll().toStdString());
    // The weights keep the width of 64 that the configuration test expects, so only the
    // configuration disagrees with them.
    config["d_model"] = 32;
    const struct
    {
        const char *name;
        QString skip;
        QString file;
        QByteArray content;
    } cases[] = {
        {"no weights", QStringLiteral("model.safetensors"), {}, {}},
        {"no tokenizer", QStringLiteral("tokenizer.json"), {}, {}},
        {"config not JSON", {}, QStringLiteral("config.json"), "{"},
        {"shapes differ from config", {}, QStringLiteral("config.json"), QByteArray::fromStdString(config.dump())},
    };
    for (const auto &c : cases) {
        // A new folder for each case, so files left by one cannot complete the next.
        QTemporaryDir dir;
        copyWith(dir, c.skip, c.file, c.content);
        EXPECT_THROW(WhisperEngine engine(dir.path()), WhisperEngine::Error) << c.name;
    }
}

TEST(WhisperModelTest, UsesTheMelFiltersTheCheckpointShips)
{
    const QString source = WhisperCheckpoints::checkpoint(QStringLiteral("random"));
    QFile in(QDir(source).filePath(QStringLiteral("preprocessor_config.json")));
    in.open(QIODevice::ReadOnly);
    const auto preprocessor = nlohmann::json::parse(in.readAll().toStdString());
    // A deliberately different bank: every weight doubled, laid out [frequency bins][mel bins].
    const std::vector<float> slaney = LogMelFilterbank::slaneyFilters(16000, 400, 80);
    nlohmann::json rows = nlohmann::json::array();
    // A 400-point transform has 400 / 2 + 1 = 201 frequency bins. The flat bank runs through the
    // mel bins fastest, so bin 2, mel 5 sits at 2 * 80 + 5 = 165.
    for (int k = 0; k < 201; ++k) {
        nlohmann::json row = nlohmann::json::array();
        for (int m = 0; m < 80; ++m)
            row.push_back(2.0f * slaney[static_cast<size_t>(k) * 80 + m]);
        rows.push_back(row);
    }
    // Replaces only the filter entry and keeps the other preprocessor settings, so the loaded
    // config differs in nothing else.
    const auto writeWith = [&](const QTemporaryDir &dir, const nlohmann::json &filters) {
        for (const QString &file : QDir(source).entryList(QDir::Files))
            QFile::copy(QDir(source).filePath(file), dir.filePath(file));
        auto changed = preprocessor;
        changed["mel_filters"] = filters;
        QFile out(dir.filePath(QStringLiteral("preprocessor_config.json")));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(QByteArray::fromStdString(changed.dump()));
    };

    QTemporaryDir dir;
    writeWith(dir, rows);
    const auto config = WhisperModelConfig::load(dir.path());
    const LogMelFilterbank shipped(config);
    ASSERT_EQ(shipped.filters().size(), slaney.size());
    // Exact equality is fair here: doubling a float changes only its exponent, and the value
    // survives the trip through double and JSON text.
    for (size_t i = 0; i < slaney.size(); ++i)
        ASSERT_EQ(shipped.filters()[i], 2.0f * slaney[i]) << i;

    QTemporaryDir broken;
    // One row of two numbers cannot form a 201 by 80 bank, and loading has to report that rather
    // than fall back to computed filters.
    writeWith(broken, nlohmann::json::array({nlohmann::json::array({1.0, 2.0})}));
    EXPECT_THROW(WhisperModelConfig::load(broken.path()), WhisperModelConfig::Error);
}

TEST(WhisperModelTest, HalfPrecisionKernelsMatchTheWidenedWeights)
{
    // The random checkpoint stores its matrices as F16 and its encoder positions as BF16; the
    // widened model holds every weight as 32-bit floats and runs plain BLAS in 32-bit floats.
    const QString folder = WhisperCheckpoints::checkpoint(QStringLiteral("random"));
    const auto config = WhisperModelConfig::load(folder);
    const auto file = SafetensorsFile::open(QDir(folder).filePath(QStringLiteral("model.safetensors")));
    // The leading true asks for widened weights. The cases below pass false and vary the kernels,
    // all reading from the same opened file.
    const WhisperModel widened(config, file, {true, WhisperWeights::Kernels::F32});
    const std::vector<float> features = reference().get("features");
    std::vector<int> tokens;
    for (float t : reference().get("decoder_tokens"))
        tokens.push_back(static_cast<int>(t));
    // Runs one model from features to logits, decoding from its own encoder output, so encoder
    // differences carry into the logits. The prefill followed by single steps covers decoding with
    // several tokens and with one.
    const auto outputs = [&](const WhisperModel &model) {
        const std::vector<float> encoded = model.encode(features, config.nbMaxFrames);
        auto cache = model.startDecoder(encoded);
        std::vector<float> logits = model.decode(cache, {tokens.begin(), tokens.begin() + 3}, 0);
        for (size_t i = 3; i < tokens.size(); ++i) {
            const auto row = model.decode(cache, {tokens[i]}, 0);
            logits.insert(logits.end(), row.begin(), row.end());
        }
        return std::pair {encoded, logits};
    };
    const auto [expectedEncoded, expectedLogits] = outputs(widened);

    // Bfloat16 products round the encoder's inputs to 8 significant bits (about 5e-3 of the largest
    // output here), so they are held to a looser bound of the 32-bit path; the decoder's steps sum
    // in 32 bits either way.
    const struct
    {
        const char *name;
        WhisperWeights::Kernels kernels;
        // Relative to the largest expected magnitude: if that is 20, a tolerance of 1e-5 allows a
        // drift of 2e-4, and 1.5e-2 allows 0.3.
        double tolerance;
    } cases[] = {{"vector kernels, 32-bit products", WhisperWeights::Kernels::F32, 1e-5},
                 {"portable kernels", WhisperWeights::Kernels::Portable, 1e-5},
                 {"bfloat16 products where the CPU has them", WhisperWeights::Kernels::Auto, 1.5e-2}};
    for (const auto &c : cases) {
        const WhisperModel model(config, file, {false, c.kernels});
        const auto [encoded, logits] = outputs(model);
        EXPECT_LT(relativeError(encoded, expectedEncoded), c.tolerance) << c.name;
        EXPECT_LT(relativeError(logits, expectedLogits), c.tolerance) << c.name;
    }
}
