// Starts the real parlune binary, as a user would, and ends it as the session would.
#include "support/EventLoop.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {
// Whether the pill's window is mapped on the test display.
bool pillIsShown()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                             QStringLiteral("^Parlune Pill")});
    return search.waitForFinished(5000) && search.exitCode() == 0;
}


class Smoke : public testing::Test
{
protected:
    void SetUp() override
    {
        binary = qEnvironmentVariable("PARLUNE_BINARY");
        if (binary.isEmpty())
            GTEST_SKIP() << "PARLUNE_BINARY is not set";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=true"));
        environment = env;
    }

    void start(QProcess &process, const QStringList &arguments = {})
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(binary, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    static bool waitForLine(QProcess &process, QByteArray &seen, const QByteArray &line, int timeoutMs = 20000)
    {
        return EventLoop::runUntil([&] {
            seen += process.readAll();
            return seen.contains(line);
        }, timeoutMs);
    }

    QString binary;
    QTemporaryDir runtime;
    QProcessEnvironment environment;
};

TEST_F(Smoke, LaunchesHandsOverASecondLaunchAndEndsOnSigterm)
{
    QProcess app;
    QByteArray output;
    start(app);
    ASSERT_TRUE(waitForLine(app, output, "Brenvoll AppDelegate: launched")) << output.toStdString();

    // A second launch with a sign-in callback hands it to the running instance and leaves at
    // once. The running one passes it to the account session, which refuses it: nobody started
    // a browser sign-in, so the tokens could be anyone's.
    QProcess second;
    start(second, {QStringLiteral("parlune://auth#access_token=x&refresh_token=y")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAll().contains("Brenvoll AppDelegate: launched"));
    EXPECT_TRUE(waitForLine(app, output, "Brenvoll AppDelegate: URL event for scheme parlune")) << output.toStdString();
    EXPECT_TRUE(waitForLine(app, output, "Brenvoll AuthSession: ignored a sign-in callback nobody asked for"))
        << output.toStdString();

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    // Still signed out.
    QFile defaults(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Parlune/defaults.json")));
    if (defaults.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(defaults.readAll().contains("Parlune.auth.email.v1"));
    }
}

TEST_F(Smoke, TwentyLaunchesAtOnceMakeExactlyOneInstance)
{
    constexpr int launches = 20;
    std::vector<std::unique_ptr<QProcess>> apps;
    for (int i = 0; i < launches; ++i) {
        apps.push_back(std::make_unique<QProcess>());
        apps.back()->setProcessEnvironment(environment);
        apps.back()->setProcessChannelMode(QProcess::MergedChannels);
    }
    // Each launch stops itself before it runs the binary; all go on together, so that their
    // single-instance checks overlap as closely as the machine allows.
    for (auto &app : apps)
        app->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -STOP $$; exec \"$0\""), binary});
    const auto stopped = [](const QProcess &app) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(app.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
    };
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return std::all_of(apps.begin(), apps.end(), [&](const auto &app) { return stopped(*app); });
    }, 60000));
    for (auto &app : apps)
        ::kill(static_cast<pid_t>(app->processId()), SIGCONT);
    const auto running = [&] {
        return std::count_if(apps.begin(), apps.end(), [](const auto &app) { return app->state() != QProcess::NotRunning; });
    };
    // Every launch but one finds the instance and leaves.
    EXPECT_TRUE(EventLoop::runUntil([&] { return running() <= 1; }, 120000));
    QByteArray output;
    QProcess *survivor = nullptr;
    for (auto &app : apps) {
        if (app->state() != QProcess::NotRunning) {
            survivor = app.get();
            continue;
        }
        EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app->exitCode(), 0);
        EXPECT_FALSE(app->readAll().contains("Brenvoll AppDelegate: launched"));
    }
    ASSERT_EQ(running(), 1);
    ASSERT_NE(survivor, nullptr);
    EXPECT_TRUE(waitForLine(*survivor, output, "Brenvoll AppDelegate: launched")) << output.toStdString();
    for (auto &app : apps) {
        if (app->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
            EXPECT_TRUE(app->waitForFinished(20000));
        }
    }
}

TEST_F(Smoke, QuitsCleanlyOnceThePillHasBeenShown)
{
    QProcess app;
    QByteArray output;
    start(app);
    ASSERT_TRUE(waitForLine(app, output, "Brenvoll AppDelegate: launched")) << output.toStdString();

    // Super+Shift+Space is the pill's hot key; the pill is a window on the display.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+space")}), 0);
    ASSERT_TRUE(EventLoop::runUntil(pillIsShown, 20000));

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    output += app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("Must construct a QGuiApplication first")) << output.toStdString();
}

// What a desktop's key binding runs: `parlune --gesture NAME PHASE` hands the gesture over and
// leaves; with nothing running it says so and fails, so the binding's user can see why.
TEST_F(Smoke, AGestureCommandReachesTheRunningInstanceOrSaysNoneRuns)
{
    const auto gesture = [&](const QStringList &arguments, QByteArray *output = nullptr) {
        QProcess command;
        command.setProcessEnvironment(environment);
        command.start(binary, QStringList{QStringLiteral("--gesture")} + arguments);
        if (!command.waitForFinished(20000))
            return -1;
        if (output)
            *output = command.readAllStandardError();
        return command.exitCode();
    };
    QByteArray said;
    EXPECT_EQ(gesture({QStringLiteral("pill"), QStringLiteral("tap")}, &said), 1);
    EXPECT_TRUE(said.contains("Parlune is not running")) << said.toStdString();
    EXPECT_FALSE(QFile::exists(runtime.filePath(QStringLiteral("parlune.sock")))); // it did not start one
    EXPECT_EQ(gesture({QStringLiteral("pill"), QStringLiteral("wiggle")}, &said), 2);
    EXPECT_TRUE(said.contains("usage: parlune --gesture <dictation|ai-command|push-to-talk|notch|pill> <press|release|tap>"))
        << said.toStdString();

    QProcess app;
    QByteArray output;
    start(app);
    ASSERT_TRUE(waitForLine(app, output, "Brenvoll AppDelegate: launched")) << output.toStdString();
    EXPECT_EQ(gesture({QStringLiteral("pill"), QStringLiteral("tap")}), 0);
    EXPECT_TRUE(waitForLine(app, output, "Brenvoll AppDelegate: gesture pill tap")) << output.toStdString();
    EXPECT_TRUE(EventLoop::runUntil(pillIsShown, 20000));
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    EXPECT_TRUE(app.waitForFinished(20000));
}

// A Wayland session without Xwayland, or no graphical session at all: one sentence, no crash.
TEST_F(Smoke, ASessionWithoutAnXServerGetsASentenceInsteadOfACrash)
{
    for (const char *wayland : {"wayland-parlune-none", ""}) {
        SCOPED_TRACE(wayland);
        QProcessEnvironment env = environment;
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        if (*wayland)
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(wayland));
        else
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(binary);
        ASSERT_TRUE(app.waitForFinished(20000));
        const QByteArray said = app.readAllStandardError();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(app.exitCode(), 1) << said.toStdString();
        EXPECT_TRUE(said.startsWith("Parlune needs ")) << said.toStdString();
    }
}

// The companion runs beside the app; neither takes the other for a running copy of itself.
TEST_F(Smoke, TheCompanionAndTheAppRunSideBySide)
{
    QProcess companion;
    start(companion, {QStringLiteral("--companion")});
    ASSERT_TRUE(EventLoop::runUntil([&] { return QFile::exists(runtime.filePath(QStringLiteral("parlune-companion.sock"))); },
                                    20000));
    QProcess app;
    QByteArray output;
    start(app);
    EXPECT_TRUE(waitForLine(app, output, "Brenvoll AppDelegate: launched")) << output.toStdString();
    EXPECT_EQ(companion.state(), QProcess::Running);
    for (QProcess *process : {&app, &companion}) {
        ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
        EXPECT_TRUE(process->waitForFinished(20000));
    }
}

// Debian 12's OpenBLAS gives AMD's AVX-512 processors Intel's AVX-512 kernels; the app starts
// again, in the same process, on its AVX2 kernels, unless the user chose a core type.
TEST_F(Smoke, StartsAgainOnOpenBlasAvx2KernelsOnAmdAvx512Processors)
{
    if (!__builtin_cpu_is("amd") || !__builtin_cpu_supports("avx512f"))
        GTEST_SKIP() << "not an AMD processor with AVX-512";
    const auto environmentOf = [](const QProcess &app) {
        QFile file(QStringLiteral("/proc/%1/environ").arg(app.processId()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\0') : QList<QByteArray> {};
    };
    const struct
    {
        const char *chosen; // OPENBLAS_CORETYPE at launch, or null
        const char *expected;
    } cases[] = {{nullptr, "OPENBLAS_CORETYPE=Haswell"}, {"Zen", "OPENBLAS_CORETYPE=Zen"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen ? c.chosen : "unset");
        environment.remove(QStringLiteral("OPENBLAS_CORETYPE"));
        if (c.chosen)
            environment.insert(QStringLiteral("OPENBLAS_CORETYPE"), QString::fromLatin1(c.chosen));
        QProcess app;
        QByteArray output;
        start(app);
        ASSERT_TRUE(waitForLine(app, output, "Brenvoll AppDelegate: launched")) << output.toStdString();
        const auto variables = environmentOf(app);
        EXPECT_EQ(std::count_if(variables.begin(), variables.end(),
                                [](const QByteArray &v) { return v.startsWith("OPENBLAS_CORETYPE="); }),
                  1);
        EXPECT_TRUE(variables.contains(QByteArray(c.expected)));
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        ASSERT_TRUE(app.waitForFinished(20000));
        EXPECT_EQ(app.exitCode(), 0);
    }
}

} // namespace
