/*
 * Turns a checkpoint folder's three JSON files into a checked WhisperModelConfig, or throws its
 * Error. load() parses the files first, then fills the struct in dependency order: network shape,
 * token ids bounded by the vocabulary size, then the audio numbers, which are cross-checked
 * against each other and the shape. The helpers in the unnamed namespace do the parsing and range
 * checks, and name the file and usually the key when they refuse a value. languageTokenId() then
 * looks up the language table that load() filled.
 */
#include "voice/whisper/WhisperModelConfig.h"

#include "voice/whisper/CheckpointJson.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace {
using nlohmann::json;

// Each JSON file of a checkpoint is a few KB; tokenizer.json, read elsewhere, is the large one.
constexpr qint64 kMaxConfigBytes = 4 * 1024 * 1024;

json readJson(const QString &folder, const QString &name, bool required)
{
    QFile file(QDir(folder).filePath(name));
    // An optional file that is absent becomes an empty object, so later lookups simply find no key
    // and fall back to the next source or a default.
    if (!file.exists()) {
        if (required)
            throw WhisperModelConfig::Error("missing " + name.toStdString());
        return json::object();
    }
    if (!file.open(QIODevice::ReadOnly))
        throw WhisperModelConfig::Error("cannot read " + name.toStdString());
    // The size is tested before readAll(), so an oversized file is refused without being pulled
    // into memory.
    if (file.size() > kMaxConfigBytes)
        throw WhisperModelConfig::Error(name.toStdString() + " is too large for a model configuration");
    const QByteArray text = file.readAll();
    json value;
    try {
        // Parse errors are rethrown as this class's Error, so callers catch one type and see which
        // file was at fault.
        value = CheckpointJson::parse(text.constData(), text.constData() + text.size());
    } catch (const CheckpointJson::Error &e) {
        throw WhisperModelConfig::Error(name.toStdString() + " is not valid JSON: " + e.what());
    }
    // Valid JSON may still be an array or a bare number, and json::value(), which load() uses,
    // throws a library type error on anything but an object.
    if (!value.is_object())
        throw WhisperModelConfig::Error(name.toStdString() + " is not a JSON object");
    return value;
}

// An integer as 64 bits, so that 4294967295 is not mistaken for -1; empty when the value is not
// an integer or does not fit.
std::optional<int64_t> integer(const json &value)
{
    // Unsigned values go first because is_number_integer() is true for them as well. A number
    // written as 80.0 is floating point, matches neither test and comes back empty.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<uint64_t>();
        // Beyond the signed maximum the cast below would wrap: 18446744073709551615 would turn
        // into -1.
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    return std::nullopt;
}

std::string rangeText(int64_t low, int64_t high)
{
    return std::to_string(low) + "…" + std::to_string(high);
}

// Reads a mandatory integer; an absent key, a wrong type and an out-of-range value all end in the
// same Error. Both bounds are inclusive and must themselves fit an int, since the result is
// narrowed after the check.
int intInRange(const json &object, const char *key, const char *file, int64_t low, int64_t high)
{
    const auto it = object.find(key);
    const std::optional<int64_t> value = it == object.end() ? std::nullopt : integer(*it);
    if (!value || *value < low || *value > high)
        throw WhisperModelConfig::Error(std::string(file) + ": " + key + " missing or not an integer in " + rangeText(low, high));
    return static_cast<int>(*value);
}

// Where a token key is read from: the generation config first, then the model config.
struct Source
{
    const json *object;
    const char *file;
};

// With a vocabulary of 51865, an id of 51865 reads "holds 51865, not a token id in 0…51864".
std::string outsideVocabulary(const char *file, const std::string &key, const json &value, int vocabSize)
{
    return std::string(file) + ": " + key + " holds " + value.dump() + ", not a token id in 0…"
           + std::to_string(vocabSize - 1);
}

int checkedTokenId(const json &value, const char *file, const std::string &key, int vocabSize)
{
    const std::optional<int64_t> id = integer(value);
    if (!id || *id < 0 || *id >= vocabSize)
        throw WhisperModelConfig::Error(outsideVocabulary(file, key, value, vocabSize));
    return static_cast<int>(*id);
}

// A token id, or -1 when absent (an error when required). A present id outside the vocabulary
// refuses the checkpoint: ids index the embedding and per-token tables.
int tokenId(std::initializer_list<Source> sources, const char *key, bool required, int vocabSize)
{
    for (const Source &source : sources) {
        const auto it = source.object->find(key);
        // A null or other non-number counts as absent and lets the next source answer. Any number
        // settles the search, so -1 or 1.5 in the first source throws instead of falling through.
        if (it != source.object->end() && it->is_number())
            return checkedTokenId(*it, source.file, key, vocabSize);
    }
    if (required)
        throw WhisperModelConfig::Error(std::string("generation_config.json: ") + key + " missing");
    return -1;
}

// The first source holding an array wins, even an empty one, so an empty list in the generation
// config overrides a filled one in the model config. Non-numeric entries are skipped, numeric ones
// must be valid ids, and order and duplicates are kept. Without an array in either source the list
// is empty.
std::vector<int> tokenList(std::initializer_list<Source> sources, const char *key, int vocabSize)
{
    for (const Source &source : sources) {
        const auto it = source.object->find(key);
        if (it != source.object->end() && it->is_array()) {
            std::vector<int> ids;
            for (const auto &value : *it)
                if (value.is_number())
                    ids.push_back(checkedTokenId(value, source.file, key, vocabSize));
            return ids;
        }
    }
    return {};
}

// The filter bank as [frequency bins][mel bins]. The published checkpoints store it the other way
// round ([mel bins][frequency bins]); both layouts are accepted and told apart by their shape.
std::vector<std::vector<float>> melFilterRows(const json &filters, int bins, int mels)
{
    const char *pre = "preprocessor_config.json: mel_filters";
    const size_t outer = filters.size();
    // front() needs a non-empty array, which load() checks before calling. A first element that is
    // not a row gives 0, which matches neither layout because both dimensions are at least 1.
    const size_t inner = filters.front().is_array() ? filters.front().size() : 0;
    // With n_fft 400 and 80 mels, 80 rows of 201 is mel-major and 201 rows of 80 is bin-major. If
    // both dimensions are equal both flags are true, and the copy below treats the table as
    // mel-major.
    const bool melMajor = outer == static_cast<size_t>(mels) && inner == static_cast<size_t>(bins);
    const bool binMajor = outer == static_cast<size_t>(bins) && inner == static_cast<size_t>(mels);
    if (!melMajor && !binMajor) {
        if (outer != static_cast<size_t>(bins) && outer != static_cast<size_t>(mels))
            throw WhisperModelConfig::Error(std::string(pre) + " has the wrong number of frequency bins");
        throw WhisperModelConfig::Error(std::string(pre) + " has the wrong number of mel bins");
    }
    std::vector<std::vector<float>> rows(static_cast<size_t>(bins), std::vector<float>(static_cast<size_t>(mels)));
    for (size_t i = 0; i < outer; ++i) {
        const json &row = filters[i];
        // The layout was judged from the first row alone, so each row must have that length before
        // it is indexed up to inner.
        if (!row.is_array() || row.size() != inner)
            throw WhisperModelConfig::Error(std::string(pre) + " has rows of different lengths");
        for (size_t j = 0; j < inner; ++j) {
            if (!row[j].is_number())
                throw WhisperModelConfig::Error(std::string(pre) + " holds a non-number");
            const float value = row[j].get<float>();
            // Mel-major input is transposed while copying: filters[2][10] lands in rows[10][2].
            if (melMajor)
                rows[j][i] = value;
            else
                rows[i][j] = value;
        }
    }
    return rows;
}
} // namespace

WhisperModelConfig WhisperModelConfig::load(const QString &folder)
{
    const json config = readJson(folder, QStringLiteral("config.json"), true);
    const json generation = readJson(folder, QStringLiteral("generation_config.json"), false);
    const json preprocessor = readJson(folder, QStringLiteral("preprocessor_config.json"), true);

    // Bounds every published Whisper checkpoint falls well inside; the buffers sized from these
    // numbers stay within a few hundred MB.
    WhisperModelConfig c;
    const char *cfg = "config.json";
    c.dModel = intInRange(config, "d_model", cfg, 1, 8192);
    c.encoderLayers = intInRange(config, "encoder_layers", cfg, 1, 128);
    c.encoderHeads = intInRange(config, "encoder_attention_heads", cfg, 1, 128);
    c.encoderFfnDim = intInRange(config, "encoder_ffn_dim", cfg, 1, 65536);
    c.decoderLayers = intInRange(config, "decoder_layers", cfg, 1, 128);
    c.decoderHeads = intInRange(config, "decoder_attention_heads", cfg, 1, 128);
    c.decoderFfnDim = intInRange(config, "decoder_ffn_dim", cfg, 1, 65536);
    c.numMelBins = intInRange(config, "num_mel_bins", cfg, 1, 256);
    c.maxSourcePositions = intInRange(config, "max_source_positions", cfg, 1, 4096);
    c.maxTargetPositions = intInRange(config, "max_target_positions", cfg, 1, 4096);
    c.vocabSize = intInRange(config, "vocab_size", cfg, 1, 1 << 20);
    c.scaleEmbedding = config.value("scale_embedding", false);
    // The heads split d_model evenly, which headDim() relies on: 1280 with 20 heads gives 64. The
    // lower bound of 1 on head counts keeps the remainder defined.
    if (c.dModel % c.encoderHeads != 0 || c.dModel % c.decoderHeads != 0)
        throw Error("config.json: d_model is not a multiple of the number of attention heads");
    const std::string activation = config.value("activation_function", std::string("gelu"));
    if (activation != "gelu")
        throw Error("config.json: unsupported activation_function " + activation);

    // Order is priority. The entries point at the local JSON objects, so the list must not outlive
    // this function.
    const std::initializer_list<Source> sources = {{&generation, "generation_config.json"}, {&config, cfg}};
    c.decoderStartTokenId = tokenId(sources, "decoder_start_token_id", true, c.vocabSize);
    c.eosTokenId = tokenId(sources, "eos_token_id", true, c.vocabSize);
    c.noTimestampsTokenId = tokenId(sources, "no_timestamps_token_id", false, c.vocabSize);
    c.prevSotTokenId = tokenId(sources, "prev_sot_token_id", false, c.vocabSize);
    c.suppressTokens = tokenList(sources, "suppress_tokens", c.vocabSize);
    c.beginSuppressTokens = tokenList(sources, "begin_suppress_tokens", c.vocabSize);
    // These tables come from the generation config alone. Entries that are not numbers are
    // skipped, while a number outside the vocabulary refuses the checkpoint.
    for (const char *key : {"lang_to_id", "task_to_id"}) {
        const auto it = generation.find(key);
        if (it == generation.end() || !it->is_object())
            continue;
        auto &target = std::string(key) == "lang_to_id" ? c.langToId : c.taskToId;
        for (const auto &[name, id] : it->items())
            if (id.is_number())
                target[name] = checkedTokenId(id, "generation_config.json", std::string(key) + "." + name, c.vocabSize);
    }
    // Must follow the loop above, since an empty language table forces false whatever the file
    // says. When the key is absent, having any language is enough for true.
    c.isMultilingual = generation.value("is_multilingual", !c.langToId.empty()) && !c.langToId.empty();

    const char *pre = "preprocessor_config.json";
    c.samplingRate = intInRange(preprocessor, "sampling_rate", pre, 8000, 48000);
    c.nFft = intInRange(preprocessor, "n_fft", pre, 2, 4096);
    // n_fft has to be read first because it is the upper limit here; the lower limit of 1 protects
    // the division by hopLength below.
    c.hopLength = intInRange(preprocessor, "hop_length", pre, 1, c.nFft);
    c.chunkLength = intInRange(preprocessor, "chunk_length", pre, 1, 60);
    // At most 60 s × 48 kHz, so the product fits an int.
    const int64_t windowSamples = static_cast<int64_t>(c.chunkLength) * c.samplingRate;
    c.nSamples = static_cast<int>(windowSamples);
    // The sample count is derived, and a stored n_samples serves only as a cross-check: 30 s at
    // 16000 Hz must give 480000.
    if (preprocessor.contains("n_samples") && intInRange(preprocessor, "n_samples", pre, 1, windowSamples) != windowSamples)
        throw Error("preprocessor_config.json: n_samples differs from chunk_length × sampling_rate");
    // Integer division drops a partial last hop. 480000 samples with a hop of 160 give 3000
    // frames, which need (3000 + 1) / 2 = 1500 encoder positions in the check further down.
    c.nbMaxFrames = c.nSamples / c.hopLength;
    if (preprocessor.contains("nb_max_frames") && intInRange(preprocessor, "nb_max_frames", pre, 1, c.nSamples) != c.nbMaxFrames)
        throw Error("preprocessor_config.json: nb_max_frames does not match n_samples / hop_length");
    const int featureSize = intInRange(preprocessor, "feature_size", pre, 1, 256);
    if (featureSize != c.numMelBins)
        throw Error("preprocessor_config.json: feature_size differs from num_mel_bins");
    // Two stride-1 and stride-2 convolutions turn the frames of a window into encoder positions.
    if ((static_cast<int64_t>(c.nbMaxFrames) + 1) / 2 > c.maxSourcePositions)
        throw Error("config.json: max_source_positions is shorter than one audio window");

    // An absent, non-array or empty filter bank is accepted and leaves melFilters empty. Otherwise
    // it must have n_fft / 2 + 1 frequency bins, 201 for an n_fft of 400.
    const auto filters = preprocessor.find("mel_filters");
    if (filters != preprocessor.end() && filters->is_array() && !filters->empty())
        c.melFilters = melFilterRows(*filters, c.nFft / 2 + 1, c.numMelBins);
    return c;
}

// Takes the bare code and ignores surrounding spaces and case: " EN " is looked up as "<|en|>". A
// language the checkpoint does not list gives an empty result, not an error.
std::optional<int> WhisperModelConfig::languageTokenId(const QString &language) const
{
    const auto it = langToId.find("<|" + language.trimmed().toLower().toStdString() + "|>");
    if (it == langToId.end())
        return std::nullopt;
    return it->second;
}
