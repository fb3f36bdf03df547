#include "voice/whisper/WhisperModelConfig.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace {
using nlohmann::json;

json readJson(const QString &folder, const QString &name, bool required)
{
    QFile file(QDir(folder).filePath(name));
    if (!file.exists()) {
        if (required)
            throw WhisperModelConfig::Error("missing " + name.toStdString());
        return json::object();
    }
    if (!file.open(QIODevice::ReadOnly))
        throw WhisperModelConfig::Error("cannot read " + name.toStdString());
    try {
        json value = json::parse(file.readAll().toStdString());
        if (!value.is_object())
            throw WhisperModelConfig::Error(name.toStdString() + " is not a JSON object");
        return value;
    } catch (const json::exception &e) {
        throw WhisperModelConfig::Error(name.toStdString() + " is not valid JSON: " + e.what());
    }
}

int positiveInt(const json &object, const char *key, const char *file)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer() || it->get<long long>() <= 0 || it->get<long long>() > (1 << 30))
        throw WhisperModelConfig::Error(std::string(file) + ": " + key + " missing or not a positive integer");
    return it->get<int>();
}

// A token id from the generation config, else the model config, else -1 (or an error when needed).
int tokenId(const json &generation, const json &config, const char *key, bool required)
{
    for (const json *source : {&generation, &config}) {
        const auto it = source->find(key);
        if (it != source->end() && it->is_number_integer())
            return it->get<int>();
    }
    if (required)
        throw WhisperModelConfig::Error(std::string("generation_config.json: ") + key + " missing");
    return -1;
}

std::vector<int> tokenList(const json &generation, const json &config, const char *key)
{
    for (const json *source : {&generation, &config}) {
        const auto it = source->find(key);
        if (it != source->end() && it->is_array()) {
            std::vector<int> ids;
            for (const auto &value : *it)
                if (value.is_number_integer() && value.get<long long>() >= 0)
                    ids.push_back(value.get<int>());
            return ids;
        }
    }
    return {};
}
} // namespace

WhisperModelConfig WhisperModelConfig::load(const QString &folder)
{
    const json config = readJson(folder, QStringLiteral("config.json"), true);
    const json generation = readJson(folder, QStringLiteral("generation_config.json"), false);
    const json preprocessor = readJson(folder, QStringLiteral("preprocessor_config.json"), true);

    WhisperModelConfig c;
    const char *cfg = "config.json";
    c.dModel = positiveInt(config, "d_model", cfg);
    c.encoderLayers = positiveInt(config, "encoder_layers", cfg);
    c.encoderHeads = positiveInt(config, "encoder_attention_heads", cfg);
    c.encoderFfnDim = positiveInt(config, "encoder_ffn_dim", cfg);
    c.decoderLayers = positiveInt(config, "decoder_layers", cfg);
    c.decoderHeads = positiveInt(config, "decoder_attention_heads", cfg);
    c.decoderFfnDim = positiveInt(config, "decoder_ffn_dim", cfg);
    c.numMelBins = positiveInt(config, "num_mel_bins", cfg);
    c.maxSourcePositions = positiveInt(config, "max_source_positions", cfg);
    c.maxTargetPositions = positiveInt(config, "max_target_positions", cfg);
    c.vocabSize = positiveInt(config, "vocab_size", cfg);
    c.scaleEmbedding = config.value("scale_embedding", false);
    if (c.dModel % c.encoderHeads != 0 || c.dModel % c.decoderHeads != 0)
        throw Error("config.json: d_model is not a multiple of the number of attention heads");
    const std::string activation = config.value("activation_function", std::string("gelu"));
    if (activation != "gelu")
        throw Error("config.json: unsupported activation_function " + activation);

    c.decoderStartTokenId = tokenId(generation, config, "decoder_start_token_id", true);
    c.eosTokenId = tokenId(generation, config, "eos_token_id", true);
    c.noTimestampsTokenId = tokenId(generation, config, "no_timestamps_token_id", false);
    c.prevSotTokenId = tokenId(generation, config, "prev_sot_token_id", false);
    c.suppressTokens = tokenList(generation, config, "suppress_tokens");
    c.beginSuppressTokens = tokenList(generation, config, "begin_suppress_tokens");
    for (const char *key : {"lang_to_id", "task_to_id"}) {
        const auto it = generation.find(key);
        if (it == generation.end() || !it->is_object())
            continue;
        auto &target = std::string(key) == "lang_to_id" ? c.langToId : c.taskToId;
        for (const auto &[name, id] : it->items())
            if (id.is_number_integer())
                target[name] = id.get<int>();
    }
    c.isMultilingual = generation.value("is_multilingual", !c.langToId.empty()) && !c.langToId.empty();

    const auto checkToken = [&](int id, const char *what) {
        if (id >= c.vocabSize)
            throw Error(std::string("token id of ") + what + " is outside the vocabulary");
    };
    checkToken(c.decoderStartTokenId, "decoder_start_token_id");
    checkToken(c.eosTokenId, "eos_token_id");
    checkToken(c.noTimestampsTokenId, "no_timestamps_token_id");
    checkToken(c.prevSotTokenId, "prev_sot_token_id");
    for (const auto &entry : c.langToId)
        checkToken(entry.second, "a language");
    for (const auto &entry : c.taskToId)
        checkToken(entry.second, "a task");
    if (c.decoderStartTokenId < 0 || c.eosTokenId < 0)
        throw Error("generation_config.json: negative special token id");

    const char *pre = "preprocessor_config.json";
    c.samplingRate = positiveInt(preprocessor, "sampling_rate", pre);
    c.nFft = positiveInt(preprocessor, "n_fft", pre);
    c.hopLength = positiveInt(preprocessor, "hop_length", pre);
    c.chunkLength = positiveInt(preprocessor, "chunk_length", pre);
    c.nSamples = preprocessor.contains("n_samples") ? positiveInt(preprocessor, "n_samples", pre) : c.chunkLength * c.samplingRate;
    c.nbMaxFrames = preprocessor.contains("nb_max_frames") ? positiveInt(preprocessor, "nb_max_frames", pre) : c.nSamples / c.hopLength;
    const int featureSize = positiveInt(preprocessor, "feature_size", pre);
    if (featureSize != c.numMelBins)
        throw Error("preprocessor_config.json: feature_size differs from num_mel_bins");
    if (c.nbMaxFrames != c.nSamples / c.hopLength)
        throw Error("preprocessor_config.json: nb_max_frames does not match n_samples / hop_length");
    // Two stride-1 and stride-2 convolutions turn the frames of a window into encoder positions.
    if ((c.nbMaxFrames + 1) / 2 > c.maxSourcePositions)
        throw Error("config.json: max_source_positions is shorter than one audio window");

    const auto filters = preprocessor.find("mel_filters");
    if (filters != preprocessor.end() && filters->is_array() && !filters->empty()) {
        const size_t bins = static_cast<size_t>(c.nFft / 2 + 1);
        if (filters->size() != bins)
            throw Error("preprocessor_config.json: mel_filters has the wrong number of frequency bins");
        for (const auto &row : *filters) {
            if (!row.is_array() || row.size() != static_cast<size_t>(c.numMelBins))
                throw Error("preprocessor_config.json: mel_filters has the wrong number of mel bins");
            std::vector<float> values;
            values.reserve(row.size());
            for (const auto &v : row) {
                if (!v.is_number())
                    throw Error("preprocessor_config.json: mel_filters holds a non-number");
                values.push_back(v.get<float>());
            }
            c.melFilters.push_back(std::move(values));
        }
    }
    return c;
}

std::optional<int> WhisperModelConfig::languageTokenId(const QString &language) const
{
    const auto it = langToId.find("<|" + language.trimmed().toLower().toStdString() + "|>");
    if (it == langToId.end())
        return std::nullopt;
    return it->second;
}
