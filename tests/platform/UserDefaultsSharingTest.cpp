// The app and its companion mode share one defaults file, each from its own process.
#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
void startWriter(ChildProcess &child, const QString &path, const QString &key, int count, int intervalMs)
{
    child.process.start(qEnvironmentVariable("PARLUNE_DEFAULTS_WRITER"),
                        {path, key, QString::number(count), QString::number(intervalMs)});
    ASSERT_TRUE(child.process.waitForStarted(5000));
}

bool waitForLine(ChildProcess &child, const QByteArray &line, QByteArray &seen, int timeoutMs = 10000)
{
    return EventLoop::runUntil([&] {
        seen += child.process.readAllStandardOutput();
        return seen.split('\n').contains(line);
    }, timeoutMs);
}
} // namespace

// A preference changed in one process survives the other process writing its own key again and
// again, and each process reads the other's changes without a restart.
TEST(UserDefaultsSharing, AWriteInOneProcessSurvivesTheOthersLaterWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    UserDefaults app(path);
    app.setValue(QStringLiteral("appearance"), QStringLiteral("system"));

    ChildProcess companion;
    startWriter(companion, path, QStringLiteral("companionPoll"), 12, 60);
    QByteArray seen;
    ASSERT_TRUE(waitForLine(companion, "STARTED", seen));

    QSignalSpy changes(&app, &UserDefaults::changed);
    app.setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
    ASSERT_TRUE(waitForLine(companion, "DONE", seen));
    ASSERT_TRUE(companion.finished());
    seen += companion.process.readAllStandardOutput();

    EXPECT_TRUE(seen.split('\n').contains("KEY appearance dark")) << seen.constData();
    EXPECT_EQ(UserDefaults(path).string(QStringLiteral("appearance")), QStringLiteral("dark"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return app.integer(QStringLiteral("companionPoll")) == 12; }));
    EXPECT_EQ(app.string(QStringLiteral("appearance")), QStringLiteral("dark"));
    bool announced = false;
    for (const auto &args : std::as_const(changes))
        announced |= args.at(0).toString() == QStringLiteral("companionPoll");
    EXPECT_TRUE(announced);
}

// Both processes writing as fast as they can: neither loses the other's last value.
TEST(UserDefaultsSharing, InterleavedWritesKeepBothKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    UserDefaults app(path);
    ChildProcess companion;
    startWriter(companion, path, QStringLiteral("companion"), 60, 1);
    for (qint64 i = 1; i <= 60; ++i) {
        app.setValue(QStringLiteral("app"), i);
        EventLoop::runFor(1);
    }
    QByteArray seen;
    ASSERT_TRUE(waitForLine(companion, "DONE", seen));
    ASSERT_TRUE(companion.finished());
    const UserDefaults reread(path);
    EXPECT_EQ(reread.integer(QStringLiteral("app")), 60);
    EXPECT_EQ(reread.integer(QStringLiteral("companion")), 60);
}
