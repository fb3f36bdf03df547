// Conversion of captured buffers to 16 kHz mono PCM16, and the WAV header around such bytes.
#include "platform/audio/RerozPCM16AudioConverter.h"
#include "voice/providers/RerozWAVFileBuilder.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
// Computed buffers go through the converter, and the bytes it returns are decoded into samples
// again, so that length, pitch, level and downmix can be measured. The converter carries state
// from call to call: the chunks of one stream have to pass through the same instance in order, and
// convertersMade() tells when a new input format replaced the inner converter. The WAV builder is
// tested apart from it, against complete 44-byte headers.
AudioBuffer sineBuffer(double rate, int channels, qsizetype frames, qsizetype firstFrame, double hz)
{
    AudioBuffer buffer{{rate, channels}, {}};
    buffer.samples.reserve(size_t(frames * channels));
    for (qsizetype i = 0; i < frames; ++i) {
        // The phase counts from the start of the stream, not of the buffer: a chunk with
        // firstFrame 1024 goes on where the one before ended. Starting each at 0 would put jumps
        // into the wave and spoil the count of crossings.
        const float value = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(firstFrame + i) / rate));
        // Samples are interleaved, and equal channels average to the same value, so the downmix
        // keeps the amplitude of 0.5.
        for (int c = 0; c < channels; ++c)
            buffer.samples.push_back(value);
    }
    return buffer;
}

std::vector<qint16> samplesOf(const QByteArray &bytes)
{
    std::vector<qint16> out(size_t(bytes.size() / 2));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(bytes.constData() + i * 2);
    return out;
}
} // namespace

TEST(RerozWAVFileBuilder, HeaderIsByteForByte)
{
    struct Case {
        qsizetype dataBytes;
        QByteArray header;
    };
    // Numbers are little-endian. The size after "RIFF" is 36 plus the data: 32000 bytes give
    // 32036, 0x7d24, written 247d0000. The byte rate is 16000 × 1 × 2 = 32000, written 007d0000,
    // which here equals the data size at the end.
    const Case cases[] = {
        {0, QByteArray::fromHex("52494646" "24000000" "57415645" "666d7420" "10000000" "0100" "0100" "803e0000"
                                "007d0000" "0200" "1000" "64617461" "00000000")},
        {32000, QByteArray::fromHex("52494646" "247d0000" "57415645" "666d7420" "10000000" "0100" "0100" "803e0000"
                                    "007d0000" "0200" "1000" "64617461" "007d0000")},
    };
    for (const Case &c : cases) {
        const QByteArray pcm(c.dataBytes, '\x5a');
        const QByteArray wav = RerozWAVFileBuilder::buildWAVData(pcm, 16000, 1, 16);
        ASSERT_EQ(wav.size(), 44 + c.dataBytes);
        EXPECT_EQ(wav.left(44).toHex(), c.header.toHex());
        EXPECT_EQ(wav.mid(44), pcm);
    }
    // Fields that cannot fit are refused rather than written wrong.
    EXPECT_TRUE(RerozWAVFileBuilder::buildWAVData({}, 16000, 70000, 16).isEmpty());
    // The rate field has 32 bits and ends at 4294967295; the channel field has 16 and ends at
    // 65535, which the 70000 above exceeds.
    EXPECT_TRUE(RerozWAVFileBuilder::buildWAVData({}, 5000000000LL, 1, 16).isEmpty());
}

TEST(RerozPCM16AudioConverter, OutputCapacity)
{
    // 1024 × 16000 / 48000 is 341.3, rounded up 342, and 32 frames of room make 374. From 44100 it
    // is 371.5, so 372 + 32 = 404.
    EXPECT_EQ(RerozPCM16AudioConverter::outputCapacity(16000, 48000, 1024), 374);
    EXPECT_EQ(RerozPCM16AudioConverter::outputCapacity(16000, 44100, 1024), 404);
}

TEST(RerozPCM16AudioConverter, SineAt48kKeepsItsFrequencyAndAThirdOfItsLength)
{
    RerozPCM16AudioConverter converter(16000);
    std::vector<qint16> out;
    const qsizetype total = 48000;
    // 48000 frames make 46 full chunks and a last one of 896, which the std::min below cuts to
    // size.
    for (qsizetype first = 0; first < total; first += 1024) {
        const std::optional<QByteArray> bytes =
            converter.convertToPCM16Data(sineBuffer(48000, 2, std::min<qsizetype>(1024, total - first), first, 1000));
        if (bytes) {
            const std::vector<qint16> piece = samplesOf(*bytes);
            out.insert(out.end(), piece.begin(), piece.end());
        }
    }
    // A converter made anew for each chunk would lose what the resampler holds between chunks.
    EXPECT_EQ(converter.convertersMade(), 1);
    // A third of the length, less the few frames the resampler holds back at the end.
    EXPECT_LE(out.size(), 16000u);
    EXPECT_GE(out.size(), 16000u - 200u);
    // Frequency from the rising zero crossings of the settled middle part.
    int crossings = 0;
    // These 14000 samples last 0.875 s, so 1000 Hz gives about 875 rising crossings, and the
    // tolerance of 10 Hz allows for some 9 more or fewer.
    const size_t from = 1000, to = 15000;
    for (size_t i = from + 1; i < to; ++i)
        crossings += (out[i - 1] < 0 && out[i] >= 0) ? 1 : 0;
    const double hz = crossings / (double(to - from) / 16000.0);
    EXPECT_NEAR(hz, 1000.0, 10.0);
    // Amplitude survives too (0.5 of full scale).
    const auto peak = *std::max_element(out.begin() + long(from), out.begin() + long(to));
    EXPECT_NEAR(peak / 32767.0, 0.5, 0.05);
}

TEST(RerozPCM16AudioConverter, StereoIsDownmixedAndFormatChangesMakeANewConverter)
{
    RerozPCM16AudioConverter converter(16000);
    // Left and right cancel out: an explicit average gives silence, not one channel.
    AudioBuffer opposite{{48000, 2}, {}};
    // Each frame averages to (0.8 − 0.8) / 2 = 0, whereas taking the left channel alone would give
    // a loud signal.
    for (int i = 0; i < 1024; ++i)
        opposite.samples.insert(opposite.samples.end(), {0.8f, -0.8f});
    const std::optional<QByteArray> silent = converter.convertToPCM16Data(opposite);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->size() % 2, 0);
    for (qint16 s : samplesOf(*silent))
        EXPECT_EQ(s, 0);
    ASSERT_TRUE(converter.convertToPCM16Data(sineBuffer(48000, 2, 1024, 1024, 440)));
    // Other content in the same format, 48000 Hz stereo, keeps the converter.
    EXPECT_EQ(converter.convertersMade(), 1);

    // A device change: new rate, new converter.
    ASSERT_TRUE(converter.convertToPCM16Data(sineBuffer(44100, 1, 1024, 0, 440)));
    EXPECT_EQ(converter.convertersMade(), 2);
    EXPECT_TRUE(converter.currentInputFormatDescription()->contains(QStringLiteral("44100")));

    // Already 16 kHz mono: every frame comes through at once.
    const std::optional<QByteArray> same = converter.convertToPCM16Data(sineBuffer(16000, 1, 1000, 0, 440));
    ASSERT_TRUE(same);
    // 1000 frames of 2 bytes each, with nothing held back as there is when resampling.
    EXPECT_EQ(same->size(), 2000);
}

TEST(RerozPCM16AudioConverter, NothingFromEmptyOrUnconvertibleBuffers)
{
    RerozPCM16AudioConverter converter(16000);
    // Each refusal is an empty optional, not an empty array: here no frames, then a rate of 0,
    // which has no ratio to 16000, then 0 channels, which cannot be split into frames.
    EXPECT_FALSE(converter.convertToPCM16Data(AudioBuffer{{48000, 1}, {}}));
    EXPECT_FALSE(converter.convertToPCM16Data(AudioBuffer{{0, 1}, {0.1f, 0.2f}}));
    EXPECT_FALSE(converter.convertToPCM16Data(AudioBuffer{{16000, 0}, {0.1f}}));
    // A format that works again afterwards.
    EXPECT_TRUE(converter.convertToPCM16Data(sineBuffer(16000, 1, 10, 0, 440)));
}
