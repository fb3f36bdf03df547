// `parlune-gesture`, the small program a desktop's binding runs: it finds the running instance's
// socket wherever the instance put it (the runtime folder, the private temp folder when that is
// missing, not private or too long a path) and writes the line the instance reads; it loads none
// of the application's libraries.
#include "platform/SingleInstance.h"

#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>

namespace {

// Looks in the folder of PARLUNE_BINARY, so /build/parlune gives /build/parlune-gesture. The tests
// skip when no such file is there.
QString sender()
{
    return QFileInfo(qEnvironmentVariable("PARLUNE_BINARY")).dir().filePath(QStringLiteral("parlune-gesture"));
}

struct Outcome {
    // Stays -1 when the program cannot start, does not finish in time or crashes, so those cases
    // match neither 0, 1 nor 2.
    int exitCode = -1;
    QByteArray said;
};

// Blocks until the program exits, without running this process's event loop. An instance listening
// in the same process reads the gesture only afterwards, when the test runs the loop; until then
// the connection waits in the socket's queue.
Outcome send(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Outcome run;
    if (!process.waitForFinished(20000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.said = process.readAllStandardError();
    return run;
}

} // namespace

TEST(GestureSender, FindsTheInstanceWhereverItsSocketIsAndHandsTheGestureOver)
{
    if (!QFile::exists(sender()))
        GTEST_SKIP() << "no parlune-gesture beside PARLUNE_BINARY";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString privateRun = dir.filePath(QStringLiteral("run"));
    const QString openRun = dir.filePath(QStringLiteral("open"));
    // The 120-character folder name alone is longer than the 108 bytes Linux allows for a socket
    // path, so no socket can be bound there directly.
    const QString deepRun = dir.filePath(QStringLiteral("deep/") + QString(120, u'r'));
    for (const auto &[path, mode] : {std::pair{privateRun, 0700}, std::pair{openRun, 0755}, std::pair{deepRun, 0700}}) {
        ASSERT_TRUE(QDir().mkpath(path));
        // Set explicitly because the modes mkpath gives depend on the umask; 0700 is private to
        // the user, while 0755 lets others enter.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    struct Case {
        const char *name;
        QString runtime; // empty: unset
    };
    const Case cases[] = {
        {"the runtime folder", privateRun},
        {"no runtime folder", QString()},
        {"a runtime folder others can enter", openRun},
        {"a runtime folder too deep for a socket path", deepRun},
    };
    const EnvironmentGuard cache("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
    // Kept because the loop changes the variable for the whole process, and put back after the
    // last case.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        // The path is worked out after the variable is set, and the sender inherits the same
        // environment, so both sides have to arrive at the same socket on their own.
        SingleInstance instance(SingleInstance::socketPath());
        ASSERT_TRUE(instance.listen()) << instance.path().toStdString();
        QSignalSpy received(&instance, &SingleInstance::gestureReceived);
        // Read before the sender starts; with the second reading after delivery it brackets the
        // time the message must carry.
        const qint64 before = GestureMessage::nowMs();

        const Outcome run = send(sender(), {QStringLiteral("ai-command"), QStringLiteral("release")});
        EXPECT_EQ(run.exitCode, 0) << run.said.toStdString();
        // One signal for one run: a gesture delivered twice would be wrong as well.
        ASSERT_TRUE(EventLoop::runUntil([&] { return received.size() == 1; }, 10000)) << instance.path().toStdString();
        const GestureMessage message = received.first().first().value<GestureMessage>();
        EXPECT_EQ(message.gesture, KeyGesture::AICommand);
        EXPECT_EQ(message.phase, GesturePhase::Release);
        // Taken at its own start, on the clock the instance orders gestures by.
        EXPECT_GE(message.sentAtMs, before);
        EXPECT_LE(message.sentAtMs, GestureMessage::nowMs());
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

TEST(GestureSender, SaysWhenNothingRunsOrTheCommandLineIsWrong)
{
    if (!QFile::exists(sender()))
        GTEST_SKIP() << "no parlune-gesture beside PARLUNE_BINARY";
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const EnvironmentGuard guard("XDG_RUNTIME_DIR", runtime);

    Outcome run = send(sender(), {QStringLiteral("pill"), QStringLiteral("tap")});
    // Exit code 1 means a well-formed gesture found no instance; 2, further down, means the
    // command line itself was wrong.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.said.contains("parlune: Parlune is not running, so the pill gesture went nowhere; start Parlune first."))
        << run.said.toStdString();
    // A sender that finds nobody must not leave a socket behind that looks like an instance.
    EXPECT_FALSE(QFile::exists(QDir(runtime).filePath(QStringLiteral("parlune.sock"))));

    const char *usage = "<dictation|ai-command|push-to-talk|notch|pill> <press|release|tap>";
    // In turn: nothing at all, a missing phase, an unknown phase, an unknown gesture and one
    // argument too many.
    for (const QStringList &arguments : {QStringList{}, QStringList{QStringLiteral("pill")}, QStringList{QStringLiteral("pill"), QStringLiteral("wiggle")},
                                         QStringList{QStringLiteral("wave"), QStringLiteral("tap")},
                                         QStringList{QStringLiteral("pill"), QStringLiteral("tap"), QStringLiteral("now")}}) {
        run = send(sender(), arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.said.contains(QByteArray("usage: parlune-gesture ") + usage)) << run.said.toStdString();
    }
    // Run as `parlune --gesture`, it names that command.
    run = send(qEnvironmentVariable("PARLUNE_BINARY"), {QStringLiteral("--gesture"), QStringLiteral("pill")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.said.contains(QByteArray("usage: parlune --gesture ") + usage)) << run.said.toStdString();
}

// What it is made of: the C and C++ runtimes, nothing of Qt or of the application.
TEST(GestureSender, LoadsNoneOfTheApplicationsLibraries)
{
    if (!QFile::exists(sender()))
        GTEST_SKIP() << "no parlune-gesture beside PARLUNE_BINARY";
    QProcess ldd;
    // Lists indirect dependencies too, one to a line, so a library pulled in by another one is
    // also seen.
    ldd.start(QStringLiteral("ldd"), {sender()});
    ASSERT_TRUE(ldd.waitForFinished(20000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    EXPECT_FALSE(libraries.contains(QLatin1String("Qt"))) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains(QLatin1String("parlune"))) << libraries.toStdString();
    // Bounds the total, so a new dependency of some other name is noticed even though the two
    // checks above would let it pass.
    EXPECT_LE(libraries.count(u'\n'), 8) << libraries.toStdString();
}
