// The per-buffer work of the network speech providers on the real-time audio thread: one
// 1024-frame microphone buffer to 16 kHz mono PCM16. A 1024-frame buffer at 48 kHz lasts
// 21.3 ms; the conversion must take a small fraction of that.
#include "platform/audio/RerozPCM16AudioConverter.h"
#include "voice/providers/RerozWAVFileBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {
AudioBuffer micBuffer(double rate, int channels)
{
    AudioBuffer buffer{{rate, channels}, {}};
    for (int i = 0; i < 1024; ++i)
        for (int c = 0; c < channels; ++c)
            buffer.samples.push_back(float(0.4 * std::sin(i * 0.13)));
    return buffer;
}

void ConvertMicBuffer(benchmark::State &state)
{
    const AudioBuffer buffer = micBuffer(double(state.range(0)), int(state.range(1)));
    RerozPCM16AudioConverter converter(16000);
    for (auto _ : state)
        benchmark::DoNotOptimize(converter.convertToPCM16Data(buffer));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConvertMicBuffer)->Args({48000, 2})->Args({44100, 1})->Args({16000, 1});

void BuildWavOfTenSeconds(benchmark::State &state)
{
    const QByteArray pcm(320000, '\x11');
    for (auto _ : state)
        benchmark::DoNotOptimize(RerozWAVFileBuilder::buildWAVData(pcm, 16000, 1, 16));
}
BENCHMARK(BuildWavOfTenSeconds);
} // namespace

BENCHMARK_MAIN();
