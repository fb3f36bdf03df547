/*
 * Multiplies a row-major weight matrix, held as 32-bit floats or as 16-bit halves, by vectors and
 * matrices, widening the halves as it goes. Each weight row gives one output value per input row,
 * added to beta times what the output held. Vector products split the rows over the shared pool
 * and end in the dot-product kernels; matrix products take the bf16 path where it is available and
 * a banded BLAS product otherwise. The CPU check decides whether the vector kernels may run at
 * all.
 */
#include "voice/whisper/WhisperWeights.h"

#include "voice/whisper/SafetensorsFile.h"
#include "voice/whisper/WhisperBf16Products.h"
#include "voice/whisper/WhisperThreadPool.h"

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace {
using Storage = WhisperWeights::Storage;

// Whatever is not F16 is read as bfloat16, so F32 data must not reach this function.
float halfValue(Storage storage, uint16_t raw)
{
    return storage == Storage::F16 ? SafetensorsFile::halfToFloat(raw) : SafetensorsFile::bfloat16ToFloat(raw);
}

// Reads eight values, 16 bytes, from an address that need not be aligned; all eight must lie
// inside the buffer.
[[gnu::target("avx2,f16c,fma")]] inline __m256 load8(Storage storage, const uint16_t *p)
{
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if (storage == Storage::F16)
        return _mm256_cvtph_ps(raw);
    // A bfloat16 is the upper half of a 32-bit float, so a shift by 16 widens it exactly: 0x3F80
    // becomes 0x3F800000, which is 1.0.
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(raw), 16));
}

[[gnu::target("avx2,f16c,fma")]] inline float weightsHorizontalSum(__m256 a)
{
    // Folds the upper half onto the lower twice, eight sums to four to two, then adds the last
    // pair.
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

// One row at a time, front to back, with four independent chains of multiply-adds along it: the
// product is bound by reading the weights, and one sequential stream per worker is what the
// hardware prefetcher follows best (interleaving several rows halves the speed).
template<Storage storage, typename T>
[[gnu::target("avx2,f16c,fma")]] inline __m256 load8Of(const T *p)
{
    if constexpr (storage == Storage::F32)
        return _mm256_loadu_ps(p);
    else
        return load8(storage, p);
}

template<Storage storage, typename T>
inline float valueOf(T raw)
{
    if constexpr (storage == Storage::F32)
        return raw;
    else
        return halfValue(storage, raw);
}

template<Storage storage, typename T>
[[gnu::target("avx2,f16c,fma")]] void dotRowsVectorOf(const T *w, int cols, const float *x, float beta, float *y,
                                                      int begin, int end)
{
    // The row is consumed in steps of 32, then 8, then one by one, so nothing past its end is
    // read: 45 columns give wide = 32, whole = 40 and five scalar steps.
    const int wide = cols / 32 * 32;
    const int whole = cols / 8 * 8;
    for (int r = begin; r < end; ++r) {
        // The cast comes before the product, which could overflow an int for a large matrix.
        const T *row = w + static_cast<size_t>(r) * cols;
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
        int i = 0;
        for (; i < wide; i += 32) {
            a0 = _mm256_fmadd_ps(load8Of<storage>(row + i), _mm256_loadu_ps(x + i), a0);
            a1 = _mm256_fmadd_ps(load8Of<storage>(row + i + 8), _mm256_loadu_ps(x + i + 8), a1);
            a2 = _mm256_fmadd_ps(load8Of<storage>(row + i + 16), _mm256_loadu_ps(x + i + 16), a2);
            a3 = _mm256_fmadd_ps(load8Of<storage>(row + i + 24), _mm256_loadu_ps(x + i + 24), a3);
        }
        for (; i < whole; i += 8)
            a0 = _mm256_fmadd_ps(load8Of<storage>(row + i), _mm256_loadu_ps(x + i), a0);
        float sum = weightsHorizontalSum(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
        for (; i < cols; ++i)
            sum += valueOf<storage>(row[i]) * x[i];
        // With beta 0 the old y is not read at all: it may be uninitialized, and a NaN there would
        // survive a multiplication by zero.
        y[r] = beta == 0.0f ? sum : sum + beta * y[r];
    }
}

// Picks the storage once per call, so the inner loops carry no branch on it. w is the start of the
// whole matrix, not of row `begin`; the kernels index w and y by absolute row.
void dotRowsVector(Storage storage, const void *w, int cols, const float *x, float beta, float *y, int begin, int end)
{
    if (storage == Storage::F32)
        dotRowsVectorOf<Storage::F32>(static_cast<const float *>(w), cols, x, beta, y, begin, end);
    else if (storage == Storage::F16)
        dotRowsVectorOf<Storage::F16>(static_cast<const uint16_t *>(w), cols, x, beta, y, begin, end);
    else
        dotRowsVectorOf<Storage::BF16>(static_cast<const uint16_t *>(w), cols, x, beta, y, begin, end);
}

// Takes halves only; multiplyRows sends F32 weights to BLAS when the vector kernels are not used.
void dotRowsPortable(Storage storage, const uint16_t *w, int cols, const float *x, float beta, float *y, int begin,
                     int end)
{
    for (int r = begin; r < end; ++r) {
        const uint16_t *row = w + static_cast<size_t>(r) * cols;
        float sum = 0.0f;
        for (int i = 0; i < cols; ++i)
            sum += halfValue(storage, row[i]) * x[i];
        y[r] = beta == 0.0f ? sum : sum + beta * y[r];
    }
}

[[gnu::target("avx2,f16c,fma")]] void convertVector(Storage storage, const uint16_t *in, size_t count, float *out)
{
    // The last count % 8 values are converted singly, since a full load or store would run past
    // the buffers.
    const size_t whole = count / 8 * 8;
    for (size_t i = 0; i < whole; i += 8)
        _mm256_storeu_ps(out + i, load8(storage, in + i));
    for (size_t i = whole; i < count; ++i)
        out[i] = halfValue(storage, in[i]);
}

void convertPortable(Storage storage, const uint16_t *in, size_t count, float *out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = halfValue(storage, in[i]);
}

bool useVector(WhisperWeights::Kernels kernels)
{
    // Any choice but Portable still falls back to the portable code on a CPU without the needed
    // instructions.
    return kernels != WhisperWeights::Kernels::Portable && WhisperWeights::vectorKernelsAvailable();
}

// Rows of a band converted for one BLAS call: large enough for BLAS to run at full speed, small
// enough to stay in the caches next to the activations.
constexpr int kBandRows = 256;
} // namespace

bool WhisperWeights::vectorKernelsAvailable()
{
    // The vector functions are compiled for these instruction sets whatever the build targets, so
    // running one on a CPU that lacks them would be an illegal instruction. The answer cannot
    // change while the process runs and is kept.
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c")
                                  && __builtin_cpu_supports("fma");
    return available;
}

bool WhisperWeights::bf16Products(Kernels kernels)
{
    // Only Auto may take this path; naming another kernel keeps multiplyMatrix on BLAS.
    return kernels == Kernels::Auto && vectorKernelsAvailable() && WhisperBf16Products::available();
}

// The products index the storage's own vector as rows * cols values, m_f32 for F32 and m_halves
// otherwise, so that one must be filled to this size.
WhisperWeights::WhisperWeights(Storage storage, int rows, int cols, std::vector<float> f32, std::vector<uint16_t> halves)
    : m_storage(storage)
    , m_rows(rows)
    , m_cols(cols)
    , m_f32(std::move(f32))
    , m_halves(std::move(halves))
{
}

// For halves only; `out` needs room for (end - begin) * cols floats.
void WhisperWeights::convertRows(int begin, int end, float *out, Kernels kernels) const
{
    const uint16_t *in = m_halves.data() + static_cast<size_t>(begin) * m_cols;
    const size_t count = static_cast<size_t>(end - begin) * m_cols;
    if (useVector(kernels))
        convertVector(m_storage, in, count, out);
    else
        convertPortable(m_storage, in, count, out);
}

void WhisperWeights::copyRow(int r, float *out) const
{
    if (m_storage == Storage::F32)
        std::memcpy(out, m_f32.data() + static_cast<size_t>(r) * m_cols, sizeof(float) * m_cols);
    else
        convertRows(r, r + 1, out, Kernels::Auto);
}

// x holds one value per column and y one per row. The parts write separate ranges of y, so they
// need no lock, and y is complete on return.
void WhisperWeights::multiplyVector(const float *x, float beta, float *y, Kernels kernels) const
{
    // A few thousand multiply-adds per part at least, or the hand-off costs more than it saves.
    WhisperThreadPool::shared().run(m_rows, vectorGrain(), [&](int begin, int end) {
        multiplyRows(x, beta, y, begin, end, kernels);
    });
}

int WhisperWeights::vectorGrain() const
{
    // 1280 columns give 25 rows, or 32000 multiply-adds, per part. The inner max avoids a division
    // by zero, the outer one keeps the grain at one row for matrices wider than 32768.
    return std::max(1, 32768 / std::max(1, m_cols));
}

// Does its rows on the calling thread, so callers may hand disjoint ranges to several threads at
// once.
void WhisperWeights::multiplyRows(const float *x, float beta, float *y, int begin, int end, Kernels kernels) const
{
    if (begin >= end)
        return;
    if (!useVector(kernels)) {
        // BLAS is given pointers already moved to row `begin`, while the dot-product functions get
        // the whole matrix and the range.
        if (m_storage == Storage::F32)
            cblas_sgemv(CblasRowMajor, CblasNoTrans, end - begin, m_cols, 1.0f,
                        m_f32.data() + static_cast<size_t>(begin) * m_cols, m_cols, x, 1, beta, y + begin, 1);
        else
            dotRowsPortable(m_storage, m_halves.data(), m_cols, x, beta, y, begin, end);
        return;
    }
    const void *w = m_storage == Storage::F32 ? static_cast<const void *>(m_f32.data()) : m_halves.data();
    dotRowsVector(m_storage, w, m_cols, x, beta, y, begin, end);
}

// x is n rows of m_cols values; y is n rows that start ldy floats apart, so ldy must be at least
// m_rows. Weight row r fills column r of y.
void WhisperWeights::multiplyMatrix(const float *x, int n, float beta, float *y, int ldy, Kernels kernels) const
{
    if (bf16Products(kernels)) {
        multiplyMatrixBf16(x, n, beta, y, ldy);
        return;
    }
    // The pool's workers take bands of output columns; each runs a single-threaded BLAS product
    // on its band (halves converted band by band), so only one set of threads is ever busy.
    WhisperThreadPool::shared().run(m_rows, 64, [&](int partBegin, int partEnd) {
        std::vector<float> band;
        // Sized for the largest band of this part. Each part has a buffer of its own, and F32
        // weights are read in place without one.
        if (m_storage != Storage::F32)
            band.resize(static_cast<size_t>(std::min(kBandRows, partEnd - partBegin)) * m_cols);
        // A part of 600 rows runs as bands of 256, 256 and 88.
        for (int begin = partBegin; begin < partEnd; begin += kBandRows) {
            const int end = std::min(partEnd, begin + kBandRows);
            const float *w = m_f32.data() + static_cast<size_t>(begin) * m_cols;
            if (m_storage != Storage::F32) {
                convertRows(begin, end, band.data(), kernels);
                w = band.data();
            }
            // The weights go in transposed, so band row 0 lands in column `begin` of y; parts
            // therefore write separate columns.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, end - begin, m_cols, 1.0f, x, m_cols, w, m_cols,
                        beta, y + begin, ldy);
        }
    });
}

// Has no fallback of its own: bf16Products() must have answered true before the call.
void WhisperWeights::multiplyMatrixBf16(const float *x, int n, float beta, float *y, int ldy) const
{
    using WhisperBf16Products::kPanelColumns;
    auto &pool = WhisperThreadPool::shared();
    // The kernel works on pairs of columns, so an odd count is rounded up: 5 columns make 3 pairs,
    // and each rounded row takes 6 values.
    const int pairs = (m_cols + 1) / 2;
    // The activations rounded once, shared by every worker; kept between calls, so that a window's
    // products do not map and fault in fresh pages each time.
    static thread_local std::vector<uint16_t> activations;
    activations.resize(static_cast<size_t>(n) * 2 * pairs);
    uint16_t *const rounded = activations.data(); // the workers see their own thread_local
    // run() returns only when every row is rounded, which the second run depends on, as each of
    // its tasks may read any of them.
    pool.run(n, 16, [&](int begin, int end) {
        WhisperBf16Products::convertRows(x + static_cast<size_t>(begin) * m_cols, end - begin, m_cols, 2 * pairs,
                                         rounded + static_cast<size_t>(begin) * 2 * pairs);
    });

    // Tasks are (panel, block of rows), panel by panel, so that a worker's consecutive tasks share
    // a panel and pack it once; rows are split only as far as it takes to give every worker a few
    // tasks, and never below eight passes of the kernel.
    using WhisperBf16Products::kBlockRows;
    const int panels = (m_rows + kPanelColumns - 1) / kPanelColumns;
    // Aims at four tasks per thread: 8 threads and 10 panels give (32 + 9) / 10 = 4 splits, 40
    // tasks in all, while 40 panels need no split. The inner max keeps the upper bound from
    // falling below the lower one when n is small.
    const int splits = std::clamp((4 * pool.threads() + panels - 1) / panels, 1, std::max(1, n / (8 * kBlockRows)));
    // Rounded up to whole kernel blocks, so that only the last block of rows can be a partial one.
    const int blockRows = ((n + splits - 1) / splits + kBlockRows - 1) / kBlockRows * kBlockRows;
    pool.run(panels * splits, 1, [&](int begin, int end) {
        static thread_local std::vector<uint32_t> panel;
        static thread_local std::vector<float> rows;
        panel.resize(static_cast<size_t>(pairs) * kPanelColumns);
        // The thread's panel may still hold another product's weights, so each range starts with
        // nothing counted as packed.
        int packed = -1;
        for (int task = begin; task < end; ++task) {
            // Task numbers run through the blocks of one panel before the next: with 4 splits,
            // task 9 is panel 2, block 1.
            const int index = task / splits;
            const int first = index * kPanelColumns;
            const int columns = std::min(kPanelColumns, m_rows - first);
            if (index != packed) {
                // The last panel can have fewer columns than the others; clearing keeps the
                // previous panel's values out of the unused places.
                std::fill(panel.begin(), panel.end(), 0u);
                constexpr int kChunk = 16;
                // Sixteen weight rows at a time, so that the buffer for converted halves stays at
                // sixteen rows however wide the panel is.
                for (int c = 0; c < columns; c += kChunk) {
                    const int count = std::min(kChunk, columns - c);
                    const float *w = nullptr;
                    if (m_storage == Storage::F32) {
                        w = m_f32.data() + static_cast<size_t>(first + c) * m_cols;
                    } else {
                        rows.resize(static_cast<size_t>(kChunk) * m_cols);
                        convertRows(first + c, first + c + count, rows.data(), Kernels::Auto);
                        w = rows.data();
                    }
                    WhisperBf16Products::packColumns(w, m_cols, c, count, m_cols, pairs, panel.data());
                }
                packed = index;
            }
            const int rowBegin = task % splits * blockRows;
            const int rowEnd = std::min(n, rowBegin + blockRows);
            // Rounding blockRows up can leave the last splits without rows: their rowBegin is then
            // at or past n, and they must be skipped. The other tasks write separate rectangles of
            // y.
            if (rowBegin < rowEnd)
                WhisperBf16Products::multiplyPanel(rounded + static_cast<size_t>(rowBegin) * 2 * pairs,
                                                   rowEnd - rowBegin, pairs, panel.data(), columns, beta,
                                                   y + static_cast<size_t>(rowBegin) * ldy + first, ldy);
        }
    });
}
