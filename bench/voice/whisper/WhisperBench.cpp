// Cost of the on-device Whisper engine with random weights in the real shapes of whisper-base
// and whisper-large-v3-turbo: one 30-second encoder window, the decoder prefill and 20 greedy
// steps (about what a 5-second clip of speech needs), and the real-time factor of a 5 s clip.
// Run: whisper_bench [--benchmark_filter=base]; set OPENBLAS_NUM_THREADS and taskset to pin cores.
#include "voice/whisper/LogMelFilterbank.h"
#include "voice/whisper/SafetensorsFile.h"
#include "voice/whisper/WhisperModel.h"
#include "voice/whisper/WhisperModelConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <sys/resource.h>

namespace {
// The sizes from which both the config files and the tensor shapes are made. One value of heads
// and one of ffn serve encoder and decoder alike, and d must divide evenly by heads: 512 / 8 and
// 1280 / 20 both give 64.
struct Shape
{
    const char *name;
    int d, encLayers, decLayers, heads, ffn, mels, vocab;
};

// The benchmarks pick rows by index, so the order matters: row 0 is base and row 1 is
// large-v3-turbo.
const Shape kShapes[] = {
    {"base", 512, 6, 6, 8, 2048, 80, 51865},
    {"large-v3-turbo", 1280, 32, 4, 20, 5120, 128, 51866},
};

void writeJson(const QString &path, const nlohmann::json &value)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(value.dump()));
}

// Writes config files and an F16 safetensors file of random weights in the checkpoint's names.
void writeCheckpoint(const QString &folder, const Shape &s)
{
    // The 1500 and 448 positions here must equal the first dimension of the two embed_positions
    // tensors below.
    writeJson(folder + "/config.json",
              {{"d_model", s.d}, {"encoder_layers", s.encLayers}, {"decoder_layers", s.decLayers},
               {"encoder_attention_heads", s.heads}, {"decoder_attention_heads", s.heads}, {"encoder_ffn_dim", s.ffn},
               {"decoder_ffn_dim", s.ffn}, {"num_mel_bins", s.mels}, {"max_source_positions", 1500},
               {"max_target_positions", 448}, {"vocab_size", s.vocab}, {"decoder_start_token_id", 50258},
               {"eos_token_id", 50257}, {"activation_function", "gelu"}});
    writeJson(folder + "/generation_config.json", {{"no_timestamps_token_id", 50363}});
    // These values depend on each other: 30 s at 16,000 Hz is 480,000 samples, and a hop of 160
    // turns them into 3,000 frames. Whisper's second convolution halves that to the 1,500 encoder
    // positions.
    writeJson(folder + "/preprocessor_config.json",
              {{"feature_size", s.mels}, {"hop_length", 160}, {"n_fft", 400}, {"sampling_rate", 16000},
               {"chunk_length", 30}, {"n_samples", 480000}, {"nb_max_frames", 3000}});

    // The order in which tensors are added decides their place in the data section. The JSON
    // header sorts its keys by name, which does no harm because each entry carries its own
    // offsets.
    std::vector<std::pair<std::string, std::vector<int64_t>>> tensors;
    const int64_t d = s.d;
    const auto add = [&](const std::string &name, std::vector<int64_t> shape) { tensors.emplace_back(name, shape); };
    // Weights are stored as rows of outputs, so the shape is {out, in}: fc1 of the base shape is
    // {2048, 512}, and fc2 is the reverse.
    const auto linear = [&](const std::string &name, int64_t in, int64_t out, bool bias) {
        add(name + ".weight", {out, in});
        if (bias)
            add(name + ".bias", {out});
    };
    const auto norm = [&](const std::string &name) {
        add(name + ".weight", {d});
        add(name + ".bias", {d});
    };
    // k_proj has no bias, as in Whisper's published checkpoints; the other three projections have
    // one.
    const auto attention = [&](const std::string &name) {
        linear(name + ".q_proj", d, d, true);
        linear(name + ".k_proj", d, d, false);
        linear(name + ".v_proj", d, d, true);
        linear(name + ".out_proj", d, d, true);
    };
    // Convolution weights are {output channels, input channels, kernel width}, so the first layer
    // maps the mel bins to d channels.
    add("model.encoder.conv1.weight", {d, s.mels, 3});
    add("model.encoder.conv1.bias", {d});
    add("model.encoder.conv2.weight", {d, d, 3});
    add("model.encoder.conv2.bias", {d});
    add("model.encoder.embed_positions.weight", {1500, d});
    for (int i = 0; i < s.encLayers; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i);
        norm(p + ".self_attn_layer_norm");
        attention(p + ".self_attn");
        norm(p + ".final_layer_norm");
        linear(p + ".fc1", d, s.ffn, true);
        linear(p + ".fc2", s.ffn, d, true);
    }
    norm("model.encoder.layer_norm");
    // Whisper reuses this matrix to turn decoder output into logits, so no separate output
    // projection is written.
    add("model.decoder.embed_tokens.weight", {s.vocab, d});
    add("model.decoder.embed_positions.weight", {448, d});
    for (int i = 0; i < s.decLayers; ++i) {
        const std::string p = "model.decoder.layers." + std::to_string(i);
        norm(p + ".self_attn_layer_norm");
        attention(p + ".self_attn");
        // Decoder layers have a second attention block with its own norm, which reads the encoder
        // output.
        norm(p + ".encoder_attn_layer_norm");
        attention(p + ".encoder_attn");
        norm(p + ".final_layer_norm");
        linear(p + ".fc1", d, s.ffn, true);
        linear(p + ".fc2", s.ffn, d, true);
    }
    norm("model.decoder.layer_norm");

    nlohmann::json header = nlohmann::json::object();
    uint64_t offset = 0;
    for (const auto &[name, shape] : tensors) {
        uint64_t count = 1;
        for (int64_t dim : shape)
            count *= static_cast<uint64_t>(dim);
        // Offsets are in bytes, two per F16 value, and count from the end of the header. For base,
        // the first tensor has 512 * 80 * 3 = 122,880 values and spans 0 to 245,760, where the
        // next one begins.
        header[name] = {{"dtype", "F16"}, {"shape", shape}, {"data_offsets", {offset, offset + 2 * count}}};
        offset += 2 * count;
    }
    std::string text = header.dump();
    // Pads the header with spaces so that the tensor data starts on an 8-byte boundary. A length
    // of 13 gains 3; the outer % 8 makes a length of 16 gain 0 instead of 8.
    text.append((8 - text.size() % 8) % 8, ' ');
    QFile file(folder + "/model.safetensors");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Taken after padding, because a reader finds the data by this length. It is written in the
    // machine's own byte order, which fits the format on little-endian hosts.
    const uint64_t size = text.size();
    file.write(reinterpret_cast<const char *>(&size), 8);
    file.write(text.data(), static_cast<qint64>(text.size()));
    // Small random halves (|x| < 0.06): exponent 0x0a..0x0c, random mantissa and sign.
    uint64_t state = 0x9e3779b97f4a7c15ull;
    // About a million values, or 2 MiB, are made at a time, so the large shape's weights are never
    // all held in memory here.
    std::vector<uint16_t> chunk(1 << 20);
    for (uint64_t written = 0; written < offset; written += chunk.size() * 2) {
        // A xorshift generator with a fixed seed gives the same weights on every run. Its state
        // must not be zero, or it would stay zero. The exponents used are all in the normal range,
        // so no value is zero, subnormal, infinite or NaN.
        for (auto &h : chunk) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            h = static_cast<uint16_t>(((state >> 16) & 0x8000) | ((0x0a + (state >> 20) % 3) << 10) | (state & 0x3ff));
        }
        // The last block is cut to what remains, so the data ends exactly at the last offset in
        // the header.
        const uint64_t bytes = std::min<uint64_t>(chunk.size() * 2, offset - written);
        file.write(reinterpret_cast<const char *>(chunk.data()), static_cast<qint64>(bytes));
    }
}

struct Loaded
{
    WhisperModelConfig config;
    std::unique_ptr<WhisperModel> model;
    std::unique_ptr<LogMelFilterbank> frontEnd;
    double loadSeconds = 0.0;
};

// Builds the model for a shape on first use and keeps it until the program exits, so the
// benchmarks of one shape share one load. An empty slot marks a shape not yet built. The returned
// reference stays valid when other shapes are added.
Loaded &loaded(const Shape &shape)
{
    static std::map<std::string, std::unique_ptr<Loaded>> cache;
    auto &slot = cache[shape.name];
    if (!slot) {
        slot = std::make_unique<Loaded>();
        // The folder is deleted at the end of this block, so nothing kept in the slot may open a
        // file in it by path later.
        QTemporaryDir dir;
        writeCheckpoint(dir.path(), shape);
        // The clock starts after the checkpoint is written, so loadSeconds covers the config, the
        // weights and the filterbank only.
        const auto start = std::chrono::steady_clock::now();
        slot->config = WhisperModelConfig::load(dir.path());
        const SafetensorsFile file = SafetensorsFile::open(dir.path() + "/model.safetensors");
        slot->model = std::make_unique<WhisperModel>(slot->config, file);
        slot->frontEnd = std::make_unique<LogMelFilterbank>(slot->config);
        slot->loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return *slot;
}

// A repeatable signal at 16 kHz: a tone of about 127 Hz whose loudness swells and fades slowly,
// with an amplitude of at most 0.2. Five seconds give 80,000 samples.
std::vector<float> clip(int seconds)
{
    std::vector<float> pcm(static_cast<size_t>(seconds) * 16000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = 0.2f * std::sin(0.05f * static_cast<float>(i)) * std::sin(0.0003f * static_cast<float>(i));
    return pcm;
}

// Linux reports ru_maxrss in KiB, hence the division. It is the highest value of the whole process
// and never falls, so a benchmark's figure includes what earlier ones used.
double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

constexpr int kSteps = 20;

// Each call starts a new cache, feeds four prompt tokens at once and then one token per step. The
// step tokens are fixed, 1000 to 1019, instead of being picked from the logits, so random weights
// can't change the amount of work. The cache ends at 24 positions, well under the limit of 448.
void runDecoder(const Loaded &m, const std::vector<float> &encoded)
{
    auto cache = m.model->startDecoder(encoded);
    auto logits = m.model->decode(cache, {50258, 50259, 50360, 50363}, 0);
    for (int i = 0; i < kSteps; ++i)
        logits = m.model->decode(cache, {1000 + i}, 0);
    benchmark::DoNotOptimize(logits.data());
}

void BM_Encoder(benchmark::State &state, const Shape &shape)
{
    const Loaded &m = loaded(shape);
    const auto pcm = clip(5);
    const auto features = m.frontEnd->compute(pcm.data(), pcm.size());
    // The encoder is given nbMaxFrames, so it works on a full 30-second window although the clip
    // lasts 5 seconds.
    for (auto _ : state)
        benchmark::DoNotOptimize(m.model->encode(features, m.config.nbMaxFrames).data());
    state.counters["load_s"] = m.loadSeconds;
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_Decoder(benchmark::State &state, const Shape &shape)
{
    const Loaded &m = loaded(shape);
    const auto pcm = clip(5);
    // Encoded once outside the loop. What startDecoder does with this output is still timed, since
    // runDecoder calls it on every iteration.
    const auto encoded = m.model->encode(m.frontEnd->compute(pcm.data(), pcm.size()), m.config.nbMaxFrames);
    for (auto _ : state)
        runDecoder(m, encoded);
    state.counters["tokens"] = kSteps;
    state.counters["peak_MB"] = peakMegabytes();
}

// Release to text for a 5 s clip: features, encoder, cross-attention, prefill and 20 tokens.
void BM_Clip5s(benchmark::State &state, const Shape &shape)
{
    const Loaded &m = loaded(shape);
    const auto pcm = clip(5);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto encoded = m.model->encode(m.frontEnd->compute(pcm.data(), pcm.size()), m.config.nbMaxFrames);
        runDecoder(m, encoded);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Mean seconds per iteration over the clip length, so the 5.0 must match clip(5). With 6 s
    // over 3 iterations this is 2 / 5 = 0.4.
    state.counters["rtf"] = total / static_cast<double>(state.iterations()) / 5.0;
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_LogMel(benchmark::State &state)
{
    const Loaded &m = loaded(kShapes[0]);
    const auto pcm = clip(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.frontEnd->compute(pcm.data(), pcm.size()).data());
}
} // namespace

BENCHMARK(BM_LogMel)->Unit(benchmark::kMillisecond);
// By default benchmarks run in the order they are registered. With base first, its peak memory is
// read before the large model has been loaded.
BENCHMARK_CAPTURE(BM_Encoder, base, kShapes[0])->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Decoder, base, kShapes[0])->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Clip5s, base, kShapes[0])->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Fixed small counts keep the run short, as one pass of this shape takes far more work than one of
// base.
BENCHMARK_CAPTURE(BM_Encoder, large_v3_turbo, kShapes[1])->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Decoder, large_v3_turbo, kShapes[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Clip5s, large_v3_turbo, kShapes[1])->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
