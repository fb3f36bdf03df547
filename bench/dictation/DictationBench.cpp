// One dictation on the test desktop, timed from the release of Control+Option (the session
// turning to transcribing) to the text arriving in the target window. "engine_ms" is the time
// inside the speech engine; "overhead_ms" is everything else: stopping the recorder, the
// fallback decisions, post-processing, the stores, the clipboard, the paste key and the
// target's handling of the paste.
#include "support/DictationHarness.h"
#include "support/TestHome.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {
void BM_ReleaseToText(benchmark::State &state)
{
    if (const QString reason = DictationHarness::unavailableReason(); !reason.isEmpty()) {
        state.SkipWithError(reason.toUtf8().constData());
        return;
    }
    DictationHarness harness;
    QString error;
    if (!harness.setUp(&error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    double total = 0, engine = 0;
    int runs = 0;
    for (auto _ : state) {
        const DictationHarness::Result result = harness.dictate(QStringLiteral("I would like to order a pizza"));
        if (!result.ok) {
            state.SkipWithError(result.error.toUtf8().constData());
            return;
        }
        state.SetIterationTime(result.releaseToTextMs / 1000.0);
        total += result.releaseToTextMs;
        engine += result.engineMs;
        ++runs;
    }
    state.counters["release_to_text_ms"] = total / runs;
    state.counters["engine_ms"] = engine / runs;
    state.counters["overhead_ms"] = (total - engine) / runs;
}
BENCHMARK(BM_ReleaseToText)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    TestHome::install();
    if (qEnvironmentVariableIsEmpty("PARLUNE_PASTE_TARGET"))
        qputenv("PARLUNE_PASTE_TARGET", PARLUNE_PASTE_TARGET_PATH);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
