#include "agent/AppUsageLogStore.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using json = nlohmann::json;
using App = FrontmostApplication::App;

namespace {
class ScriptedFrontmost final : public FrontmostApplication
{
public:
    std::optional<App> app;
    std::optional<App> frontmost() const override { return app; }
};

QList<QByteArray> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}
} // namespace

TEST(AppUsageLogStore, LinesAreByteExactAndSurviveADeletedFile)
{
    QTemporaryDir dir;
    ManualClock clock;
    ScriptedFrontmost source;
    source.app = App{QStringLiteral("Firefox"), QStringLiteral("firefox/esr"), 4242, false};
    AppUsageLogStore store(source, dir.path(), &clock);
    const QString path = dir.filePath(QStringLiteral("usage.jsonl"));
    ASSERT_EQ(store.filePath(), path);

    clock.advanceMs(61'000);
    Q_EMIT source.activated(App{QString(), QString(), 7, false});
    EXPECT_EQ(readLines(path),
              (QList<QByteArray>{
                  R"({"bundle_id":"firefox\/esr","name":"Firefox","pid":4242,"source":"launch","timestamp":"2027-01-15T08:16:40Z"})",
                  R"({"bundle_id":"","name":"","pid":7,"source":"activation","timestamp":"2027-01-15T08:17:41Z"})"}));

    ASSERT_TRUE(QFile::remove(path));
    Q_EMIT source.activated(App{QStringLiteral("Kate"), QStringLiteral("kate"), 9, false});
    const QList<QByteArray> lines = readLines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(json::parse(lines.first().toStdString())["bundle_id"], "kate");
}

TEST(AppUsageLogStore, NothingInFrontAtStartWritesNothing)
{
    QTemporaryDir dir;
    ScriptedFrontmost source;
    AppUsageLogStore store(source, dir.path());
    EXPECT_FALSE(QFile::exists(store.filePath()));
}

TEST(AppUsageLogStore, RecordsActivationsOnTheDesktop)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PARLUNE_PASTE_TARGET")
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh) and ctest";

    // Two windows of two processes: two applications for the log.
    std::unique_ptr<QProcess> windows[2];
    for (auto &window : windows) {
        window = std::make_unique<QProcess>();
        window->start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
        ASSERT_TRUE(window->waitForStarted(10000));
        ASSERT_TRUE(EventLoop::runUntil([&] { return window->readAllStandardOutput().contains("READY"); }, 20000));
    }
    const qint64 first = windows[0]->processId();
    const qint64 second = windows[1]->processId();
    X11FrontmostApplication frontmost;
    const auto activate = [&](qint64 pid) {
        return EventLoop::runUntil(
            [&] {
                const auto app = frontmost.frontmost();
                if (app && app->pid == pid)
                    return true;
                const QByteArray window = run({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)})
                                              .split('\n')
                                              .value(0);
                if (!window.isEmpty())
                    run({QStringLiteral("windowactivate"), QString::fromUtf8(window)});
                EventLoop::runFor(100);
                return false;
            },
            20000);
    };
    // The window manager focuses each new window once it maps it: let that happen first.
    ASSERT_TRUE(activate(second));
    ASSERT_TRUE(activate(first));
    const QString identifier = frontmost.frontmost()->bundleIdentifier;
    ASSERT_FALSE(identifier.isEmpty());

    QTemporaryDir dir;
    AppUsageLogStore store(frontmost, dir.path());
    const QList<qint64> order{second, first, second};
    for (int i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(activate(order[i]));
        // Each switch is seen before the next: the log follows what is in front when it looks.
        ASSERT_TRUE(EventLoop::runUntil([&] { return readLines(store.filePath()).size() >= i + 2; }, 10000));
    }
    EventLoop::runFor(300);

    const QList<QByteArray> lines = readLines(store.filePath());
    ASSERT_EQ(lines.size(), 4);
    static const QRegularExpression shape(QString::fromUtf8(
        R"re(^\{"bundle_id":"[^"]*","name":"[^"]*","pid":\d+,"source":"(launch|activation)","timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\}$)re"));
    const QList<qint64> expectedPids{first, second, first, second};
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        EXPECT_TRUE(shape.match(QString::fromUtf8(lines[i])).hasMatch());
        const json line = json::parse(lines[i].toStdString());
        EXPECT_EQ(line["source"], i == 0 ? "launch" : "activation");
        EXPECT_EQ(line["pid"], expectedPids[i]);
        EXPECT_EQ(line["bundle_id"], identifier.toStdString());
    }
    for (auto &window : windows) {
        window->kill();
        window->waitForFinished(3000);
    }
}
