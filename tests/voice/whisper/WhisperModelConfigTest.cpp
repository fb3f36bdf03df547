/*
 * Edits the config files of a working checkpoint and checks what loading makes of them. Most cases
 * expect a refusal: a Case holds an edit and two strings, and expectRefused() builds the
 * checkpoint, loads it through loadError() and looks for both strings in the message. The cases
 * cover token ids, numeric ranges, nesting depth and counts that disagree with the weights. The
 * last test also reads mel filter banks in two layouts or has them computed, and compares the
 * resulting weights.
 */
#include "voice/whisper/WhisperEngine.h"
#include "voice/whisper/LogMelFilterbank.h"
#include "voice/whisper/WhisperModelConfig.h"

#include "support/WhisperCheckpoints.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {
using nlohmann::json;

using WhisperCheckpoints::Configs;
using WhisperCheckpoints::CraftedCheckpoint;

// The load error, or "" when the checkpoint loads.
std::string loadError(const CraftedCheckpoint &checkpoint)
{
    // Builds a whole engine, so errors from the weights are caught as well as those from the
    // configs. An exception of another type is not caught here and fails the test.
    try {
        WhisperEngine engine(checkpoint.path());
        return {};
    } catch (const WhisperEngine::Error &e) {
        return e.what();
    }
}

struct Case
{
    // Changes the parsed configs of a checkpoint that would otherwise load, so the edit is the
    // sole reason for a refusal.
    std::function<void(Configs &)> edit;
    // The error names the file and the key.
    const char *errorFile;
    // Matched as a plain substring, so it can also be part of a message or a tensor name, such as
    // "nested deeper" or "decoder.layers.2".
    const char *errorKey;
};

void expectRefused(const Case &c)
{
    const CraftedCheckpoint checkpoint(c.edit);
    const std::string error = loadError(checkpoint);
    // A checkpoint that loads gives an empty message, in which neither string is found, so both
    // checks fail. They are EXPECTs, so the remaining cases of a table still run.
    EXPECT_NE(error.find(c.errorFile), std::string::npos) << c.errorKey << ": " << error;
    EXPECT_NE(error.find(c.errorKey), std::string::npos) << c.errorKey << ": " << error;
}

json nested(int depth)
{
    // Starts from an empty array and wraps it depth times, so nested(2) is [[[]]], three arrays
    // deep. The loop needs no recursion, and json::array makes clear that each step adds a level,
    // where bare braces could be read as a copy.
    json value = json::array();
    for (int i = 0; i < depth; ++i)
        value = json::array({std::move(value)});
    return value;
}

const char *kGeneration = "generation_config.json";
const char *kConfig = "config.json";
const char *kPreprocessor = "preprocessor_config.json";
} // namespace

// 335 is the first id past the end. 18446744073709551615 is 2^64 - 1, which turns into -1 when
// read as a signed 64-bit number, so the check has to come before any narrowing. 1.5 is refused
// and not cut to 1.
TEST(WhisperModelConfigTest, RefusesTokenIdsOutsideTheVocabulary)
{
    // vocab_size is 335, so 334 is the last id.
    const Case cases[] = {
        // 4294967295 once became -1 and set a bit before the suppression table.
        {[](Configs &f) { f.generation["suppress_tokens"] = {1, 4294967295u}; }, kGeneration, "suppress_tokens"},
        {[](Configs &f) { f.generation["suppress_tokens"] = {-1}; }, kGeneration, "suppress_tokens"},
        {[](Configs &f) { f.generation["begin_suppress_tokens"] = {335}; }, kGeneration, "begin_suppress_tokens"},
        {[](Configs &f) { f.generation["lang_to_id"]["<|en|>"] = -5; }, kGeneration, "lang_to_id"},
        {[](Configs &f) { f.generation["task_to_id"]["transcribe"] = 18446744073709551615u; }, kGeneration, "task_to_id"},
        {[](Configs &f) { f.generation["eos_token_id"] = 335; }, kGeneration, "eos_token_id"},
        {[](Configs &f) { f.generation["decoder_start_token_id"] = -1; }, kGeneration, "decoder_start_token_id"},
        // 2^32 + 324 would be 324 if cut to 32 bits.
        {[](Configs &f) { f.generation["prev_sot_token_id"] = 4294967620ll; }, kGeneration, "prev_sot_token_id"},
        {[](Configs &f) { f.generation["no_timestamps_token_id"] = 1.5; }, kGeneration, "no_timestamps_token_id"},
        // Ids the generation config lacks are read from config.json, and named there.
        {[](Configs &f) {
             // The key is erased first because a value in the generation config takes precedence,
             // and the bad one in config.json would not be read.
             f.generation.erase("no_timestamps_token_id");
             f.config["no_timestamps_token_id"] = 100000;
         },
         kConfig, "no_timestamps_token_id"},
        {[](Configs &f) {
             f.generation.erase("suppress_tokens");
             f.config["suppress_tokens"] = {-2};
         },
         kConfig, "suppress_tokens"},
    };
    for (const Case &c : cases)
        expectRefused(c);

    // The edges of the vocabulary are ids like any other.
    const CraftedCheckpoint edges([](Configs &f) { f.generation["suppress_tokens"] = {0, 334}; });
    // The first and last ids must load, which shows that the bounds are not one too strict.
    EXPECT_EQ(loadError(edges), "");
}

// Several values are chosen for what narrowing would make of them. 4294967376 is 2^32 + 80 and
// would pass as 80 mels, and 2147483648 is one more than a 32-bit int holds. A chunk_length of
// 2^28 times 16000 is a multiple of 2^32, so its low 32 bits are 0. 480001 is one sample more than
// 30 seconds at 16000 Hz. Values of the wrong JSON type, such as the string "335", are refused
// too. The last cases are in range by themselves but contradict the weights or the other config.
TEST(WhisperModelConfigTest, RefusesNumbersOutsideTheRangesOfRealCheckpoints)
{
    const Case cases[] = {
        // n_fft 30000 once took 4 GB for the transform at load.
        {[](Configs &f) { f.preprocessor["n_fft"] = 30000; }, kPreprocessor, "n_fft"},
        {[](Configs &f) { f.preprocessor["n_fft"] = 0; }, kPreprocessor, "n_fft"},
        {[](Configs &f) { f.preprocessor["hop_length"] = 0; }, kPreprocessor, "hop_length"},
        {[](Configs &f) { f.preprocessor["hop_length"] = 401; }, kPreprocessor, "hop_length"},
        {[](Configs &f) { f.preprocessor["sampling_rate"] = 0; }, kPreprocessor, "sampling_rate"},
        // chunk_length × sampling_rate once wrapped to 0: a read before the buffer and an endless
        // decode loop.
        {[](Configs &f) { f.preprocessor["chunk_length"] = 268435456; }, kPreprocessor, "chunk_length"},
        {[](Configs &f) { f.preprocessor["n_samples"] = 0; }, kPreprocessor, "n_samples"},
        {[](Configs &f) { f.preprocessor["n_samples"] = 480001; }, kPreprocessor, "n_samples"},
        {[](Configs &f) { f.preprocessor["nb_max_frames"] = 2999; }, kPreprocessor, "nb_max_frames"},
        {[](Configs &f) { f.preprocessor["feature_size"] = 4294967376ll; }, kPreprocessor, "feature_size"},
        {[](Configs &f) { f.config["num_mel_bins"] = 100000; }, kConfig, "num_mel_bins"},
        {[](Configs &f) { f.config["d_model"] = 2147483648ll; }, kConfig, "d_model"},
        {[](Configs &f) { f.config["encoder_layers"] = 1000000; }, kConfig, "encoder_layers"},
        {[](Configs &f) { f.config["decoder_attention_heads"] = 0; }, kConfig, "decoder_attention_heads"},
        {[](Configs &f) { f.config["max_source_positions"] = 1 << 20; }, kConfig, "max_source_positions"},
        {[](Configs &f) { f.config["vocab_size"] = "335"; }, kConfig, "vocab_size"},
        {[](Configs &f) { f.config["architectures"] = nested(1000); }, kConfig, "nested deeper"},
        {[](Configs &f) { f.generation["lang_to_id"]["<|xx|>"] = nested(40); }, kGeneration, "nested deeper"},
        // Counts that the weights contradict.
        {[](Configs &f) { f.config["encoder_layers"] = 1; }, kConfig, "encoder_layers"},
        {[](Configs &f) { f.config["decoder_layers"] = 3; }, "model.safetensors", "decoder.layers.2"},
        {[](Configs &f) { f.config["num_mel_bins"] = 128; }, kPreprocessor, "feature_size"},
    };
    for (const Case &c : cases)
        expectRefused(c);
}

TEST(WhisperModelConfigTest, ReadsTheFilterBankInEitherLayoutOrComputesIt)
{
    // Published has one row per mel, Transposed one row per frequency bin, and Absent leaves the
    // key out so that the bank must be computed.
    enum class Layout { Published, Transposed, Absent };
    const struct
    {
        int mels;
        Layout layout;
    } cases[] = {
        {80, Layout::Published}, {128, Layout::Published}, {80, Layout::Transposed},
        {128, Layout::Transposed}, {80, Layout::Absent}, {128, Layout::Absent},
    };
    // A transform of 400 samples has 400 / 2 + 1 = 201 bins. That differs from both 80 and 128, so
    // the row count tells the two layouts apart.
    const int bins = WhisperCheckpoints::expected()["mel_filters_bins"].get<int>();
    for (const auto &c : cases) {
        const std::vector<float> slaney = LogMelFilterbank::slaneyFilters(16000, 400, c.mels); // [bins][mels]
        // A bank that differs from the computed one, so that reading it is visible: weights scaled by 3.
        const auto shipped = [&](int k, int m) { return 3.0f * slaney[static_cast<size_t>(k) * c.mels + m]; };
        // Stays empty for Layout::Absent, where the edit below erases the key and does not use it.
        json filters = json::array();
        if (c.layout == Layout::Published) {
            // The outer loop runs over mels here and over bins in the other branch; shipped()
            // takes (bin, mel) in both, so the two files hold the same weights.
            for (int m = 0; m < c.mels; ++m) {
                json row = json::array();
                for (int k = 0; k < bins; ++k)
                    row.push_back(shipped(k, m));
                filters.push_back(row);
            }
        } else if (c.layout == Layout::Transposed) {
            for (int k = 0; k < bins; ++k) {
                json row = json::array();
                for (int m = 0; m < c.mels; ++m)
                    row.push_back(shipped(k, m));
                filters.push_back(row);
            }
        }
        const CraftedCheckpoint checkpoint([&](Configs &f) {
            // Both files state the number of mels and must agree, or the load is refused over
            // feature_size.
            f.config["num_mel_bins"] = c.mels;
            f.preprocessor["feature_size"] = c.mels;
            if (c.layout == Layout::Absent)
                f.preprocessor.erase("mel_filters");
            else
                f.preprocessor["mel_filters"] = filters;
        });
        // No engine is built here: the filter bank needs the config alone.
        const auto config = WhisperModelConfig::load(checkpoint.path());
        const LogMelFilterbank bank(config);
        // Must stop the test on a mismatch, since the loops below index the bank by the expected
        // size.
        ASSERT_EQ(bank.filters().size(), slaney.size()) << c.mels;
        for (int k = 0; k < bins; ++k)
            for (int m = 0; m < c.mels; ++m) {
                // Whatever the layout in the file, the bank is held bin by bin: with 80 mels, bin
                // 2 and mel 5 are at 2 * 80 + 5 = 165. Exact equality holds because a float
                // survives the trip through JSON's doubles unchanged.
                const float expected = c.layout == Layout::Absent ? slaney[static_cast<size_t>(k) * c.mels + m] : shipped(k, m);
                ASSERT_EQ(bank.filters()[static_cast<size_t>(k) * c.mels + m], expected)
                    << c.mels << " mels, layout " << static_cast<int>(c.layout) << ", bin " << k << ", mel " << m;
            }
    }

    // Neither layout: 80 rows of 200, and rows of uneven length.
    const Case refused[] = {
        {[](Configs &f) { f.preprocessor["mel_filters"] = json::array({json::array({1.0, 2.0})}); }, kPreprocessor, "mel_filters"},
        {[&](Configs &f) { f.preprocessor["mel_filters"] = json(80, json(bins - 1, 0.0)); }, kPreprocessor, "mel_filters"},
        {[&](Configs &f) {
             // The row count and the other 79 rows are right, so looking at the first row alone
             // would accept this bank. Just row 5, with 202 entries, gives it away.
             json rows(80, json(bins, 0.0));
             rows[5] = json(bins + 1, 0.0);
             f.preprocessor["mel_filters"] = rows;
         },
         kPreprocessor, "mel_filters"},
    };
    // These go through the full engine load, so a bad bank must stop the engine from being built,
    // with the file and key named.
    for (const Case &c : refused)
        expectRefused(c);
}
