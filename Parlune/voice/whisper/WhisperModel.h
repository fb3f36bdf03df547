#pragma once

#include "voice/whisper/WhisperModelConfig.h"
#include "voice/whisper/WhisperWeights.h"

#include <QString>

#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

class SafetensorsFile;

// The Whisper network: a convolutional stem and pre-norm transformer encoder over one window of
// log-mel features, and a transformer decoder with a self-attention cache and cross-attention
// keys/values computed once per window. Weight matrices stay in the precision the checkpoint stores
// them in (see WhisperWeights); activations are 32-bit floats and matrix products go through BLAS or, in the encoder, bfloat16
// products where the CPU has them. The model is immutable after loading, so several threads may run it at once,
// each with its own DecoderCache.
class WhisperModel
{
public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    struct DecoderCache
    {
        int length = 0; // tokens already in the self-attention cache
        int audioPositions = 0;
        // Head by head, so that a head's pass over them reads one sequential stream. The
        // cross-attention keys and values, read whole at every step, are half floats
        // (WhisperAttentionKernels); the few self-attention ones stay exact.
        std::vector<std::vector<float>> selfKeys, selfValues; // per layer [heads][maxTargetPositions][headDim]
        std::vector<std::vector<uint16_t>> crossKeys, crossValues; // per layer [heads][audioPositions][headDim]
        std::vector<float> scores; // [heads][max(audioPositions, maxTargetPositions)], reused by every step
    };

    struct Options
    {
        // Widens every weight to 32-bit floats at load, as a reference for the half-precision paths.
        bool widenToF32 = false;
        // Auto runs the encoder's matrix products (and the cross-attention projections of its
        // output) in bfloat16 where the CPU has it; the decoder's steps always sum in 32-bit floats.
        WhisperWeights::Kernels kernels = WhisperWeights::Kernels::Auto;
    };

    // Reads and checks every tensor against the configuration; throws Error on any mismatch.
    WhisperModel(const WhisperModelConfig &config, const SafetensorsFile &weights);
    WhisperModel(const WhisperModelConfig &config, const SafetensorsFile &weights, Options options);

    const WhisperModelConfig &config() const { return m_config; }
    const Options &options() const { return m_options; }

    // features: [numMelBins][frames]; returns the encoder output [positions][dModel].
    std::vector<float> encode(const std::vector<float> &features, int frames) const;

    // A fresh cache whose cross-attention keys/values come from this window's encoder output.
    DecoderCache startDecoder(const std::vector<float> &encoderOutput) const;

    // Runs the decoder over `tokens` after what the cache holds and appends them to the cache.
    // Returns the logits [rows][vocabSize] of the positions from `firstLogitRow` (within `tokens`)
    // to the last one.
    std::vector<float> decode(DecoderCache &cache, const std::vector<int> &tokens, int firstLogitRow) const;

private:
    struct Linear
    {
        WhisperWeights weight; // [out][in]
        std::vector<float> bias; // [out] or empty
        int in = 0;
        int out = 0;
    };
    struct Norm
    {
        std::vector<float> weight, bias;
    };
    struct Attention
    {
        Linear q, k, v, o;
    };
    struct EncoderLayer
    {
        Norm attnNorm;
        Attention attn;
        Norm mlpNorm;
        Linear fc1, fc2;
    };
    struct DecoderLayer
    {
        Norm attnNorm;
        Attention attn;
        Norm crossNorm;
        Attention cross;
        Norm mlpNorm;
        Linear fc1, fc2;
    };

    void linear(const Linear &layer, const float *x, int rows, float *y, WhisperWeights::Kernels kernels) const;
    // The kernels of the decoder's steps: as chosen, but never bfloat16 products.
    WhisperWeights::Kernels decoderKernels() const;
    // Several layers applied to one input row, handed to the workers at once.
    void linearRow(std::initializer_list<std::pair<const Linear *, float *>> products, const float *x) const;
    void layerNorm(const Norm &norm, const float *x, int rows, float *y) const;
    // Every query row against every key; `out` may be `q`.
    void attention(const float *q, int rows, const float *k, const float *v, int keys, int heads, float *out) const;
    // Query rows against the first `keys` cached keys of each head (`capacity` positions apart);
    // row r sees keys up to causalOffset + r (all when causalOffset < 0).
    template<typename T>
    void cachedAttention(DecoderCache &cache, const float *q, int rows, const T *k, const T *v, int capacity, int keys,
                         float *out, int causalOffset) const;
    // Stores rows [rows][dModel] at positions from `first` of a cache of `capacity` positions.
    template<typename T>
    void store(const float *in, int rows, T *cache, int capacity, int first) const;
    // normed and out: scratch of rows × dModel.
    void mlp(const Linear &fc1, const Linear &fc2, const Norm &norm, float *x, int rows, float *normed, float *out,
             WhisperWeights::Kernels kernels) const;

    WhisperModelConfig m_config;
    Options m_options;
    Linear m_conv1, m_conv2; // [out][in × 3]
    std::vector<float> m_encoderPositions; // [maxSourcePositions][dModel]
    std::vector<EncoderLayer> m_encoderLayers;
    Norm m_encoderNorm;
    WhisperWeights m_tokenEmbedding; // [vocab][dModel]
    WhisperWeights m_outputProjection; // [vocab][dModel]; empty when tied to the embedding
    std::vector<float> m_decoderPositions; // [maxTargetPositions][dModel]
    std::vector<DecoderLayer> m_decoderLayers;
    Norm m_decoderNorm;
};
