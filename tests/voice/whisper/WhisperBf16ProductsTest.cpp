#include "voice/whisper/WhisperAttentionKernels.h"
#include "voice/whisper/WhisperBf16Products.h"
#include "voice/whisper/WhisperWeights.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace {
// Round to nearest, ties to even, as the processor's conversion does for finite values.
float roundToBf16(float value)
{
    uint32_t bits = std::bit_cast<uint32_t>(value);
    bits += 0x7fffu + ((bits >> 16) & 1u);
    return std::bit_cast<float>(bits & 0xffff0000u);
}
} // namespace

// The bfloat16 products against a double-precision product of the same rounded inputs, over
// shapes that leave remainders everywhere: rows not a multiple of the six-row block, output
// columns not a multiple of a panel or of sixteen, odd inner lengths, and y accumulated into.
TEST(WhisperBf16ProductsTest, MatchesTheProductOfTheRoundedInputs)
{
    if (!WhisperBf16Products::available())
        GTEST_SKIP() << "this CPU has no AVX-512 BF16";
    const struct
    {
        int n, out, in;
        float beta;
    } shapes[] = {{1, 1, 1, 0.0f}, {7, 70, 33, 1.0f}, {13, 130, 240, 0.0f}, {6, 64, 64, 0.5f},
                  {5, 17, 1281, 1.0f}, {50, 200, 384, 0.0f}};
    std::mt19937 random(11);
    std::uniform_int_distribution<int> steps(-1024, 1024);
    for (const auto &shape : shapes) {
        for (const bool half : {true, false}) {
            SCOPED_TRACE(testing::Message() << shape.n << "x" << shape.in << " by " << shape.out << "x" << shape.in
                                            << (half ? " F16" : " F32"));
            // Weights on a grid of 1/1024, exact in half precision; activations anything.
            std::vector<float> w(static_cast<size_t>(shape.out) * shape.in), x(static_cast<size_t>(shape.n) * shape.in);
            for (float &v : w)
                v = steps(random) / 1024.0f;
            for (float &v : x)
                v = std::normal_distribution<float>(0.0f, 2.0f)(random);
            std::vector<uint16_t> halves(w.size());
            WhisperAttentionKernels::toHalf(w.data(), w.size(), halves.data(), false);
            const WhisperWeights weights = half
                ? WhisperWeights(WhisperWeights::Storage::F16, shape.out, shape.in, {}, halves)
                : WhisperWeights(WhisperWeights::Storage::F32, shape.out, shape.in, w, {});

            std::vector<float> y(static_cast<size_t>(shape.n) * shape.out), expected(y.size());
            for (size_t i = 0; i < y.size(); ++i)
                y[i] = static_cast<float>(i % 7) - 3.0f;
            for (int r = 0; r < shape.n; ++r)
                for (int c = 0; c < shape.out; ++c) {
                    double sum = 0.0;
                    for (int k = 0; k < shape.in; ++k)
                        sum += static_cast<double>(roundToBf16(x[static_cast<size_t>(r) * shape.in + k]))
                               * roundToBf16(w[static_cast<size_t>(c) * shape.in + k]);
                    const size_t at = static_cast<size_t>(r) * shape.out + c;
                    expected[at] = static_cast<float>(sum + shape.beta * y[at]);
                }
            weights.multiplyMatrix(x.data(), shape.n, shape.beta, y.data(), shape.out, WhisperWeights::Kernels::Auto);
            for (size_t i = 0; i < y.size(); ++i)
                ASSERT_NEAR(y[i], expected[i], 1e-4 * (1.0 + std::abs(expected[i]))) << "at " << i;
        }
    }
}

// The attention's weighted sum of values: probabilities times a head's values, packed transposed
// from rows `ldv` apart; odd key counts pair the last key with a zero and narrow heads leave the
// panel's other columns empty.
TEST(WhisperBf16ProductsTest, WeightsValuesPackedTransposed)
{
    if (!WhisperBf16Products::available())
        GTEST_SKIP() << "this CPU has no AVX-512 BF16";
    const struct
    {
        int n, keys, columns;
    } shapes[] = {{1, 1, 64}, {13, 7, 40}, {6, 64, 64}, {5, 301, 1}, {7, 1500, 64}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (const auto &shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.n << " rows, " << shape.keys << " keys, " << shape.columns
                                        << " columns");
        const int ldv = shape.columns + 3;
        std::vector<float> p(static_cast<size_t>(shape.n) * shape.keys), v(static_cast<size_t>(shape.keys) * ldv);
        for (float &x : p)
            x = uniform(random);
        for (float &x : v)
            x = std::normal_distribution<float>(0.0f, 1.0f)(random);
        const int pairs = (shape.keys + 1) / 2;
        std::vector<uint32_t> panel(static_cast<size_t>(pairs) * WhisperBf16Products::kPanelColumns, 0xdeadbeef);
        WhisperBf16Products::packTransposed(v.data(), ldv, shape.keys, shape.columns, panel.data());
        std::vector<uint16_t> a(static_cast<size_t>(shape.n) * 2 * pairs, 0xffff);
        WhisperBf16Products::convertRows(p.data(), shape.n, shape.keys, 2 * pairs, a.data());
        std::vector<float> y(static_cast<size_t>(shape.n) * shape.columns);
        WhisperBf16Products::multiplyPanel(a.data(), shape.n, pairs, panel.data(), shape.columns, 0.0f, y.data(),
                                           shape.columns);
        for (int r = 0; r < shape.n; ++r)
            for (int c = 0; c < shape.columns; ++c) {
                double sum = 0.0;
                for (int k = 0; k < shape.keys; ++k)
                    sum += static_cast<double>(roundToBf16(p[static_cast<size_t>(r) * shape.keys + k]))
                           * roundToBf16(v[static_cast<size_t>(k) * ldv + c]);
                ASSERT_NEAR(y[static_cast<size_t>(r) * shape.columns + c], sum, 1e-4 * (1.0 + std::abs(sum)))
                    << "row " << r << ", column " << c;
            }
        // Columns past the head's are empty.
        for (int q = 0; q < pairs; ++q)
            for (int c = shape.columns; c < WhisperBf16Products::kPanelColumns; ++c)
                ASSERT_EQ(panel[static_cast<size_t>(q) * WhisperBf16Products::kPanelColumns + c], 0u);
    }
}
