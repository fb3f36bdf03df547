/*
 * Multiplies matrices by rounding both sides to bfloat16, regrouping them as pairs and summing
 * with AVX-512 dot-product instructions. Activations go through convertRows, and weights or
 * attention values are packed into 64-column panels; multiplyPanel then runs a kernel over blocks
 * of rows. Both sides must be prepared with the same pair count, because the kernel matches pair p
 * of a row with line p of the panel. Callers must check available() first, since the other
 * functions do not.
 */
#include "voice/whisper/WhisperBf16Products.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
#define BF16_TARGET gnu::target("avx512f,avx512bw,avx512vl,avx512bf16")

// The first `count` (≤ 16) floats of p, the rest zero.
[[BF16_TARGET]] inline __m512 loadFloats(const float *p, int count)
{
    // The masked load does not touch memory past `count`, so a short row at the end of a buffer is
    // fine. A count of 5 gives the mask 0x1f.
    return count >= 16 ? _mm512_loadu_ps(p) : _mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << count) - 1), p);
}

// One row of floats as bfloat16 pairs, zero-padded to `pairs` pairs.
[[BF16_TARGET]] void rowToBf16(const float *x, int cols, int pairs, uint16_t *out)
{
    int i = 0;
    for (; i < cols; i += 16) {
        const int count = std::min(16, cols - i);
        const __m256bh packed = _mm512_cvtneps_pbh(loadFloats(x + i, count));
        // Requires 2 * pairs to be at least `cols`. With 17 columns and 9 pairs, the second pass
        // loads one float but stores two values, the second being the zero that pads the odd
        // column.
        const int stored = std::min(16, 2 * pairs - i);
        _mm256_mask_storeu_epi16(out + i, static_cast<__mmask16>((1u << stored) - 1),
                                 reinterpret_cast<__m256i>(packed));
    }
    // The loop above advances by 16, so this only fills what lies beyond its last group: 5 columns
    // in 12 pairs leave indices 16 to 23.
    for (; i < 2 * pairs; ++i)
        out[i] = 0;
}

// Accumulates a block of R activation rows against one panel (four vectors of 16 columns) over
// every pair, then adds it into y: 4R sums in registers, each pair loading the panel's four
// vectors once and one broadcast per row.
template<int R>
[[BF16_TARGET]] void kernel(const uint16_t *a, int lda, int pairs, const uint32_t *panel, int columns, float beta,
                            float *y, int ldy)
{
    // With six rows this makes 24 sums; the four panel vectors and the broadcast bring it to 29 of
    // the 32 vector registers. A larger block would spill sums to memory.
    __m512 sums[R][4];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            sums[r][j] = _mm512_setzero_ps();
    const uint32_t *rows[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
        rows[r] = reinterpret_cast<const uint32_t *>(a + static_cast<size_t>(r) * lda);
    for (int p = 0; p < pairs; ++p) {
        const uint32_t *b = panel + static_cast<size_t>(p) * WhisperBf16Products::kPanelColumns;
        const auto b0 = reinterpret_cast<__m512bh>(_mm512_loadu_si512(b));
        const auto b1 = reinterpret_cast<__m512bh>(_mm512_loadu_si512(b + 16));
        const auto b2 = reinterpret_cast<__m512bh>(_mm512_loadu_si512(b + 32));
        const auto b3 = reinterpret_cast<__m512bh>(_mm512_loadu_si512(b + 48));
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            uint32_t pair;
            std::memcpy(&pair, rows[r] + p, sizeof pair);
            const auto x = reinterpret_cast<__m512bh>(_mm512_set1_epi32(static_cast<int>(pair)));
            // Each 32-bit lane adds both products of its pair: activations (1, 2) against weights
            // (3, 4) add 1·3 + 2·4 = 11.
            sums[r][0] = _mm512_dpbf16_ps(sums[r][0], x, b0);
            sums[r][1] = _mm512_dpbf16_ps(sums[r][1], x, b1);
            sums[r][2] = _mm512_dpbf16_ps(sums[r][2], x, b2);
            sums[r][3] = _mm512_dpbf16_ps(sums[r][3], x, b3);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        float *out = y + static_cast<size_t>(r) * ldy;
        // All 64 panel columns are summed, but only `columns` are written. For 40 columns, two
        // vectors are stored whole, the third with mask 0xff, and the fourth is skipped, leaving y
        // beyond them untouched.
        for (int j = 0; j < 4 && 16 * j < columns; ++j) {
            const int count = std::min(16, columns - 16 * j);
            const auto mask = static_cast<__mmask16>(count >= 16 ? 0xffff : (1u << count) - 1);
            __m512 value = sums[r][j];
            // With beta 0, y is not read, so it may be uninitialised; multiplying by zero instead
            // would let a NaN or infinity through.
            if (beta != 0.0f)
                value = _mm512_fmadd_ps(_mm512_set1_ps(beta), _mm512_maskz_loadu_ps(mask, out + 16 * j), value);
            _mm512_mask_storeu_ps(out + 16 * j, mask, value);
        }
    }
}
} // namespace

bool WhisperBf16Products::available()
{
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                                  && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bf16");
    return available;
}

// Input rows lie `cols` apart and output rows `paddedCols` apart. `paddedCols` must be even and at
// least `cols`, and equal the 2 × pairs that multiplyPanel uses as its row distance.
void WhisperBf16Products::convertRows(const float *x, int rows, int cols, int paddedCols, uint16_t *out)
{
    for (int r = 0; r < rows; ++r)
        rowToBf16(x + static_cast<size_t>(r) * cols, cols, paddedCols / 2, out + static_cast<size_t>(r) * paddedCols);
}

void WhisperBf16Products::packColumns(const float *w, int ldw, int first, int count, int cols, int pairs,
                                      uint32_t *panel)
{
    // Scratch space kept per thread, so concurrent packing does not collide and repeated calls
    // reuse the allocation.
    static thread_local std::vector<uint16_t> row;
    row.resize(2 * static_cast<size_t>(pairs));
    for (int c = 0; c < count; ++c) {
        rowToBf16(w + static_cast<size_t>(c) * ldw, cols, pairs, row.data());
        const auto *words = reinterpret_cast<const uint32_t *>(row.data());
        // Turns a weight row into a panel column, one pair per line. With first = 16, c = 2 and p
        // = 1 the word lands at 64 + 18 = 82.
        for (int p = 0; p < pairs; ++p)
            panel[static_cast<size_t>(p) * kPanelColumns + first + c] = words[p];
    }
}

[[BF16_TARGET]] void WhisperBf16Products::packTransposed(const float *v, int ldv, int keys, int columns,
                                                        uint32_t *panel)
{
    const int pairs = (keys + 1) / 2;
    for (int p = 0; p < pairs; ++p) {
        const float *first = v + static_cast<size_t>(2 * p) * ldv;
        const float *second = 2 * p + 1 < keys ? first + ldv : nullptr;
        for (int c = 0; c < kPanelColumns; c += 16) {
            // For 20 columns the counts are 16, 4, 0 and 0. A count of 0 packs zeros without
            // reading the source, so every column of the panel is written and it needs no clearing
            // first.
            const int count = std::clamp(columns - c, 0, 16);
            const __m512 zero = _mm512_setzero_ps();
            // The zero-masked forms: GCC 12 warns of the unmasked ones' undefined operand.
            const __m512i low = _mm512_maskz_cvtepu16_epi32(
                0xffff, reinterpret_cast<__m256i>(_mm512_cvtneps_pbh(count ? loadFloats(first + c, count) : zero)));
            const __m512i high = _mm512_maskz_cvtepu16_epi32(
                0xffff,
                reinterpret_cast<__m256i>(_mm512_cvtneps_pbh(count && second ? loadFloats(second + c, count) : zero)));
            // The even row goes in the low 16 bits and the odd row in the high ones, matching the
            // order in which a little-endian load reads two neighbouring activations.
            _mm512_storeu_si512(panel + static_cast<size_t>(p) * kPanelColumns + c,
                                _mm512_or_si512(low, _mm512_maskz_slli_epi32(0xffff, high, 16)));
        }
    }
}

void WhisperBf16Products::multiplyPanel(const uint16_t *a, int rows, int pairs, const uint32_t *panel, int columns,
                                        float beta, float *y, int ldy)
{
    const int lda = 2 * pairs;
    int r = 0;
    // 14 rows run as two blocks of six, and the switch below takes the last two.
    for (; r + kBlockRows <= rows; r += kBlockRows)
        kernel<kBlockRows>(a + static_cast<size_t>(r) * lda, lda, pairs, panel, columns, beta,
                           y + static_cast<size_t>(r) * ldy, ldy);
    const uint16_t *restA = a + static_cast<size_t>(r) * lda;
    float *restY = y + static_cast<size_t>(r) * ldy;
    // The row count is a template argument, so each remainder needs its own case. Raising
    // kBlockRows means adding cases up to kBlockRows - 1, or the last rows would be skipped
    // silently.
    switch (rows - r) {
    case 5: kernel<5>(restA, lda, pairs, panel, columns, beta, restY, ldy); break;
    case 4: kernel<4>(restA, lda, pairs, panel, columns, beta, restY, ldy); break;
    case 3: kernel<3>(restA, lda, pairs, panel, columns, beta, restY, ldy); break;
    case 2: kernel<2>(restA, lda, pairs, panel, columns, beta, restY, ldy); break;
    case 1: kernel<1>(restA, lda, pairs, panel, columns, beta, restY, ldy); break;
    default: break;
    }
}
