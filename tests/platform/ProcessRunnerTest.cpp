/*
 * Runs small shell scripts through ProcessRunner and checks what reaches the child, what comes
 * back and how a child is ended. The scripts come from a FakeProgramDir, and those meant to be
 * stopped write a pid to the file named by their first argument. The test then hands that file's
 * text to processGone(). The environment is shared by the whole process, so a variable set in one
 * test stays for later ones unless something removes it.
 */
#include "platform/ProcessRunner.h"
#include "support/EventLoop.h"
#include "support/FakeProgramDir.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {
// Turns the asynchronous run into a plain call by keeping the event loop going until the result is
// there. The request is taken by value, so a test can change one field of its own copy and run it
// again.
ProcessRunner::Result run(ProcessRunner::Request request)
{
    return EventLoop::await(ProcessRunner::run(std::move(request)), 20000);
}

// Gone, or dead and waiting for whoever inherited it to reap it.
bool processGone(const QByteArray &pidText)
{
    // An empty or unreadable pid becomes 0 and counts as not gone. It must not reach kill(), where
    // 0 means the caller's own process group and negative numbers mean groups or every process.
    const pid_t pid = pid_t(pidText.trimmed().toLongLong());
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so it
    // passes this check and is recognised by its state below.
    if (::kill(pid, 0) == -1 && errno == ESRCH)
        return true;
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the command name, which may itself hold spaces and parentheses,
    // hence the last one. In "4711 (sleep) Z 1" the parenthesis is at 11 and the state at 13.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}
} // namespace

TEST(ProcessRunnerTest, ArgumentsReachTheChildAsGivenWithNothingOnStandardInput)
{
    FakeProgramDir bin;
    // The script's cat copies standard input into the output, so anything there would show after
    // the arguments, and an input left open would keep the script from ending.
    const QString echo = bin.add(QStringLiteral("echo-args"), "for a in \"$@\"; do printf '[%s]' \"$a\"; done; cat; echo done >&2");
    ProcessRunner::Request request;
    request.program = echo;
    // Each of these would be split, expanded or executed if a shell saw the command line. The
    // empty last one must still arrive as an argument, printed as [].
    request.arguments = {QStringLiteral("two words"), QStringLiteral("$HOME; rm -rf x"), QStringLiteral("\"q\"\n`id`"), QString()};
    const auto result = run(request);
    EXPECT_EQ(result.ending, ProcessRunner::Ending::Exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QByteArray("[two words][$HOME; rm -rf x][\"q\"\n`id`][]"));
    EXPECT_EQ(result.standardError, QByteArray("done\n"));
}

TEST(ProcessRunnerTest, SecretsStayOutOfTheChildUnlessTheCallerSetsOne)
{
    qputenv("ANTHROPIC_API_KEY", "sk-ant");
    qputenv("DEEPSEEK_API_KEY", "sk-ds");
    qputenv("OPENAI_API_KEY", "sk-oa");
    qputenv("PARLUNE_HARMLESS", "kept");
    FakeProgramDir bin;
    const QString env = bin.add(QStringLiteral("env-dump"), "env");
    ProcessRunner::Request request;
    request.program = env;
    // A value set in the request does reach the child, although the variable of the same name in
    // this process is held back.
    request.environment = {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("for-this-one")}};
    const QByteArray output = run(request).standardOutput;
    EXPECT_FALSE(output.contains("sk-ant"));
    EXPECT_FALSE(output.contains("sk-ds"));
    EXPECT_FALSE(output.contains("sk-oa"));
    EXPECT_TRUE(output.contains("OPENAI_API_KEY=for-this-one\n"));
    EXPECT_TRUE(output.contains("PARLUNE_HARMLESS=kept\n"));
}

TEST(ProcessRunnerTest, SecretsInAnyLetterCaseStayOutOfEveryChildDetachedOnesToo)
{
    // Variable names are case-sensitive on Linux, so these are three separate variables. The first
    // has no underscores either, so ignoring case alone does not turn it into OPENAI_API_KEY.
    qputenv("OpenAIAPIKey", "sk-legacy");
    qputenv("openai_api_key", "sk-lower");
    qputenv("Anthropic_Api_Key", "sk-mixed");
    FakeProgramDir bin;
    const QString dump = bin.file(QStringLiteral("detached-env"));
    // The dump is written under another name and then renamed, so once the file exists it is
    // complete. Nobody waits for the detached child, and the test has only the file's existence to
    // go by.
    const QString env = bin.add(QStringLiteral("env-dump"), "env > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; env");
    ProcessRunner::Request request;
    request.program = env;
    request.arguments = {bin.file(QStringLiteral("waited-env"))};
    const QByteArray waited = run(request).standardOutput;
    ASSERT_TRUE(ProcessRunner::startDetached(env, {dump}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return QFile::exists(dump); }, 10000));
    const QByteArray detached = readAll(dump);
    qunsetenv("OpenAIAPIKey");
    qunsetenv("openai_api_key");
    qunsetenv("Anthropic_Api_Key");
    for (const QByteArray &output : {waited, detached}) {
        // Shows that an environment was really captured; empty output would pass the checks for
        // absent secrets.
        EXPECT_TRUE(output.contains("PATH="));
        for (const char *secret : {"sk-legacy", "sk-lower", "sk-mixed"})
            EXPECT_FALSE(output.contains(secret)) << secret;
    }
}

// Programs the toolkit starts on its own (a link handed to the desktop's opener) take the
// process's own environment: the keys are out of it from the start, yet still readable to us.
TEST(ProcessRunnerTest, WithheldSecretsReachNoProgramStartedWithoutUsButStayReadable)
{
    qputenv("DEEPSEEK_API_KEY", "sk-withheld");
    qputenv("openai_api_key", "sk-withheld-lower");
    ProcessRunner::withholdSecretVariables();
    EXPECT_TRUE(qgetenv("DEEPSEEK_API_KEY").isNull());
    EXPECT_TRUE(qgetenv("openai_api_key").isNull());
    EXPECT_EQ(ProcessRunner::secretVariable(QStringLiteral("DEEPSEEK_API_KEY")), QStringLiteral("sk-withheld"));
    // The withheld variables are kept under the spelling they were set with.
    EXPECT_EQ(ProcessRunner::withheldSecretVariables().at(QStringLiteral("openai_api_key")), QStringLiteral("sk-withheld-lower"));

    FakeProgramDir bin;
    const QString dump = bin.file(QStringLiteral("plain-env"));
    const QString env = bin.add(QStringLiteral("env-dump"), "env > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"");
    // Started with QProcess itself, since ProcessRunner keeps secrets from its children anyway and
    // would hide whether they had left this process's environment.
    ASSERT_TRUE(QProcess::startDetached(env, {dump}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return QFile::exists(dump); }, 10000));
    const QByteArray output = readAll(dump);
    EXPECT_TRUE(output.contains("PATH="));
    // This text also begins the lower-case variable's value, so the one check covers both.
    EXPECT_FALSE(output.contains("sk-withheld"));
}

// Another program of this user reads the environment the process started with, not the one
// unsetenv() leaves: this test runs itself again with a key in that first environment.
TEST(ProcessRunnerTest, WithheldSecretsLeaveNoTraceInTheInitialEnvironment)
{
    const QByteArray secret = "sk-initial-block-0123456789";
    // Set only for the second run of this program, which does the checks and returns before it
    // could start a third.
    if (qEnvironmentVariableIsSet("PARLUNE_TEST_INITIAL_ENVIRONMENT")) {
        // The secret has to be there first, or its absence afterwards would prove nothing. This
        // file shows the memory filled when the program started, where unsetenv() leaves the old
        // bytes in place.
        ASSERT_TRUE(readAll(QStringLiteral("/proc/self/environ")).contains(secret));
        ProcessRunner::withholdSecretVariables();
        EXPECT_FALSE(readAll(QStringLiteral("/proc/self/environ")).contains(secret));
        EXPECT_TRUE(readAll(QStringLiteral("/proc/self/environ")).contains("PARLUNE_TEST_INITIAL_ENVIRONMENT=1"));
        EXPECT_EQ(ProcessRunner::secretVariable(QStringLiteral("ANTHROPIC_API_KEY")), QString::fromLatin1(secret));
        return;
    }
    QProcess self;
    // Puts the inner run's failures, from either stream, into the message below.
    self.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PARLUNE_TEST_INITIAL_ENVIRONMENT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ANTHROPIC_API_KEY"), QString::fromLatin1(secret));
    self.setProcessEnvironment(environment);
    // The filter repeats this test's own name and has to change with it, or the inner run would
    // not execute the checks above.
    self.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=ProcessRunnerTest.WithheldSecretsLeaveNoTraceInTheInitialEnvironment")});
    ASSERT_TRUE(self.waitForFinished(60000));
    EXPECT_EQ(self.exitCode(), 0) << self.readAll().toStdString();
}

TEST(ProcessRunnerTest, FixedPathComesBeforePathAndAMissingProgramIsNamed)
{
    FakeProgramDir onPath;
    FakeProgramDir fixed;
    onPath.add(QStringLiteral("tool"), "echo from-path");
    const QString fixedTool = fixed.add(QStringLiteral("tool"), "echo from-fixed");
    PathOverride path(onPath.path());

    ProcessRunner::Request request;
    request.program = QStringLiteral("tool");
    EXPECT_EQ(run(request).standardOutput, QByteArray("from-path\n"));
    request.fixedPath = fixedTool;
    EXPECT_EQ(run(request).standardOutput, QByteArray("from-fixed\n"));
    // A fixed path where no file exists is passed over and the search goes on in PATH.
    request.fixedPath = fixed.file(QStringLiteral("absent"));
    EXPECT_EQ(run(request).standardOutput, QByteArray("from-path\n"));

    // The absent fixed path is still set, so both places fail. The error names the program as
    // requested, not the path tried.
    request.program = QStringLiteral("parlune-no-such-program");
    const auto missing = run(request);
    EXPECT_EQ(missing.ending, ProcessRunner::Ending::FailedToStart);
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_EQ(missing.error, QStringLiteral("parlune-no-such-program not found"));
}

TEST(ProcessRunnerTest, TimeLimitEndsTheChild)
{
    struct Case {
        const char *name;
        QByteArray body;
        std::chrono::milliseconds limit;
        QString error;
    };
    // Output written before the hang is kept; a child that ignores SIGTERM gets SIGKILL.
    const Case cases[] = {
        {"hang", "echo started; echo $$ > \"$1\"; exec sleep 60", 300ms, QStringLiteral("hang did not finish within 0.3 s and was stopped")},
        {"stubborn", "trap '' TERM; echo started; echo $$ > \"$1\"; while :; do sleep 0.1; done", 200ms,
         QStringLiteral("stubborn did not finish within 0.2 s and was stopped")},
    };
    for (const Case &c : cases) {
        FakeProgramDir bin;
        const QString pidFile = bin.file(QStringLiteral("pid"));
        ProcessRunner::Request request;
        // The case's name becomes the program's file name, which is why the expected error starts
        // with it.
        request.program = bin.add(QString::fromUtf8(c.name), c.body);
        request.arguments = {pidFile};
        // The limit must leave the script time to write its output and its pid; without a pid the
        // last check fails.
        request.timeLimit = c.limit;
        const auto result = run(request);
        EXPECT_EQ(result.ending, ProcessRunner::Ending::TimedOut) << c.name;
        EXPECT_EQ(result.exitCode, -1) << c.name;
        EXPECT_EQ(result.standardOutput, QByteArray("started\n")) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        // Checked at once, without polling: the result may arrive only after the child itself has
        // ended.
        EXPECT_TRUE(processGone(readAll(pidFile))) << c.name;
    }
}

TEST(ProcessRunnerTest, CancellationFromAnotherThreadEndsTheChild)
{
    FakeProgramDir bin;
    const QString pidFile = bin.file(QStringLiteral("pid"));
    const QString hang = bin.add(QStringLiteral("hang"), "echo $$ > \"$1\"; exec sleep 60");
    ProcessRunner::Request request;
    request.program = hang;
    request.arguments = {pidFile};
    CancellationToken token;
    request.cancel = token;
    // Cancels once the child is there.
    std::thread canceller([&token, pidFile] {
        // Waiting for the pid makes sure that a running child is cancelled, not one still to be
        // started.
        while (readAll(pidFile).isEmpty())
            QThread::msleep(10);
        token.cancel();
    });
    const auto result = run(request);
    canceller.join();
    EXPECT_EQ(result.ending, ProcessRunner::Ending::Cancelled);
    EXPECT_TRUE(processGone(readAll(pidFile)));

    // Already cancelled: nothing starts.
    const auto none = run(request);
    // The request's token shares its state with the one cancelled above and stays cancelled, so
    // this run ends the same way.
    EXPECT_EQ(none.ending, ProcessRunner::Ending::Cancelled);
}

TEST(ProcessRunnerTest, LargeOutputOnBothStreamsIsDrainedAndCutAtTheCap)
{
    FakeProgramDir bin;
    // All of standard output is written before standard error. A pipe holds only a limited amount,
    // so the script reaches its end only if the runner keeps reading.
    const QString loud = bin.add(QStringLiteral("loud"), "head -c \"$1\" /dev/zero | tr '\\0' o; head -c \"$1\" /dev/zero | tr '\\0' e >&2");
    ProcessRunner::Request request;
    request.program = loud;
    const qsizetype cap = ProcessRunner::outputLimit;
    // Output of exactly the cap is complete and gets no note.
    request.arguments = {QString::number(cap)};
    const auto exact = run(request);
    EXPECT_EQ(exact.exitCode, 0);
    EXPECT_EQ(exact.standardOutput, QByteArray(cap, 'o'));
    EXPECT_EQ(exact.standardError, QByteArray(cap, 'e'));

    // Far more than the cap: the child still runs to its end, and what is kept says it was cut.
    request.arguments = {QString::number(64 * cap)};
    const auto result = run(request);
    // A normal exit shows that the surplus was read and dropped rather than the child being
    // stopped. The note comes on top of the cap, so the kept bytes are slightly more than the cap.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, QByteArray(cap, 'o') + ProcessRunner::outputCutNote);
    EXPECT_EQ(result.standardError, QByteArray(cap, 'e') + ProcessRunner::outputCutNote);
    EXPECT_EQ(ProcessRunner::outputCutNote, QByteArray("\n[output cut at 1 MB]"));
}

TEST(ProcessRunnerTest, StoppingEndsWhatTheChildStartedToo)
{
    struct Case {
        const char *name;
        QByteArray body;
        // True ends the run through the token, false through the time limit.
        bool cancel;
    };
    // A shell whose helper runs in the background, one that ignores SIGTERM too.
    const Case cases[] = {
        {"time limit", "sleep 60 & echo $! > \"$1\"; wait", false},
        {"cancel", "sleep 60 & echo $! > \"$1\"; wait", true},
        {"stubborn helper", "(trap '' TERM; while :; do sleep 0.1; done) & echo $! > \"$1\"; wait", false},
        // Helpers that leave the child's session, one of them orphaned on the way.
        {"own session", "setsid sleep 60 & echo $! > \"$1\"; wait", false},
        {"own session, cancelled", "setsid sleep 60 & echo $! > \"$1\"; wait", true},
        {"daemon", "(setsid sh -c 'trap \"\" TERM; while :; do sleep 0.1; done' & echo $! > \"$1\"); sleep 60", false},
    };
    // The pid written is $!, the helper's, not the script's. A helper under setsid has left the
    // script's process group, so a signal to that group alone would miss it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgramDir bin;
        const QString pidFile = bin.file(QStringLiteral("pid"));
        ProcessRunner::Request request;
        request.program = bin.add(QStringLiteral("parent"), c.body);
        request.arguments = {pidFile};
        // A cancelled case gets a limit far beyond its needs, so that the time limit cannot end it
        // first.
        request.timeLimit = c.cancel ? 60s : 300ms;
        CancellationToken token;
        request.cancel = token;
        // The thread is started in every case so that join() is always valid; without cancel it
        // returns at once.
        std::thread canceller([&] {
            while (c.cancel && readAll(pidFile).isEmpty())
                QThread::msleep(10);
            if (c.cancel)
                token.cancel();
        });
        const auto result = run(request);
        canceller.join();
        EXPECT_EQ(result.ending, c.cancel ? ProcessRunner::Ending::Cancelled : ProcessRunner::Ending::TimedOut);
        // Unlike the child itself, a helper gets up to a second to disappear after the result has
        // arrived.
        EXPECT_TRUE(EventLoop::runUntil([&] { return processGone(readAll(pidFile)); }, 1000));
    }
}
