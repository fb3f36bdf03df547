/*
 * Checks that the vector and portable paths of WhisperAttentionKernels agree, the last argument of
 * each kernel call choosing the path. Conversion to half precision must match bit for bit, first
 * on a table of edge cases and then on random bit patterns. Dot products and weighted sums only
 * have to agree within a relative error, since the two paths may add in a different order. Both
 * tests skip themselves when the processor lacks the vector instructions, so the portable path is
 * not checked there either.
 */
#include "voice/whisper/WhisperAttentionKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {
float bits(uint32_t value)
{
    // Gives access to floats that are awkward to write as literals, such as the neighbour just
    // below a tie or a NaN with a chosen payload.
    return std::bit_cast<float>(value);
}

uint16_t toHalf(float value, bool vector)
{
    uint16_t half = 0;
    // Runs the array kernel on a single value, so the table below checks it at length 1.
    WhisperAttentionKernels::toHalf(&value, 1, &half, vector);
    return half;
}
} // namespace

// The vector path rounds with the processor's own conversion; the portable one must give the same
// halves, ties, subnormals, overflow and NaN included.
TEST(WhisperAttentionKernelsTest, PortableHalfRoundingMatchesTheProcessor)
{
    if (!WhisperAttentionKernels::vectorAvailable())
        GTEST_SKIP() << "no F16C on this CPU";
    const struct
    {
        const char *name;
        // Halves just above 1 are 2^-10 apart, so 1 + 2^-11 lies midway between 0x3c00 and 0x3c01
        // and goes to the even 0x3c00, while 1 + 3 * 2^-11 lies midway between 0x3c01 and 0x3c02
        // and goes up to 0x3c02. At the top, 65520 is midway between 65504 and 65536, which a half
        // cannot hold, so it becomes infinity.
        float value;
        uint16_t half;
    } cases[] = {
        {"zero", 0.0f, 0x0000},
        {"negative zero", -0.0f, 0x8000},
        {"one", 1.0f, 0x3c00},
        {"tie between 1 and the next half rounds to even", 1.0f + std::ldexp(1.0f, -11), 0x3c00},
        {"tie above an odd half rounds up", 1.0f + 3 * std::ldexp(1.0f, -11), 0x3c02},
        {"largest half", 65504.0f, 0x7bff},
        {"just below the overflow tie", bits(0x477fefffu), 0x7bff},
        {"overflow tie becomes infinity", 65520.0f, 0x7c00},
        {"negative overflow", -1e9f, 0xfc00},
        {"smallest subnormal", std::ldexp(1.0f, -24), 0x0001},
        {"half the smallest subnormal ties to zero", std::ldexp(1.0f, -25), 0x0000},
        {"just above half the smallest subnormal", bits(0x33000001u), 0x0001},
        {"subnormal tie rounds to even", 3 * std::ldexp(1.0f, -25), 0x0002},
        {"largest subnormal rounding into the normals", bits(0x387fffffu), 0x0400},
        {"infinity", INFINITY, 0x7c00},
        {"NaN", bits(0x7fc00000u), 0x7e00},
        {"signalling NaN made quiet", bits(0xff800001u), 0xfe00},
    };
    for (const auto &c : cases) {
        // Both paths are held to the written value and not just to each other, so an error they
        // share would still show.
        EXPECT_EQ(toHalf(c.value, true), c.half) << c.name;
        EXPECT_EQ(toHalf(c.value, false), c.half) << c.name;
    }

    // Random bit patterns, unlike random numbers, spread evenly over the exponents. Exponent 255,
    // for NaN and infinity, comes up about once in 256, so some 256 times in these 65536 values.
    // The fixed seed repeats the same values on each run.
    std::mt19937 rng(7);
    std::vector<float> values(1 << 16);
    for (float &value : values)
        value = bits(rng());
    std::vector<uint16_t> vector(values.size()), portable(values.size());
    WhisperAttentionKernels::toHalf(values.data(), values.size(), vector.data(), true);
    WhisperAttentionKernels::toHalf(values.data(), values.size(), portable.data(), false);
    // The halves are compared as integers, so the sign of a zero and the payload of a NaN count
    // too.
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(portable[i], vector[i]) << "float bits " << std::hex << std::bit_cast<uint32_t>(values[i]);
}

// Scores and weighted sums over cached keys, in half and in single precision, for head sizes with
// and without a remainder past the vector width and key counts with and without one past the
// four-key step.
TEST(WhisperAttentionKernelsTest, VectorKernelsMatchThePortableLoops)
{
    if (!WhisperAttentionKernels::vectorAvailable())
        GTEST_SKIP() << "no AVX2/F16C/FMA on this CPU";
    std::mt19937 rng(11);
    std::normal_distribution<float> normal;
    const auto near = [](const std::vector<float> &a, const std::vector<float> &b) {
        // The largest difference is divided by the largest magnitude in b, not element by element,
        // so a sum that cancels to nearly zero is not judged against itself. A worst difference of
        // 0.001 beside a largest value of 4 gives 0.00025. The 1e-12 start avoids dividing by zero
        // when b is all zeros.
        double worst = 0.0, scale = 1e-12;
        for (size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::abs(static_cast<double>(a[i]) - b[i]));
            scale = std::max(scale, std::abs(static_cast<double>(b[i])));
        }
        return worst / scale;
    };
    // 64 and 72 are multiples of eight, and 13 leaves five over. A count of 1 stays below the
    // four-key step, 7 is one step and three more, and 150 is 37 steps and two more.
    for (int dim : {64, 72, 13}) {
        for (int count : {1, 7, 150}) {
            const size_t stride = dim + 3; // rows further apart than they are long
            std::vector<float> single(stride * count), q(dim), weights(count);
            // The three values between rows are random as well, so a path that wrongly reads into
            // the gap gets a different sum.
            for (float &v : single)
                v = normal(rng);
            for (float &v : q)
                v = normal(rng);
            for (float &v : weights)
                v = std::abs(normal(rng));
            std::vector<uint16_t> half(single.size());
            // Both paths read the same halves, made by the portable conversion, so a difference
            // cannot come from rounding the keys.
            WhisperAttentionKernels::toHalf(single.data(), single.size(), half.data(), false);

            const auto check = [&](const auto *keys, const char *precision) {
                std::vector<float> fast(count), slow(count);
                WhisperAttentionKernels::dots(keys, stride, count, dim, q.data(), 0.125f, fast.data(), true);
                WhisperAttentionKernels::dots(keys, stride, count, dim, q.data(), 0.125f, slow.data(), false);
                EXPECT_LT(near(fast, slow), 1e-5) << precision << " dots, dim " << dim << ", " << count << " keys";
                // Both sums start at -1, so a column that just one path leaves unwritten or adds
                // to shows up as a difference.
                std::vector<float> fastSum(dim, -1.0f), slowSum(dim, -1.0f);
                WhisperAttentionKernels::weightedSum(keys, stride, count, dim, weights.data(), fastSum.data(), true);
                WhisperAttentionKernels::weightedSum(keys, stride, count, dim, weights.data(), slowSum.data(), false);
                EXPECT_LT(near(fastSum, slowSum), 1e-5) << precision << " sums, dim " << dim << ", " << count << " keys";
            };
            check(half.data(), "half");
            check(single.data(), "single");
        }
    }
}
