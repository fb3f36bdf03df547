#pragma once

#include <cstddef>
#include <cstdint>

// The decoder's attention over its key/value caches. The cross-attention cache holds IEEE half
// floats: half the memory of 32-bit floats, and a decoder step reads all of it once per layer, so
// half the time of that read as well. Each function has vector kernels (AVX2 with F16C and FMA)
// and portable loops, chosen by `vector`; both round to half the same way.
namespace WhisperAttentionKernels {
// Whether the vector kernels can run on this CPU.
bool vectorAvailable();

// out[i] = in[i] rounded to the nearest half (ties to even).
void toHalf(const float *in, size_t count, uint16_t *out, bool vector);

// scores[j] = scale * (row j of keys · q) for j in [0, count); rows `stride` halves apart, each
// `dim` long.
void dots(const uint16_t *keys, size_t stride, int count, int dim, const float *q, float scale, float *scores,
          bool vector);
void dots(const float *keys, size_t stride, int count, int dim, const float *q, float scale, float *scores,
          bool vector);

// out[i] = Σ_j weights[j] * values[j][i] for i in [0, dim), j in [0, count).
void weightedSum(const uint16_t *values, size_t stride, int count, int dim, const float *weights, float *out,
                 bool vector);
void weightedSum(const float *values, size_t stride, int count, int dim, const float *weights, float *out,
                 bool vector);
} // namespace WhisperAttentionKernels
