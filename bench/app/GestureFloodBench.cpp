// The five-minute gesture flood: ten gestures a second over the app's socket (AI-command, pill
// and notch taps, dictation presses and releases), the fake proxy answering at once, Parlune
// drawing with the renderer it takes for a user here (PARLUNE_JOURNEY_RENDERER=opengl: through
// OpenGL, as with a graphics card); run after run, each from a fresh,
// signed-in home on a desktop of its own. Each run says whether the app lived through it (and
// when it ended if not), how many gestures went, and how large its log grew.
// Goal: every run lives.
//
// Run: bench/app/run-gesture-flood-bench.sh [build folder]   (inside it: scripts/with-test-services.sh)
// PARLUNE_BENCH_RUNS (default 5), PARLUNE_BENCH_FLOOD_SECONDS (default 300).
// PARLUNE_BENCH_LOG=<folder>: the app's log of each run is written there (run-N.log).
#include "journeys/AppJourney.h"
#include "journeys/GestureFlood.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {
int setting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = setting("PARLUNE_BENCH_RUNS", 5);
    GestureFlood flood;
    flood.seconds = setting("PARLUNE_BENCH_FLOOD_SECONDS", 300);
    const QString logs = qEnvironmentVariable("PARLUNE_BENCH_LOG");
    int lived = 0;
    for (int run = 1; run <= runs; ++run) {
        AppJourney::Options options;
        options.environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
        AppJourney journey(options);
        if (!journey.unavailableReason().isEmpty()) {
            std::fprintf(stderr, "gesture flood bench: %s\n", qPrintable(journey.unavailableReason()));
            return 1;
        }
        journey.completeOnboardingSignedIn();
        journey.proxy.replyPieces = {QStringLiteral("Noted.")};
        if (!journey.launch() || !journey.startTarget()) {
            std::printf("run %d: the app did not launch\n%s\n", run, journey.log().right(4000).constData());
            continue;
        }
        const GestureFlood::Result result = flood.sendTo(journey);
        const qsizetype logBytes = journey.log().size();
        const bool crashed = journey.app().state() == QProcess::NotRunning && journey.app().exitStatus() == QProcess::CrashExit;
        const int exit = journey.terminate();
        const bool ok = result.appRan && result.stopped.isEmpty() && exit == 0;
        lived += ok ? 1 : 0;
        std::printf("run %d: %s; %d gestures in %d s; log %.1f MB%s\n", run,
                    ok ? "lived" : qPrintable(result.stopped.isEmpty() ? QStringLiteral("ended badly") : result.stopped), result.sent,
                    flood.seconds, double(logBytes) / 1e6,
                    crashed ? qPrintable(QStringLiteral(" (crashed, signal %1)").arg(journey.app().exitCode())) : "");
        std::fflush(stdout);
        if (!logs.isEmpty() && QDir().mkpath(logs)) {
            QFile file(QDir(logs).filePath(QStringLiteral("run-%1.log").arg(run)));
            if (file.open(QIODevice::WriteOnly))
                file.write(journey.log());
        }
    }
    std::printf("%d of %d runs lived through the flood\n", lived, runs);
    return lived == runs ? 0 : 1;
}
