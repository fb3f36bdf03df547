// Real-time factor of the on-device engine (decode time ÷ audio length) on espeak-ng speech,
// and the microphone recorder's start latency (start() called → first audio buffer).
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/PulseMicrophoneSource.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "voice/recording/AudioCaptureManager.h"
#include "voice/recording/MicPermissionGate.h"
#include "platform/audio/WavAudio.h"
#include "voice/recording/WavRecorder.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace {
// clipOf cycles through these with i % 4, so a change in their number needs the same change there.
const char *const kSentences[] = {
    "I would like to order a pizza with cheese and a cold drink.",
    "Please call me tomorrow morning about the meeting.",
    "Hello world. This is a test of the speech recognition system.",
    "Open the door and turn on the light in the kitchen.",
};

// The directory is created on first use and removed when the program exits. The cached clip paths
// point into it, so it has to outlive every benchmark.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A clip of espeak-ng speech of at least `seconds`, made once per length.
QString clipOf(int seconds)
{
    // Maps a length in seconds to the path of its finished clip, so a second request for the same
    // length starts no process.
    static std::map<int, QString> made;
    if (auto it = made.find(seconds); it != made.end())
        return it->second;
    // One sentence per requested second is the most text that will be tried. For 5 seconds that is
    // all four sentences and then the first one again.
    QStringList text;
    for (int i = 0; i < seconds; ++i)
        text << QString::fromUtf8(kSentences[i % 4]);
    QString path;
    // Speaks one sentence more on each pass until the trimmed clip is long enough; words counts
    // sentences here. Both output files are overwritten on each pass.
    for (int words = 1; words <= text.size(); ++words) {
        const QString raw = workDir().filePath(QStringLiteral("raw.wav"));
        path = workDir().filePath(QStringLiteral("clip-%1.wav").arg(seconds));
        QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                                        QStringLiteral("120"), QStringLiteral("-w"), raw, text.mid(0, words).join(QLatin1Char(' '))});
        // Cut to the exact length so the factor is over a known duration.
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-V1"), raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                                  QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("trim"), QStringLiteral("0"),
                                                  QString::number(seconds)});
        const auto audio = WavAudio::readFile(path);
        // Accepts a clip up to 160 frames short, which is 10 ms at 16 kHz: for 5 seconds, 79,840
        // frames are enough. A file that could not be read also leads to another pass.
        if (audio && audio->frameCount() >= qint64(seconds) * 16000 - 160)
            break;
    }
    made[seconds] = path;
    return path;
}

void BM_EngineRealTimeFactor(benchmark::State &state)
{
    const int seconds = int(state.range(0));
    const QString path = clipOf(seconds);
    // The length is read back from the clip instead of taken from the argument, because a clip may
    // be slightly short and the factor divides by it.
    const double audioSeconds = double(WavAudio::readFile(path)->frameCount()) / 16000.0;
    PocketSphinxEngine engine;
    // Loading happens before the loop, so it counts neither in the reported time nor in the
    // factor.
    engine.load({});
    const SpeechEngine::DecodingOptions options;
    double decodeSeconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        auto results = engine.transcribe(path, options);
        benchmark::DoNotOptimize(results);
        decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["audio_s"] = audioSeconds;
    // Mean decode time per run over the clip length. With 5 runs that took 10 s together on a 20 s
    // clip, this is 10 / (5 * 20) = 0.1; a value below 1 is faster than real time.
    state.counters["rtf"] = decodeSeconds / (double(state.iterations()) * audioSeconds);
}
BENCHMARK(BM_EngineRealTimeFactor)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs the Qt event loop on this thread until done() holds, or returns false once the timeout has
// passed. The condition is tested first, so one that already holds returns without handling
// events.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The coroutine may suspend inside start(), so both pointees must live until it finishes. The flag
// is set only after start() completes; if that throws, the flag stays false and the caller's wait
// runs into its timeout.
QCoro::Task<void> startRecording(AudioCaptureManager *manager, bool *started)
{
    co_await manager->start();
    *started = true;
}

void BM_RecorderStartLatency(benchmark::State &state)
{
    // Without an input format there is nothing to measure, so the benchmark ends here, before any
    // access object, factory or manager is set up.
    if (!PulseMicrophoneSource::queryDefaultInput().format) {
        state.SkipWithError("no audio input: run inside scripts/with-test-services.sh");
        return;
    }
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    MicrophoneSource::setDefaultFactory([] { return std::make_unique<PulseMicrophoneSource>(); });
    AudioCaptureManager manager;
    for (auto _ : state) {
        QElapsedTimer timer;
        qint64 firstBufferNs = -1;
        bool started = false;
        // Started before start() is called, so the measured time covers the whole way from the
        // request to the first buffer.
        timer.start();
        auto task = startRecording(&manager, &started);
        runUntil([&] { return started; }, 10000);
        if (WavRecorder *recorder = manager.recorder())
            QObject::connect(recorder, &WavRecorder::firstBuffer, [&] { firstBufferNs = timer.nsecsElapsed(); });
        runUntil([&] { return firstBufferNs >= 0; }, 10000);
        // Converts nanoseconds to seconds: 35,000,000 ns becomes 0.035. If no buffer came,
        // firstBufferNs is still -1 and the run counts as the full 10 s wait.
        state.SetIterationTime(firstBufferNs >= 0 ? firstBufferNs / 1e9 : 10.0);
        manager.stop();
        // Lets events posted while stopping run before the same manager is started again.
        QCoreApplication::processEvents();
    }
}
// Manual time makes the library use the value from SetIterationTime, so stopping the recorder and
// draining events are not counted.
BENCHMARK(BM_RecorderStartLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace
