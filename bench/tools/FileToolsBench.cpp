// organise_files over 10,000 files, and FileActionLog::recent(5000) on a full 10 MiB log.
#include "tools/FileActionLog.h"
#include "tools/FileTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {
// Indexed by i % 10 below, so the 10,000 files split into 1,000 of each extension. A change in the
// number of entries needs the same change in that modulus.
const char *const kExtensions[] = {"pdf", "jpg", "mp4", "zip", "py", "xlsx", "pptx", "mp3", "pkg", "xyz"};

void OrganiseTenThousandFiles(benchmark::State &state)
{
    // A run moves the files out of Downloads, so each iteration builds a new tree. The clock is
    // paused while the tree, the log and the tools are set up.
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        // canonicalFilePath resolves any symbolic links in the temporary path, so the policy root
        // and the files created below share one spelling.
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        QDir().mkpath(home + QStringLiteral("/Downloads"));
        for (int i = 0; i < 10'000; ++i) {
            QFile file(home + QStringLiteral("/Downloads/file-%1.%2").arg(i).arg(QLatin1String(kExtensions[i % 10])));
            (void)file.open(QIODevice::WriteOnly);
        }
        FileActionLog log(home + QStringLiteral("/.state/file_actions.log.jsonl"));
        FileTools tools(FileTools::Services{&log, PathPolicy(PathPolicy::Roots{home, QStringLiteral("bench"), {}, {}, {}, {}, {}}), {}});
        state.ResumeTiming();
        const QString summary = tools.organiseFiles({{"source_path", "~/Downloads"}}, QStringLiteral("bench"));
        benchmark::DoNotOptimize(summary);
        // The time means something only if the full set was moved, so a smaller count in the
        // summary marks the run as an error.
        if (!summary.startsWith(QStringLiteral("Moved 10000 files")))
            state.SkipWithError("not everything moved");
    }
}

void RecentOnAFullLog(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file_actions.log.jsonl"));
    QByteArray bytes;
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The last line is added while the size is still more than 400 bytes short of maxBytes, so the
    // log stays under the limit as long as a line takes no more than 400 bytes with its newline.
    for (int i = 0; bytes.size() < FileActionLog::maxBytes - 400; ++i) {
        const FileActionLog::Entry entry{start.addSecs(i), FileActionLog::Entry::Kind::move,
                                         QStringLiteral("/home/someone/Downloads/holiday-photo-%1.jpg").arg(i),
                                         QStringLiteral("/home/someone/Downloads/Images/holiday-photo-%1.jpg").arg(i),
                                         QStringLiteral("6F1C2D3E-0000-4000-8000-00000000000A"), QStringLiteral("organise_files Images")};
        bytes += entry.encoded() + '\n';
    }
    QFile file(path);
    (void)file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closing flushes QFile's buffer. Without it the log opened next could find its last lines
    // missing.
    file.close();
    FileActionLog log(path);
    for (auto _ : state) {
        const auto entries = log.recent(5000);
        benchmark::DoNotOptimize(entries);
        if (entries.size() != 5000)
            state.SkipWithError("short read");
    }
    state.counters["log_bytes"] = double(bytes.size());
}
} // namespace

// The count is fixed because the library would otherwise choose it from the timed part alone, and
// every extra iteration also pays for creating 10,000 files.
BENCHMARK(OrganiseTenThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RecentOnAFullLog)->Unit(benchmark::kMillisecond);
