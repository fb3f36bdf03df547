/*
 * Loads the weights of a Whisper checkpoint and runs its encoder and decoder on the CPU. The
 * encoder turns a window's log-mel features into one row of dModel values per audio position;
 * these are projected once into the cross-attention keys and values of a decoder cache, and
 * decoding then appends tokens to that cache and returns logits. Activations are row-major, one
 * position a row, and layers in both stacks normalise, transform and add the result back to x. The
 * model is not changed by a run: the state of a decode lives in its cache, so one cache serves one
 * sequence at a time.
 */
#include "voice/whisper/WhisperModel.h"

#include "voice/whisper/SafetensorsFile.h"
#include "voice/whisper/WhisperAttentionKernels.h"
#include "voice/whisper/WhisperBf16Products.h"
#include "voice/whisper/WhisperThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>

namespace {
// Splits [0, count) over the engine's workers for the element-wise passes BLAS does not cover.
void parallelFor(int count, const std::function<void(int, int)> &body)
{
    // A body receives a half-open range and may run on several workers at once, so it has to write
    // only to the rows of its own range.
    WhisperThreadPool::shared().run(count, 16, body);
}

// e^x for x <= 0 (Cephes' single-precision polynomial, within a couple of ulp), written so
// that the softmax loops below vectorise; the attention of a 30-second window spends a large
// share of its time here.
[[gnu::always_inline]] inline float expNonPositive(float x)
{
    // x = max(x, -87) as a bit blend: a float select would stop the loop from vectorising.
    const int32_t low = -static_cast<int32_t>(x < -87.0f);
    // low is all ones for x under -87 and zero otherwise, so the masks pick one of the two bit
    // patterns whole. At -87, n comes out as -126 and the exponent field below as 1, the smallest
    // normal one; a lower x would push that field out of range.
    x = std::bit_cast<float>((std::bit_cast<int32_t>(x) & ~low) | (std::bit_cast<int32_t>(-87.0f) & low));
    // The cast truncates toward zero, so subtracting 0.5 first rounds a value at or below zero: x
    // = -1 gives -1.94 and n = -1, x = -0.3 gives -0.93 and n = 0. A positive x would be rounded
    // wrongly.
    const auto n = static_cast<int32_t>(x * 1.44269504088896341f - 0.5f); // round to nearest (x <= 0)
    const auto fn = static_cast<float>(n);
    // Subtracts n × ln 2 in two parts, a short one whose product with n is exact and a small
    // correction, so that r keeps its low bits. For x = -1, r becomes -0.306641 and then
    // -0.306853.
    float r = x - fn * 0.693359375f;
    r -= fn * -2.12194440e-4f;
    float y = 1.9875691500e-4f;
    y = y * r + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * r * r + r + 1.0f;
    // Writing n + 127 into the exponent field makes 2^n without a call. For x = -1 that is 0.5,
    // times e^-0.306853 = 0.735759, which gives 0.367879.
    return y * std::bit_cast<float>((n + 127) << 23);
}

// Softmax over the first `visible` entries of a row; the rest (masked keys) become 0. The
// reductions keep sixteen independent lanes so that they vectorise without fast-math, as wide as
// the function it is compiled into allows.
[[gnu::always_inline]] inline void softmaxRowBody(float *row, int visible, int keys)
{
    // With visible = 20 the lanes cover the first 16 entries and the scalar loops the last 4.
    // Lanes start from row[0], so visible has to be at least 1.
    constexpr int kLanes = 16;
    const int whole = visible / kLanes * kLanes;
    float lanes[kLanes];
    for (float &lane : lanes)
        lane = row[0];
    for (int j = 0; j < whole; j += kLanes)
        for (int l = 0; l < kLanes; ++l)
            lanes[l] = row[j + l] > lanes[l] ? row[j + l] : lanes[l];
    float maxValue = row[0];
    for (int l = 0; l < kLanes; ++l)
        maxValue = std::max(maxValue, lanes[l]);
    for (int j = whole; j < visible; ++j)
        maxValue = std::max(maxValue, row[j]);
#pragma omp simd
    // Subtracting the maximum keeps the arguments at or below zero, as expNonPositive requires,
    // and turns the largest entry into exactly 1. The sum is therefore at least 1 and its inverse
    // cannot overflow. Scores 2 and 1 become 1 and 0.368, and after the division 0.731 and 0.269.
    for (int j = 0; j < visible; ++j)
        row[j] = expNonPositive(row[j] - maxValue);
    // The lanes are used again for the sum. Their fixed number sets the order of the additions,
    // whatever the vector width.
    for (float &lane : lanes)
        lane = 0.0f;
    for (int j = 0; j < whole; j += kLanes)
        for (int l = 0; l < kLanes; ++l)
            lanes[l] += row[j + l];
    float sum = 0.0f;
    for (int l = 0; l < kLanes; ++l)
        sum += lanes[l];
    for (int j = whole; j < visible; ++j)
        sum += row[j];
    const float inverse = 1.0f / sum;
#pragma omp simd
    for (int j = 0; j < visible; ++j)
        row[j] *= inverse;
    // Does nothing when visible equals keys, as in both calls below.
    std::fill(row + visible, row + keys, 0.0f);
}

// erf(x) to within about 2e-7 (Abramowitz and Stegun 7.1.26), without branches so that it
// vectorises; the activation of a window takes a quarter of a billion of them.
[[gnu::always_inline]] inline float erfBranchFree(float x)
{
    // The polynomial holds for x >= 0, so it is evaluated on the magnitude and copysign restores
    // the sign, erf being odd. The exponent -a × a is never positive, which expNonPositive needs.
    const float a = std::fabs(x);
    const float t = 1.0f / (1.0f + 0.3275911f * a);
    const float poly = ((((1.061405429f * t - 1.453152027f) * t + 1.421413741f) * t - 0.284496736f) * t + 0.254829592f) * t;
    return std::copysign(1.0f - poly * expNonPositive(-a * a), x);
}

// The exact GELU, x × Φ(x) with Φ written through erf, computed in place. For x = 1, erf(0.7071)
// is 0.6827 and the result 0.8413.
[[gnu::always_inline]] inline void geluBody(float *x, size_t count)
{
#pragma omp simd
    for (size_t i = 0; i < count; ++i)
        x[i] = 0.5f * x[i] * (1.0f + erfBranchFree(x[i] * static_cast<float>(M_SQRT1_2)));
}

// The softmax and the activation are compiled for the widest vectors the CPU has: the attention
// of a 30-second window takes over a billion exponentials.
enum class Width { Avx512, Avx2, Baseline };

// Asks the CPU once and keeps the answer. The four AVX-512 parts are tested together because
// onAvx512 is compiled for them together; on a CPU lacking one, its code could stop on an illegal
// instruction.
Width widestVectors()
{
    static const Width width = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")
                                       && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
                                   ? Width::Avx512
                               : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? Width::Avx2
                                                                                                 : Width::Baseline;
    return width;
}

// body is a template argument and marked always_inline, so its loops are compiled again inside
// this function with this function's instruction set. Passed as an ordinary pointer, it would keep
// the code of the baseline build.
template<auto body, typename... Args>
[[gnu::target("avx512f,avx512dq,avx512bw,avx512vl,fma")]] void onAvx512(Args... args)
{
    body(args...);
}

template<auto body, typename... Args>
[[gnu::target("avx2,fma")]] void onAvx2(Args... args)
{
    body(args...);
}

template<auto body, typename... Args>
void onBaseline(Args... args)
{
    body(args...);
}

// chosen is a separate static for each body and argument list, set on the first call; later calls
// cost one indirect jump. The target functions must be reached through this choice, since they do
// not check the CPU themselves.
template<auto body, typename... Args>
void onWidestVectors(Args... args)
{
    static const auto chosen = widestVectors() == Width::Avx512 ? onAvx512<body, Args...>
                               : widestVectors() == Width::Avx2 ? onAvx2<body, Args...>
                                                                : onBaseline<body, Args...>;
    chosen(args...);
}

void softmaxRow(float *row, int visible, int keys)
{
    onWidestVectors<softmaxRowBody>(row, visible, keys);
}

// Splits the matrix by rows, and a worker treats its rows as one run of (end - begin) × cols
// values. The casts to size_t come before the products so that large windows do not overflow int.
void gelu(float *x, int rows, int cols)
{
    parallelFor(rows, [=](int begin, int end) {
        onWidestVectors<geluBody>(x + static_cast<size_t>(begin) * cols, static_cast<size_t>(end - begin) * cols);
    });
}

// Formats a shape for the error messages, {384, 80, 3} as "[384, 80, 3]" and an empty one as "[]".
std::string shapeText(const std::vector<int64_t> &shape)
{
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// Copies tensors out of the file under a common name prefix, after checking that they exist with
// the expected shape. It holds the file by reference, so it must not outlive it; the values it
// returns own their memory.
class Reader
{
public:
    Reader(const SafetensorsFile &file, std::string prefix)
        : m_file(file)
        , m_prefix(std::move(prefix))
    {
    }

    bool has(const std::string &name) const { return m_file.contains(m_prefix + name); }

    std::vector<float> read(const std::string &name, const std::vector<int64_t> &shape) const
    {
        // The tensor is looked up and checked before memory is allocated for it. Its eviction
        // follows the conversion, which still reads the file's data.
        const auto &tensor = checked(name, shape);
        std::vector<float> values(tensor.elementCount());
        SafetensorsFile::convert(tensor, values.data());
        m_file.evict(tensor);
        return values;
    }

    // A [rows][cols] matrix, 16-bit as stored unless widened.
    WhisperWeights weights(const std::string &name, int64_t rows, int64_t cols, bool widen) const
    {
        return weights(name, {rows, cols}, widen);
    }

    // A tensor of `shape` as a matrix of its first dimension's rows.
    WhisperWeights weights(const std::string &name, const std::vector<int64_t> &shape, bool widen) const
    {
        // The dimensions after the first are folded into the columns: a convolution of {384, 80,
        // 3} becomes 384 rows of 240. The max keeps a first dimension of zero from dividing by
        // zero.
        const auto &tensor = checked(name, shape);
        const int64_t rows = shape.front();
        const int64_t cols = tensor.elementCount() / std::max<int64_t>(1, rows);
        if (widen || tensor.dtype == SafetensorsFile::DType::F32)
            return WhisperWeights(WhisperWeights::Storage::F32, static_cast<int>(rows), static_cast<int>(cols),
                                  read(name, shape), {});
        // Little-endian halves, as the file stores them; the mapping carries no alignment promise.
        std::vector<uint16_t> halves(tensor.elementCount());
        std::memcpy(halves.data(), tensor.data, halves.size() * sizeof(uint16_t));
        m_file.evict(tensor);
        const auto storage = tensor.dtype == SafetensorsFile::DType::F16 ? WhisperWeights::Storage::F16
                                                                          : WhisperWeights::Storage::BF16;
        return WhisperWeights(storage, static_cast<int>(rows), static_cast<int>(cols), {}, std::move(halves));
    }

private:
    // The shapes must agree in rank as well as in size, so {1, 384} does not pass for {384}. The
    // message gives both shapes, which tells a wrong configuration from a wrong file.
    const SafetensorsFile::Tensor &checked(const std::string &name, const std::vector<int64_t> &shape) const
    {
        const std::string full = m_prefix + name;
        if (!m_file.contains(full))
            throw WhisperModel::Error("model.safetensors lacks " + full);
        const auto &tensor = m_file.tensor(full);
        if (tensor.shape != shape)
            throw WhisperModel::Error("model.safetensors: " + full + " has shape " + shapeText(tensor.shape) + ", expected "
                                      + shapeText(shape));
        return tensor;
    }

    const SafetensorsFile &m_file;
    std::string m_prefix;
};
} // namespace

WhisperModel::WhisperModel(const WhisperModelConfig &config, const SafetensorsFile &weights)
    : WhisperModel(config, weights, Options {})
{
}

// Reads the weights in the order the layers run, so the first missing or misshapen tensor ends the
// construction with its name. The tensors are copied, and the file is not needed once the
// constructor returns.
WhisperModel::WhisperModel(const WhisperModelConfig &config, const SafetensorsFile &weights, Options options)
    : m_config(config)
    , m_options(options)
{
    // Checkpoints come with and without a leading "model." in their names; one probe decides for
    // the whole file.
    const std::string prefix = weights.contains("model.encoder.conv1.weight") ? "model." : "";
    const Reader reader(weights, prefix);
    const int64_t d = config.dModel;
    // Weights are stored output first, [out][in], so out is the row count and a row holds the
    // factors of one output. A bias left empty stands for none, which linear and linearRow test
    // for.
    const auto linear = [&](const std::string &name, int in, int out, bool bias) {
        Linear l;
        l.in = in;
        l.out = out;
        l.weight = reader.weights(name + ".weight", out, in, options.widenToF32);
        if (bias)
            l.bias = reader.read(name + ".bias", {out});
        return l;
    };
    const auto norm = [&](const std::string &name) {
        return Norm {reader.read(name + ".weight", {d}), reader.read(name + ".bias", {d})};
    };
    const auto attention = [&](const std::string &name) {
        Attention a;
        a.q = linear(name + ".q_proj", config.dModel, config.dModel, true);
        // Whisper's key projection has no bias; accept one if a checkpoint carries it.
        a.k = linear(name + ".k_proj", config.dModel, config.dModel, reader.has(name + ".k_proj.bias"));
        a.v = linear(name + ".v_proj", config.dModel, config.dModel, true);
        a.o = linear(name + ".out_proj", config.dModel, config.dModel, true);
        return a;
    };

    // A checkpoint with more layers than its configuration names was not made for it.
    if (reader.has("encoder.layers." + std::to_string(config.encoderLayers) + ".fc1.weight"))
        throw Error("config.json: encoder_layers is " + std::to_string(config.encoderLayers)
                    + ", but model.safetensors holds more encoder layers");
    // Layers count from 0, so with decoder_layers at 4 this looks for decoder.layers.4, a fifth
    // one. The opposite case needs no check, as reading a layer the file lacks throws by itself.
    if (reader.has("decoder.layers." + std::to_string(config.decoderLayers) + ".fc1.weight"))
        throw Error("config.json: decoder_layers is " + std::to_string(config.decoderLayers)
                    + ", but model.safetensors holds more decoder layers");

    // The convolutions as matrices [out][in × 3] over an unfolded input.
    m_conv1.in = config.numMelBins * 3;
    m_conv1.out = config.dModel;
    // Flattening [out][in][3] puts the factor for input c and kernel step k in column c × 3 + k.
    // encode has to unfold its input in the same order, or the products would mix channels.
    m_conv1.weight = reader.weights("encoder.conv1.weight", {d, config.numMelBins, 3}, options.widenToF32);
    m_conv1.bias = reader.read("encoder.conv1.bias", {d});
    m_conv2.in = config.dModel * 3;
    m_conv2.out = config.dModel;
    m_conv2.weight = reader.weights("encoder.conv2.weight", {d, d, 3}, options.widenToF32);
    m_conv2.bias = reader.read("encoder.conv2.bias", {d});
    m_encoderPositions = reader.read("encoder.embed_positions.weight", {config.maxSourcePositions, d});
    for (int i = 0; i < config.encoderLayers; ++i) {
        const std::string base = "encoder.layers." + std::to_string(i);
        EncoderLayer layer;
        layer.attnNorm = norm(base + ".self_attn_layer_norm");
        layer.attn = attention(base + ".self_attn");
        // In the checkpoint's naming, final_layer_norm belongs to the single layer and stands
        // before its MLP; the norm after the whole stack is encoder.layer_norm below.
        layer.mlpNorm = norm(base + ".final_layer_norm");
        layer.fc1 = linear(base + ".fc1", config.dModel, config.encoderFfnDim, true);
        layer.fc2 = linear(base + ".fc2", config.encoderFfnDim, config.dModel, true);
        m_encoderLayers.push_back(std::move(layer));
    }
    m_encoderNorm = norm("encoder.layer_norm");

    // One row per token id, used to look tokens up and, when the file has no proj_out, to turn the
    // decoder's output into logits.
    m_tokenEmbedding = reader.weights("decoder.embed_tokens.weight", config.vocabSize, d, options.widenToF32);
    m_decoderPositions = reader.read("decoder.embed_positions.weight", {config.maxTargetPositions, d});
    for (int i = 0; i < config.decoderLayers; ++i) {
        const std::string base = "decoder.layers." + std::to_string(i);
        DecoderLayer layer;
        layer.attnNorm = norm(base + ".self_attn_layer_norm");
        layer.attn = attention(base + ".self_attn");
        layer.crossNorm = norm(base + ".encoder_attn_layer_norm");
        layer.cross = attention(base + ".encoder_attn");
        layer.mlpNorm = norm(base + ".final_layer_norm");
        layer.fc1 = linear(base + ".fc1", config.dModel, config.decoderFfnDim, true);
        layer.fc2 = linear(base + ".fc2", config.decoderFfnDim, config.dModel, true);
        m_decoderLayers.push_back(std::move(layer));
    }
    m_decoderNorm = norm("decoder.layer_norm");
    // The output projection is tied to the token embedding unless the checkpoint stores its own.
    if (weights.contains("proj_out.weight"))
        m_outputProjection = Reader(weights, "").weights("proj_out.weight", config.vocabSize, d, options.widenToF32);
}

// Auto means 32-bit products for the decoder, while the encoder passes Auto on as it is. An
// explicit choice holds for both.
WhisperWeights::Kernels WhisperModel::decoderKernels() const
{
    return m_options.kernels == WhisperWeights::Kernels::Auto ? WhisperWeights::Kernels::F32 : m_options.kernels;
}

// Computes y = x × Wᵀ + bias, row by row. The bias is written into y first and the product added
// to it with beta 1; without a bias, beta 0 makes the product replace what y held. x and y must
// not overlap, since the bias would overwrite the input.
void WhisperModel::linear(const Linear &layer, const float *x, int rows, float *y, WhisperWeights::Kernels kernels) const
{
    if (!layer.bias.empty()) {
        for (int r = 0; r < rows; ++r)
            std::copy(layer.bias.begin(), layer.bias.end(), y + static_cast<size_t>(r) * layer.out);
    }
    const float beta = layer.bias.empty() ? 0.0f : 1.0f;
    // One decoder step is a matrix-vector product; gemv avoids gemm's per-call threading cost.
    if (rows == 1)
        layer.weight.multiplyVector(x, beta, y, kernels);
    else
        layer.weight.multiplyMatrix(x, rows, beta, y, layer.out, kernels);
}

// Multiplies one vector by several matrices in a single run of the pool, instead of waiting for
// the workers after each. The outputs are treated as laid end to end: with three layers of 384,
// the range 300 to 500 covers rows 300 to 384 of the first and 0 to 116 of the second. The list
// must not be empty, as its first layer supplies the grain.
void WhisperModel::linearRow(std::initializer_list<std::pair<const Linear *, float *>> products, const float *x) const
{
    int total = 0;
    for (const auto &[layer, y] : products) {
        // The biases are in place before the run starts, because the workers add their products to
        // them.
        std::copy(layer->bias.begin(), layer->bias.end(), y);
        total += layer->out;
    }
    WhisperThreadPool::shared().run(total, products.begin()->first->weight.vectorGrain(), [&](int begin, int end) {
        int offset = 0;
        for (const auto &[layer, y] : products) {
            const float beta = layer->bias.empty() ? 0.0f : 1.0f;
            // Turns the joint range into this layer's own rows. For a layer outside the range the
            // end falls at or before the begin, which has to count as no rows.
            layer->weight.multiplyRows(x, beta, y, std::max(begin, offset) - offset,
                                       std::min(end, offset + layer->out) - offset, decoderKernels());
            offset += layer->out;
        }
    });
}

// Scales a row to mean 0 and variance 1, then applies the learned weight and bias; [1, 3] has mean
// 2 and variance 1 and becomes about [-1, 1] before them. The 1e-5 keeps a constant row from
// dividing by zero. y may be x, as at the end of encode, because a row's mean and variance are
// complete before its first write.
void WhisperModel::layerNorm(const Norm &norm, const float *x, int rows, float *y) const
{
    const int d = m_config.dModel;
    parallelFor(rows, [&](int begin, int end) {
        for (int r = begin; r < end; ++r) {
            const float *in = x + static_cast<size_t>(r) * d;
            float *out = y + static_cast<size_t>(r) * d;
            double mean = 0.0;
            for (int i = 0; i < d; ++i)
                mean += in[i];
            mean /= d;
            double variance = 0.0;
            for (int i = 0; i < d; ++i)
                variance += (in[i] - mean) * (in[i] - mean);
            variance /= d;
            const float scale = static_cast<float>(1.0 / std::sqrt(variance + 1e-5));
            for (int i = 0; i < d; ++i)
                out[i] = (in[i] - static_cast<float>(mean)) * scale * norm.weight[i] + norm.bias[i];
        }
    });
}

// Multi-head attention without a mask, as the encoder uses it. A task reads and writes the same
// rows and head columns of q and out, which lets the caller pass q as out. k and v are read by
// other tasks as well and must be separate from out.
void WhisperModel::attention(const float *q, int rows, const float *k, const float *v, int keys, int heads,
                             float *out) const
{
    const int d = m_config.dModel;
    const int headDim = d / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    auto &pool = WhisperThreadPool::shared();
    // Where the encoder's products run in bfloat16, so does the weighted sum of the values: each
    // head's values are packed once per layer and the probabilities rounded row by row. The scores
    // stay 32-bit, since the exponential would magnify their rounding.
    const bool bf16Values = WhisperWeights::bf16Products(m_options.kernels)
                            && headDim <= WhisperBf16Products::kPanelColumns;
    // The bfloat16 product takes its inputs two at a time, so the keys are paired and an odd count
    // is rounded up: 5 keys make 3 pairs, with the last half filled.
    const int pairs = (keys + 1) / 2;
    const size_t panelSize = static_cast<size_t>(pairs) * WhisperBf16Products::kPanelColumns;
    // The buffer stays with the calling thread, so the layers that follow reuse its memory.
    static thread_local std::vector<uint32_t> packedValues;
    if (bf16Values) {
        packedValues.resize(panelSize * heads);
        uint32_t *const panels = packedValues.data(); // the workers see their own thread_local
        pool.run(heads, 1, [&](int begin, int end) {
            for (int h = begin; h < end; ++h)
                WhisperBf16Products::packTransposed(v + static_cast<size_t>(h) * headDim, d, keys, headDim,
                                                    panels + h * panelSize);
        });
    }
    const uint32_t *const panels = packedValues.data();
    // Blocks of query rows per head, each on one worker: the scores of a block stay small and in
    // the cache however many workers there are, and a worker's blocks share their head's keys.
    constexpr int kBlock = 64;
    // Rounds up: 1500 rows make 24 blocks, the last with 28 rows.
    const int blocks = (rows + kBlock - 1) / kBlock;
    pool.run(heads * blocks, 1, [&](int begin, int end) {
        std::vector<float> scores(static_cast<size_t>(std::min(kBlock, rows)) * keys);
        std::vector<uint16_t> probabilities(bf16Values ? static_cast<size_t>(std::min(kBlock, rows)) * 2 * pairs : 0);
        for (int task = begin; task < end; ++task) {
            // Tasks count through the blocks of head 0, then those of head 1, and so on. With 24
            // blocks, task 50 is head 2, block 2, and starts at row 128.
            const int head = task / blocks;
            const size_t offset = static_cast<size_t>(head) * headDim;
            const int first = task % blocks * kBlock;
            const int count = std::min(kBlock, rows - first);
            const size_t rowOffset = static_cast<size_t>(first) * d + offset;
            // The stride d steps over the other heads' columns, so the heads need no copies of
            // their own. The scale goes in as the factor of the product, leaving one row of scaled
            // scores per query.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, keys, headDim, scale, q + rowOffset, d,
                        k + offset, d, 0.0f, scores.data(), keys);
            for (int r = 0; r < count; ++r)
                softmaxRow(scores.data() + static_cast<size_t>(r) * keys, keys, keys);
            // The block's queries were read in full above, so the result may overwrite them.
            if (bf16Values) {
                // Rows are widened to 2 × pairs so that they match the packed values when the
                // number of keys is odd.
                WhisperBf16Products::convertRows(scores.data(), count, keys, 2 * pairs, probabilities.data());
                WhisperBf16Products::multiplyPanel(probabilities.data(), count, pairs, panels + head * panelSize,
                                                   headDim, 0.0f, out + rowOffset, d);
            } else {
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, count, headDim, keys, 1.0f, scores.data(),
                            keys, v + offset, d, 0.0f, out + rowOffset, d);
            }
        }
    });
}

// Attention over keys and values stored as [head][capacity][headDim], where one head's entries lie
// next to each other. causalOffset is the position of the first query row, or negative for no
// mask. The scores go to a buffer inside the cache, so two calls must not share a cache at the
// same time.
template<typename T>
void WhisperModel::cachedAttention(DecoderCache &cache, const float *q, int rows, const T *k, const T *v, int capacity,
                                   int keys, float *out, int causalOffset) const
{
    const int d = m_config.dModel;
    const int heads = m_config.decoderHeads;
    const int headDim = d / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    // startDecoder sizes the buffer by heads times the longer of the two key counts, so a head's
    // share holds a full row for self-attention and for cross-attention.
    const size_t scoresPerHead = cache.scores.size() / heads;
    const bool vector = m_options.kernels != WhisperWeights::Kernels::Portable && WhisperAttentionKernels::vectorAvailable();
    // One pass per head over the cache: scores, softmax and the weighted sum of values.
    WhisperThreadPool::shared().run(heads, 1, [&](int begin, int end) {
        for (int h = begin; h < end; ++h) {
            float *scores = cache.scores.data() + h * scoresPerHead;
            const size_t head = static_cast<size_t>(h) * capacity * headDim;
            for (int r = 0; r < rows; ++r) {
                // A row sees the positions before it and itself. With 3 tokens cached and 2 new
                // ones, keys is 5: row 0 sees 4 entries and row 1 sees 5.
                const int visible = causalOffset < 0 ? keys : std::min(keys, causalOffset + r + 1);
                const size_t row = static_cast<size_t>(r) * d + static_cast<size_t>(h) * headDim;
                WhisperAttentionKernels::dots(k + head, headDim, visible, headDim, q + row, scale, scores, vector);
                softmaxRow(scores, visible, visible);
                WhisperAttentionKernels::weightedSum(v + head, headDim, visible, headDim, scores, out + row, vector);
            }
        }
    });
}

// Rearranges rows of d values into the per-head layout cachedAttention reads, beginning at
// position first. The caller makes sure that first + rows fits the capacity; beyond it, one head's
// entries would run into the next head's.
template<typename T>
void WhisperModel::store(const float *in, int rows, T *cache, int capacity, int first) const
{
    const int d = m_config.dModel;
    const int heads = m_config.decoderHeads;
    const int headDim = d / heads;
    const bool vector = m_options.kernels != WhisperWeights::Kernels::Portable && WhisperAttentionKernels::vectorAvailable();
    parallelFor(rows, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            for (int h = 0; h < heads; ++h) {
                const float *from = in + static_cast<size_t>(r) * d + static_cast<size_t>(h) * headDim;
                // With headDim 64 and capacity 448, head 1 at position 3 starts at (448 + 3) × 64
                // = 28864.
                T *to = cache + (static_cast<size_t>(h) * capacity + first + r) * headDim;
                if constexpr (std::is_same_v<T, float>)
                    std::copy(from, from + headDim, to);
                else
                    WhisperAttentionKernels::toHalf(from, headDim, to, vector);
            }
    });
}

// Adds fc2(gelu(fc1(norm(x)))) to x. normed and out are scratch space of x's size lent by the
// caller, and what they held is lost.
void WhisperModel::mlp(const Linear &fc1, const Linear &fc2, const Norm &norm, float *x, int rows, float *normed,
                       float *out, WhisperWeights::Kernels kernels) const
{
    const size_t count = static_cast<size_t>(rows) * m_config.dModel;
    layerNorm(norm, x, rows, normed);
    std::vector<float> hidden(static_cast<size_t>(rows) * fc1.out);
    linear(fc1, normed, rows, hidden.data(), kernels);
    gelu(hidden.data(), rows, fc1.out);
    linear(fc2, hidden.data(), rows, out, kernels);
    for (size_t i = 0; i < count; ++i)
        x[i] += out[i];
}

std::vector<float> WhisperModel::encode(const std::vector<float> &features, int frames) const
{
    const int mels = m_config.numMelBins;
    const int d = m_config.dModel;
    // Features are stored bin by bin, [mels][frames]; the size check guards the indexing below.
    if (features.size() != static_cast<size_t>(mels) * frames)
        throw Error("encoder input has the wrong size");

    // conv1: kernel 3, padding 1, stride 1, as a matrix product over the input unfolded time-major,
    // columns[t][c × 3 + k] = features[c][t + k - 1].
    std::vector<float> columns(static_cast<size_t>(frames) * mels * 3, 0.0f);
    parallelFor(frames, [&](int begin, int end) {
        for (int t = begin; t < end; ++t)
            for (int c = 0; c < mels; ++c)
                for (int k = 0; k < 3; ++k) {
                    // For t = 0 and k = 0 this is -1, outside the window. Such entries keep the
                    // zero the buffer was filled with, which is the convolution's padding.
                    const int src = t + k - 1;
                    if (src >= 0 && src < frames)
                        columns[(static_cast<size_t>(t) * mels + c) * 3 + k] = features[static_cast<size_t>(c) * frames + src];
                }
    });
    std::vector<float> hidden(static_cast<size_t>(frames) * d);
    linear(m_conv1, columns.data(), frames, hidden.data(), m_options.kernels);
    gelu(hidden.data(), frames, d);

    // conv2: kernel 3, padding 1, stride 2.
    const int positions = (frames + 2 - 3) / 2 + 1;
    // 3000 frames give 2999 / 2 + 1 = 1500 positions. The check also keeps the position table from
    // being read past its end.
    if (positions > m_config.maxSourcePositions)
        throw Error("audio window longer than the encoder's positions");
    // Filling with zeros again supplies the padding for the second convolution.
    columns.assign(static_cast<size_t>(positions) * d * 3, 0.0f);
    parallelFor(positions, [&](int begin, int end) {
        for (int t = begin; t < end; ++t)
            for (int k = 0; k < 3; ++k) {
                // The stride of 2 makes position 0 read frames -1, 0 and 1, and position 1 read 1,
                // 2 and 3.
                const int src = 2 * t + k - 1;
                if (src < 0 || src >= frames)
                    continue;
                // A frame's channels are spread to every third slot, the [channel][step] order of
                // the flattened kernel.
                const float *from = hidden.data() + static_cast<size_t>(src) * d;
                float *to = columns.data() + static_cast<size_t>(t) * d * 3 + k;
                for (int c = 0; c < d; ++c)
                    to[static_cast<size_t>(c) * 3] = from[c];
            }
    });
    hidden = {};
    std::vector<float> x(static_cast<size_t>(positions) * d);
    linear(m_conv2, columns.data(), positions, x.data(), m_options.kernels);
    columns = {};
    gelu(x.data(), positions, d);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += m_encoderPositions[i];

    // The attention's result replaces its queries and the projection's output the normed input,
    // so that a window holds five activations of its size, not seven.
    std::vector<float> h(x.size()), q(x.size()), k(x.size()), v(x.size());
    // x carries the running sum through the layers, and the four buffers are overwritten in each.
    for (const EncoderLayer &layer : m_encoderLayers) {
        layerNorm(layer.attnNorm, x.data(), positions, h.data());
        linear(layer.attn.q, h.data(), positions, q.data(), m_options.kernels);
        linear(layer.attn.k, h.data(), positions, k.data(), m_options.kernels);
        linear(layer.attn.v, h.data(), positions, v.data(), m_options.kernels);
        attention(q.data(), positions, k.data(), v.data(), positions, m_config.encoderHeads, q.data());
        linear(layer.attn.o, q.data(), positions, h.data(), m_options.kernels);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += h[i];
        // h and q can serve as scratch here, because the attention's result has already been added
        // to x.
        mlp(layer.fc1, layer.fc2, layer.mlpNorm, x.data(), positions, h.data(), q.data(), m_options.kernels);
    }
    layerNorm(m_encoderNorm, x.data(), positions, x.data());
    return x;
}

// The cross-attention keys and values depend on the audio alone, so they are computed once per
// layer here and reused by the decode calls on this cache.
WhisperModel::DecoderCache WhisperModel::startDecoder(const std::vector<float> &encoderOutput) const
{
    const int d = m_config.dModel;
    DecoderCache cache;
    cache.audioPositions = static_cast<int>(encoderOutput.size() / d);
    // The longer of audio and text is used because both kinds of attention write their scores
    // here.
    cache.scores.resize(static_cast<size_t>(m_config.decoderHeads)
                        * std::max(cache.audioPositions, m_config.maxTargetPositions));
    std::vector<float> projected(encoderOutput.size());
    // projected is reused from one projection to the next; what stays in the cache is a 16-bit
    // copy, rearranged by head, with the audio length as its capacity.
    const auto project = [&](const Linear &linearLayer) {
        linear(linearLayer, encoderOutput.data(), cache.audioPositions, projected.data(), m_options.kernels);
        std::vector<uint16_t> halves(projected.size());
        store(projected.data(), cache.audioPositions, halves.data(), cache.audioPositions, 0);
        return halves;
    };
    for (const DecoderLayer &layer : m_decoderLayers) {
        // Self-attention gets room for the longest text at once, so a decode step writes its rows
        // in place and nothing moves.
        cache.selfKeys.emplace_back(static_cast<size_t>(m_config.maxTargetPositions) * d);
        cache.selfValues.emplace_back(static_cast<size_t>(m_config.maxTargetPositions) * d);
        cache.crossKeys.push_back(project(layer.cross.k));
        cache.crossValues.push_back(project(layer.cross.v));
    }
    return cache;
}

// Feeds tokens in at position cache.length and returns the logits from row firstLogitRow on,
// vocabSize values a row. A prefix can go in as one call and sampled tokens one by one, since
// earlier positions are taken from the cache. With 4 tokens and firstLogitRow 3, one row comes
// back.
std::vector<float> WhisperModel::decode(DecoderCache &cache, const std::vector<int> &tokens, int firstLogitRow) const
{
    const int d = m_config.dModel;
    const int rows = static_cast<int>(tokens.size());
    // An empty call is refused too. With 448 positions and 445 in use, 3 more tokens fit and 4
    // throw. This check and the one on token ids come before the first write to the cache, so it
    // is unchanged when they fail.
    if (rows == 0 || cache.length + rows > m_config.maxTargetPositions)
        throw Error("decoder context is full");
    // A row past the end becomes the last one, so at least one row of logits is returned.
    firstLogitRow = std::clamp(firstLogitRow, 0, rows - 1);
    const float embedScale = m_config.scaleEmbedding ? std::sqrt(static_cast<float>(d)) : 1.0f;
    std::vector<float> x(static_cast<size_t>(rows) * d);
    for (int r = 0; r < rows; ++r) {
        const int token = tokens[r];
        if (token < 0 || token >= m_config.vocabSize)
            throw Error("token id outside the vocabulary");
        float *row = x.data() + static_cast<size_t>(r) * d;
        m_tokenEmbedding.copyRow(token, row);
        // Positions continue from the cached length, not from 0, so a token gets the same position
        // whether it comes alone or in a batch.
        for (int c = 0; c < d; ++c)
            row[c] = row[c] * embedScale + m_decoderPositions[static_cast<size_t>(cache.length + r) * d + c];
    }

    const size_t n = x.size();
    // The buffers change roles within a layer: a holds the keys and then the attention's result, o
    // the values and then its projection.
    std::vector<float> h(n), q(n), a(n), o(n);
    for (size_t l = 0; l < m_decoderLayers.size(); ++l) {
        const DecoderLayer &layer = m_decoderLayers[l];
        const int capacity = m_config.maxTargetPositions;
        layerNorm(layer.attnNorm, x.data(), rows, h.data());
        if (rows == 1) {
            linearRow({{&layer.attn.q, q.data()}, {&layer.attn.k, a.data()}, {&layer.attn.v, o.data()}}, h.data());
        } else {
            linear(layer.attn.q, h.data(), rows, q.data(), decoderKernels());
            linear(layer.attn.k, h.data(), rows, a.data(), decoderKernels());
            linear(layer.attn.v, h.data(), rows, o.data(), decoderKernels());
        }
        // Storing comes before the attention for two reasons: a token attends to itself as well,
        // and the attention's output overwrites a.
        store(a.data(), rows, cache.selfKeys[l].data(), capacity, cache.length);
        store(o.data(), rows, cache.selfValues[l].data(), capacity, cache.length);
        cachedAttention(cache, q.data(), rows, cache.selfKeys[l].data(), cache.selfValues[l].data(), capacity,
                        cache.length + rows, a.data(), cache.length);
        linear(layer.attn.o, a.data(), rows, o.data(), decoderKernels());
        for (size_t i = 0; i < n; ++i)
            x[i] += o[i];

        layerNorm(layer.crossNorm, x.data(), rows, h.data());
        linear(layer.cross.q, h.data(), rows, q.data(), decoderKernels());
        // The offset -1 turns the causal mask off, so a token sees the whole window.
        cachedAttention(cache, q.data(), rows, cache.crossKeys[l].data(), cache.crossValues[l].data(),
                        cache.audioPositions, cache.audioPositions, a.data(), -1);
        linear(layer.cross.o, a.data(), rows, o.data(), decoderKernels());
        for (size_t i = 0; i < n; ++i)
            x[i] += o[i];

        mlp(layer.fc1, layer.fc2, layer.mlpNorm, x.data(), rows, h.data(), o.data(), decoderKernels());
    }
    // The length moves on after the last layer, because the layers write their rows at the same
    // position.
    cache.length += rows;

    const int logitRows = rows - firstLogitRow;
    // The final norm and the projection skip the rows before firstLogitRow, which saves a product
    // with the whole vocabulary for each.
    layerNorm(m_decoderNorm, x.data() + static_cast<size_t>(firstLogitRow) * d, logitRows, h.data());
    // A logit is the product of the normalised row with one token's row of this matrix, so the
    // embedding can be used directly when the checkpoint has no projection of its own.
    const WhisperWeights &projection = m_outputProjection.empty() ? m_tokenEmbedding : m_outputProjection;
    std::vector<float> logits(static_cast<size_t>(logitRows) * m_config.vocabSize);
    if (logitRows == 1)
        projection.multiplyVector(h.data(), 0.0f, logits.data(), decoderKernels());
    else
        projection.multiplyMatrix(h.data(), logitRows, 0.0f, logits.data(), m_config.vocabSize, decoderKernels());
    return logits;
}
