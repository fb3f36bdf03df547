/*
 * Converts floats to half precision and computes the two halves of attention: scaled dot products
 * of a query with each key row, then the weighted sum of the value rows. The public functions pass
 * through templates over the element type, which branch on `vector` to an AVX2 kernel or a plain
 * loop. Overloaded loaders widen halves and pass floats through, so one kernel body serves both
 * cache types. Nothing here keeps state between calls except the cached CPU check.
 */
#include "voice/whisper/WhisperAttentionKernels.h"

#include "voice/whisper/SafetensorsFile.h"

#include <immintrin.h>

#include <bit>

namespace {
// Works on the bit pattern with integer arithmetic alone, so the result does not depend on the
// current floating-point rounding mode.
uint16_t floatToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u) // NaN, made quiet, with the top of its payload
        return static_cast<uint16_t>(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu));
    if (magnitude == 0x7f800000u)
        return static_cast<uint16_t>(sign | 0x7c00u);
    // 0x477ff000 is 65520, midway between the largest half, 65504, and 65536. The tie goes to the
    // even side, which is infinity, hence >= rather than >.
    if (magnitude >= 0x477ff000u) // rounds past the largest half
        return static_cast<uint16_t>(sign | 0x7c00u);
    if (magnitude < 0x38800000u) {
        // Below the smallest normal half: a subnormal, rounded to nearest even on the shifted
        // mantissa.
        if (magnitude < 0x33000000u)
            return static_cast<uint16_t>(sign);
        const uint32_t exponent = magnitude >> 23;
        const uint32_t mantissa = (magnitude & 0x7fffffu) | 0x800000u;
        // A subnormal half counts units of 2^-24. For 2^-15 the exponent field is 112, so the
        // shift is 14 and 0x800000 >> 14 gives 0x200, which is 512 units.
        const uint32_t shift = 126 - exponent; // 14 .. 24
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t midpoint = 1u << (shift - 1);
        // Rounding up 0x3ff gives 0x400, the encoding of the smallest normal half, so this carry
        // needs no special case.
        if (rest > midpoint || (rest == midpoint && (half & 1u)))
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    // Normal: rebias the exponent, round the 13 dropped mantissa bits to nearest even; a carry
    // into the exponent is the correct result.
    const uint32_t rebased = magnitude - 0x38000000u;
    // The subtraction above changed the exponent bias from 127 to 15. Adding 0x0fff carries into
    // the kept bits only when the dropped bits exceed 0x1000. On an exact tie the extra 1 for an
    // odd kept value completes the carry: 0x1000 + 0x0fff + 1 = 0x2000.
    const uint32_t rounded = rebased + 0x0fffu + ((rebased >> 13) & 1u);
    return static_cast<uint16_t>(sign | (rounded >> 13));
}

// Folds eight lanes to four, two and one. The additions happen in another order than in the
// portable loop, so the two paths can differ in the last bits of a sum.
[[gnu::target("avx2,f16c,fma")]] inline float horizontalSum(__m256 a)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

// Reads exactly eight halves (16 bytes) with no alignment requirement. The overload for floats
// lets the templates below call load8 without knowing their element type.
[[gnu::target("avx2,f16c,fma")]] inline __m256 load8(const uint16_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

[[gnu::target("avx2,f16c,fma")]] inline __m256 load8(const float *p)
{
    return _mm256_loadu_ps(p);
}

// The scalar counterpart of load8, used for the elements left over after the groups of eight and
// by the portable loops.
inline float value(uint16_t half)
{
    return SafetensorsFile::halfToFloat(half);
}

inline float value(float single)
{
    return single;
}

// For a count of 19 the first 16 go through F16C and the last three through floatToHalf. Both must
// round alike, or a value's result would depend on its position in the array.
[[gnu::target("avx2,f16c,fma")]] void toHalfVector(const float *in, size_t count, uint16_t *out)
{
    const size_t whole = count / 8 * 8;
    for (size_t i = 0; i < whole; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (size_t i = whole; i < count; ++i)
        out[i] = floatToHalf(in[i]);
}

// Four keys at a time, so that four independent chains of multiply-adds hide each other's latency.
template<typename T>
[[gnu::target("avx2,f16c,fma")]] void dotsVector(const T *keys, size_t stride, int count, int dim,
                                                 const float *q, float scale, float *scores)
{
    const int whole = dim / 8 * 8;
    // Adds the last dim % 8 products to the reduced sum, then scales once. With dim 20, `whole` is
    // 16 and this covers elements 16 to 19.
    const auto tail = [&](const T *row, float sum) {
        for (int i = whole; i < dim; ++i)
            sum += value(row[i]) * q[i];
        return sum * scale;
    };
    int j = 0;
    // With count 10, rows 0 to 7 are taken here in two passes and rows 8 and 9 by the single-row
    // loop below.
    for (; j + 4 <= count; j += 4) {
        const T *r0 = keys + j * stride;
        const T *r1 = r0 + stride, *r2 = r1 + stride, *r3 = r2 + stride;
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
        for (int i = 0; i < whole; i += 8) {
            const __m256 x = _mm256_loadu_ps(q + i);
            a0 = _mm256_fmadd_ps(load8(r0 + i), x, a0);
            a1 = _mm256_fmadd_ps(load8(r1 + i), x, a1);
            a2 = _mm256_fmadd_ps(load8(r2 + i), x, a2);
            a3 = _mm256_fmadd_ps(load8(r3 + i), x, a3);
        }
        scores[j] = tail(r0, horizontalSum(a0));
        scores[j + 1] = tail(r1, horizontalSum(a1));
        scores[j + 2] = tail(r2, horizontalSum(a2));
        scores[j + 3] = tail(r3, horizontalSum(a3));
    }
    for (; j < count; ++j) {
        const T *row = keys + j * stride;
        __m256 a = _mm256_setzero_ps();
        for (int i = 0; i < whole; i += 8)
            a = _mm256_fmadd_ps(load8(row + i), _mm256_loadu_ps(q + i), a);
        scores[j] = tail(row, horizontalSum(a));
    }
}

template<typename T>
[[gnu::target("avx2,f16c,fma")]] void weightedSumVector(const T *values, size_t stride, int count, int dim,
                                                        const float *weights, float *out)
{
    const int whole = dim / 8 * 8;
    int i = 0;
    // 64 output lanes (a whole head of every Whisper model) per pass over the keys, the sums in
    // eight registers, so that each key's row is read once.
    for (; i + 64 <= whole; i += 64) {
        // The sums stay in registers over all the keys and reach `out` only afterwards, so `out`
        // needs no clearing beforehand and a count of 0 writes zeros.
        __m256 a[8];
        for (auto &lane : a)
            lane = _mm256_setzero_ps();
        for (int j = 0; j < count; ++j) {
            const __m256 w = _mm256_set1_ps(weights[j]);
            const T *row = values + j * stride + i;
            for (int l = 0; l < 8; ++l)
                a[l] = _mm256_fmadd_ps(w, load8(row + 8 * l), a[l]);
        }
        for (int l = 0; l < 8; ++l)
            _mm256_storeu_ps(out + i + 8 * l, a[l]);
    }
    // Takes what is left in eights, reading all rows again for each group. A dim of 84 splits into
    // 64 lanes above, two groups here and four scalar elements below.
    for (; i < whole; i += 8) {
        __m256 a = _mm256_setzero_ps();
        for (int j = 0; j < count; ++j)
            a = _mm256_fmadd_ps(_mm256_set1_ps(weights[j]), load8(values + j * stride + i), a);
        _mm256_storeu_ps(out + i, a);
    }
    for (; i < dim; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < count; ++j)
            sum += weights[j] * value(values[j * stride + i]);
        out[i] = sum;
    }
}
} // namespace

// Callers must consult this before passing vector = true: the functions below follow the flag
// without checking, and an unsupported instruction would end the process.
bool WhisperAttentionKernels::vectorAvailable()
{
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c")
                                  && __builtin_cpu_supports("fma");
    return available;
}

void WhisperAttentionKernels::toHalf(const float *in, size_t count, uint16_t *out, bool vector)
{
    if (vector) {
        toHalfVector(in, count, out);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        out[i] = floatToHalf(in[i]);
}

namespace {
template<typename T>
void dotsOf(const T *keys, size_t stride, int count, int dim, const float *q, float scale, float *scores, bool vector)
{
    if (vector) {
        dotsVector(keys, stride, count, dim, q, scale, scores);
        return;
    }
    for (int j = 0; j < count; ++j) {
        const T *row = keys + j * stride;
        float sum = 0.0f;
        for (int i = 0; i < dim; ++i)
            sum += value(row[i]) * q[i];
        scores[j] = sum * scale;
    }
}

template<typename T>
void weightedSumOf(const T *values, size_t stride, int count, int dim, const float *weights, float *out, bool vector)
{
    if (vector) {
        weightedSumVector(values, stride, count, dim, weights, out);
        return;
    }
    // The loop below accumulates straight into `out`, so it has to start from zero. It also takes
    // the keys in the outer loop to read each row contiguously.
    for (int i = 0; i < dim; ++i)
        out[i] = 0.0f;
    for (int j = 0; j < count; ++j)
        for (int i = 0; i < dim; ++i)
            out[i] += weights[j] * value(values[j * stride + i]);
}
} // namespace

void WhisperAttentionKernels::dots(const uint16_t *keys, size_t stride, int count, int dim, const float *q,
                                   float scale, float *scores, bool vector)
{
    dotsOf(keys, stride, count, dim, q, scale, scores, vector);
}

void WhisperAttentionKernels::dots(const float *keys, size_t stride, int count, int dim, const float *q, float scale,
                                   float *scores, bool vector)
{
    dotsOf(keys, stride, count, dim, q, scale, scores, vector);
}

void WhisperAttentionKernels::weightedSum(const uint16_t *values, size_t stride, int count, int dim,
                                          const float *weights, float *out, bool vector)
{
    weightedSumOf(values, stride, count, dim, weights, out, vector);
}

void WhisperAttentionKernels::weightedSum(const float *values, size_t stride, int count, int dim,
                                          const float *weights, float *out, bool vector)
{
    weightedSumOf(values, stride, count, dim, weights, out, vector);
}

