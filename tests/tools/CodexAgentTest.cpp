/*
 * Drives a CodexAgent against a shell script that plays the program, checking how the agent finds
 * it, what it hands over and how the ending becomes a RunResult. A test installs the script, picks
 * its behaviour through FAKE_CODEX_MODE and then calls run(), which blocks until the agent's
 * coroutine ends. The script leaves what it saw in files named after FAKE_CODEX_LOG, and the test
 * reads those back. The environment and the home folder are shared by the whole process, so the
 * fixture clears the lookup variable and the install places before and after a test.
 */
#include "support/EventLoop.h"
#include "support/FakeProgramDir.h"
#include "support/FileBytes.h"
#include "support/QStringPrinter.h"
#include "tools/CodexAgent.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace std::chrono_literals;

namespace {
// A stand-in codex: records its arguments (one per line, NUL-separated), working folder and the
// environment it sees, then answers as $FAKE_CODEX_MODE says.
const QByteArray fakeCodex = R"SH(#!/bin/sh
printf '%s' "$PATH" > "$FAKE_CODEX_LOG.path"
PATH=/usr/bin:/bin
printf '%s\0' "$@" > "$FAKE_CODEX_LOG"
pwd > "$FAKE_CODEX_LOG.cwd"
printf '%s\n%s\n%s' "${OPENAI_API_KEY-unset}" "${ANTHROPIC_API_KEY-unset}" "${DEEPSEEK_API_KEY-unset}" > "$FAKE_CODEX_LOG.env"
echo $$ > "$FAKE_CODEX_LOG.pid"
case "$FAKE_CODEX_MODE" in
  answer) printf '\n  the answer \n\n';;
  blank) printf '  \n \n  ';;
  fail) head -c 1000 /dev/zero | tr '\0' e >&2; echo ignored; exit 2;;
  killed) printf 'segfault ahead' >&2; kill -KILL $$;;
  stubborn) trap '' TERM; while :; do sleep 0.2; done;;
esac
)SH";

// Takes the prompt and folder by value so that they live in the coroutine's frame while the agent
// runs. The agent is only pointed to and has to outlive the task.
QCoro::Task<CodexAgent::RunResult> runIt(const CodexAgent *agent, QString prompt, std::optional<QString> cwd, double limit)
{
    co_return co_await agent->run(std::move(prompt), QStringLiteral("gpt-5"), std::move(cwd), limit);
}

// Returns the path it was given, so a test can use the result directly as the expected find. The
// default script merely exits with 0, which is enough where the program is looked up but not
// started.
QString executableAt(const QString &path, const QByteArray &script = "#!/bin/sh\nexit 0\n")
{
    QDir().mkpath(QFileInfo(path).path());
    writeAll(path, script);
    // Without the execute permission the file would be no candidate; the lookup test uses a plain
    // file to show that.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

class CodexAgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script adds .path, .cwd, .env and .pid to this name, so its records lie side by side
        // in bin.
        qputenv("FAKE_CODEX_LOG", bin.file(QStringLiteral("log")).toLocal8Bit());
        qputenv("FAKE_CODEX_MODE", "answer");
        qunsetenv("PARLUNE_CODEX_PATH");
        clearHome();
    }
    void TearDown() override
    {
        qunsetenv("PARLUNE_CODEX_PATH");
        clearHome();
    }

    // Really deletes these places under the process's home, so the tests need a home of their own.
    // A leftover from one test would otherwise be found by the next.
    static void clearHome()
    {
        QDir(QDir::homePath() + QStringLiteral("/.local/bin")).removeRecursively();
        QDir(QDir::homePath() + QStringLiteral("/.npm-global")).removeRecursively();
        QFile::remove(QDir::homePath() + QStringLiteral("/.profile"));
    }

    // Uses the variable because it comes first in the lookup, so a codex installed on the machine
    // can't take the script's place.
    QString installCodex()
    {
        const QString path = executableAt(bin.file(QStringLiteral("codex")), fakeCodex);
        qputenv("PARLUNE_CODEX_PATH", path.toLocal8Bit());
        return path;
    }

    std::optional<QString> find() { return agent.findCodexBinary(); }

    // The limit is the agent's own, in seconds. The wait around it is longer than the default, so
    // the agent's time limit gets to act first.
    CodexAgent::RunResult run(const QString &prompt, std::optional<QString> cwd = std::nullopt, double limit = 30)
    {
        return EventLoop::await(runIt(&agent, prompt, std::move(cwd), limit), 40000);
    }

    QStringList recordedArguments() const
    {
        QStringList arguments = QString::fromUtf8(readAll(bin.file(QStringLiteral("log")))).split(QChar(0));
        // The script ends each argument with a NUL, so "exec\0--\0" splits into "exec", "--" and
        // an empty string, which is dropped here.
        arguments.removeLast();
        return arguments;
    }

    FakeProgramDir bin;
    std::optional<QString> key = QStringLiteral("sk-openai");
    bool keyAsked = false;
    // The callback reads key when it is called, not when the agent is built, so a test can still
    // reset the key before run().
    CodexAgent agent{[this](const QString &name) {
                         keyAsked = true;
                         return name == QStringLiteral("OPENAI_API_KEY") ? key : std::nullopt;
                     }};
};

TEST_F(CodexAgentTest, LooksUpTheProgramInOrder)
{
    const QString home = QDir::homePath();
    const QString fromEnv = executableAt(bin.file(QStringLiteral("codex")));
    const QString plain = bin.file(QStringLiteral("plain"));
    writeAll(plain, "text");
    const QByteArray path = qgetenv("PATH");

    // The space and line feed around the value have to be trimmed off for the path to match.
    qputenv("PARLUNE_CODEX_PATH", " " + fromEnv.toLocal8Bit() + "\n");
    EXPECT_EQ(find(), fromEnv);

    // This file exists but can't be executed, and no other place holds a codex yet.
    qputenv("PARLUNE_CODEX_PATH", plain.toLocal8Bit());
    EXPECT_EQ(find(), std::nullopt);

    // On the PATH this process has.
    FakeProgramDir pathBin;
    const QString onPath = pathBin.add(QStringLiteral("codex"), "exit 0");
    qputenv("PATH", pathBin.path().toLocal8Bit() + ':' + path);
    // The variable still names the plain file, so this also shows that an unusable value lets the
    // lookup go on.
    EXPECT_EQ(find(), onPath);
    // Put back before the next checks, or the find on the PATH could hide the places in the home.
    qputenv("PATH", path);

    const QString npm = executableAt(home + QStringLiteral("/.npm-global/bin/codex"));
    EXPECT_EQ(find(), npm);
    // The npm copy is still there, so finding this one proves that .local/bin comes first.
    const QString local = executableAt(home + QStringLiteral("/.local/bin/codex"));
    EXPECT_EQ(find(), local);
}

// The program is handed the user's OpenAI key: one the agent could have planted is never run.
TEST_F(CodexAgentTest, NeverTakesAProgramTheAgentCouldHavePutThere)
{
    const QString home = QDir::homePath();
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir downloads(home + QStringLiteral("/CodexAgentTest-XXXXXX"));
    // Runs like the installed script, so a refusal below is due to where it lies, not to a broken
    // file.
    const QString planted = executableAt(downloads.filePath(QStringLiteral("codex")), fakeCodex);

    // A login shell's start-up file names it.
    writeAll(home + QStringLiteral("/.profile"), "PATH=\"" + downloads.path().toUtf8() + ":$PATH\"\nexport PATH\n");
    EXPECT_EQ(find(), std::nullopt);
    // It was put on the PATH after the app started, into a folder the agent may change.
    qputenv("PATH", downloads.path().toLocal8Bit() + ':' + path);
    EXPECT_EQ(find(), std::nullopt);
    qputenv("PATH", path);
    qputenv("PARLUNE_CODEX_PATH", planted.toLocal8Bit());
    EXPECT_EQ(find(), std::nullopt);
    qunsetenv("PARLUNE_CODEX_PATH");
    // A fixed install place that links to it.
    QDir().mkpath(home + QStringLiteral("/.local/bin"));
    // The link itself sits in an accepted place; only following it to its target shows the folder
    // to refuse.
    ASSERT_TRUE(QFile::link(planted, home + QStringLiteral("/.local/bin/codex")));
    EXPECT_EQ(find(), std::nullopt);

    EXPECT_EQ(run(QStringLiteral("hi")),
              CodexAgent::RunResult::failed(QStringLiteral(
                  "Codex CLI not installed. Run `npm install -g @openai/codex` in a terminal, then restart Parlune.")));
    // The script writes its log as soon as it starts, so a missing log proves that it was not run.
    EXPECT_FALSE(QFile::exists(bin.file(QStringLiteral("log"))));
}

TEST_F(CodexAgentTest, NotInstalledComesBeforeTheKey)
{
    key.reset();
    EXPECT_EQ(run(QStringLiteral("hi")),
              CodexAgent::RunResult::failed(QStringLiteral(
                  "Codex CLI not installed. Run `npm install -g @openai/codex` in a terminal, then restart Parlune.")));
    // The missing program ends the run before the key is looked up at all.
    EXPECT_FALSE(keyAsked);

    installCodex();
    EXPECT_EQ(run(QStringLiteral("hi")),
              CodexAgent::RunResult::failed(QStringLiteral(
                  "OPENAI_API_KEY not configured. Add it to the keyring (secret-tool, account OPENAI_API_KEY) or to "
                  "~/.config/parlune/secrets.env, then try again.")));
    EXPECT_FALSE(QFile::exists(bin.file(QStringLiteral("log"))));
}

// Common folders are added behind the given ones in a fixed order, without empty parts or repeats.
// "/usr/bin::/opt/tools" loses its gap and gains /opt/homebrew/bin, /usr/local/bin and /bin, but
// no second /usr/bin. In the last case .local/bin keeps its early place, so only
// .nvm/versions/node is left to add from the home.
TEST_F(CodexAgentTest, WidensPath)
{
    const QString home = QDir::homePath();
    const QString tail = home + QStringLiteral("/.nvm/versions/node:") + home + QStringLiteral("/.local/bin");
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("/usr/bin::/opt/tools"),
         QStringLiteral("/usr/bin:/opt/tools:/opt/homebrew/bin:/usr/local/bin:/bin:") + tail},
        {std::nullopt, QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:") + tail},
        {QString(), QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:") + tail},
        {QStringLiteral("/bin:/x:/opt/homebrew/bin:") + home + QStringLiteral("/.local/bin"),
         QStringLiteral("/bin:/x:/opt/homebrew/bin:") + home + QStringLiteral("/.local/bin:/usr/local/bin:/usr/bin:") + home
             + QStringLiteral("/.nvm/versions/node")},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(CodexAgent::pathWithCommonBinaries(path), expected) << path.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(CodexAgentTest, HandsThePromptOverAsOneArgumentAfterTheOptions)
{
    installCodex();
    // Set in this process to show that the program doesn't inherit them: the script must report
    // both as unset.
    qputenv("ANTHROPIC_API_KEY", "sk-ant");
    qputenv("DEEPSEEK_API_KEY", "sk-deep");
    // The leading dash would read as an option without the "--" before it, and the quotes, line
    // feed and $HOME would change if a shell handled the text.
    const QString prompt = QStringLiteral("-h --x \"quoted\" 'single'\nsecond line $HOME");
    // The script prints blank lines and spaces around its answer, which the agent trims.
    EXPECT_EQ(run(prompt), CodexAgent::RunResult::succeeded(QStringLiteral("the answer")));
    qunsetenv("ANTHROPIC_API_KEY");
    qunsetenv("DEEPSEEK_API_KEY");

    EXPECT_EQ(recordedArguments(),
              (QStringList{QStringLiteral("exec"), QStringLiteral("--model"), QStringLiteral("gpt-5"), QStringLiteral("--"), prompt}));
    // With no folder given, the program runs in the home.
    EXPECT_EQ(QString::fromUtf8(readAll(bin.file(QStringLiteral("log.cwd")))).trimmed(), QDir::homePath());
    const QStringList env = QString::fromUtf8(readAll(bin.file(QStringLiteral("log.env")))).split(QLatin1Char('\n'));
    EXPECT_EQ(env, (QStringList{QStringLiteral("sk-openai"), QStringLiteral("unset"), QStringLiteral("unset")}));
    EXPECT_EQ(QString::fromUtf8(readAll(bin.file(QStringLiteral("log.path")))),
              CodexAgent::pathWithCommonBinaries(qEnvironmentVariable("PATH")));

    QTemporaryDir elsewhere;
    run(QStringLiteral("again"), elsewhere.path());
    EXPECT_EQ(QString::fromUtf8(readAll(bin.file(QStringLiteral("log.cwd")))).trimmed(),
              QFileInfo(elsewhere.path()).canonicalFilePath());
}

TEST_F(CodexAgentTest, MapsTheOutcome)
{
    installCodex();
    // Output of nothing but white space still counts as success, with an empty text. A failure
    // carries standard error cut to 600 of the 1000 characters written, and leaves out the
    // "ignored" on standard output.
    const std::pair<QByteArray, CodexAgent::RunResult> cases[] = {
        {"blank", CodexAgent::RunResult::succeeded(QString())},
        {"fail", CodexAgent::RunResult::failed(QStringLiteral("codex exit=2: ") + QString(600, QLatin1Char('e')))},
        // Ended by a signal: its number stands for the status.
        {"killed", CodexAgent::RunResult::failed(QStringLiteral("codex exit=9: segfault ahead"))},
    };
    for (const auto &[mode, expected] : cases) {
        qputenv("FAKE_CODEX_MODE", mode);
        EXPECT_EQ(run(QStringLiteral("go")), expected) << mode.constData();
    }
}

TEST_F(CodexAgentTest, EndsAProgramThatIgnoresTheTimeLimit)
{
    installCodex();
    qputenv("FAKE_CODEX_MODE", "stubborn");
    // The script ignores SIGTERM, so it has to be ended by a signal that can't be caught. The
    // message gives whole seconds, cut and not rounded: 2.9 becomes 2.
    EXPECT_EQ(run(QStringLiteral("go"), std::nullopt, 2.9),
              CodexAgent::RunResult::failed(QStringLiteral("codex timed out after 2s")));
    const pid_t pid = readAll(bin.file(QStringLiteral("log.pid"))).trimmed().toInt();
    // An unreadable id turns into 0, and kill(0, 0) would ask about the test's own process group
    // instead.
    ASSERT_GT(pid, 0);
    errno = 0;
    // Signal 0 only asks whether the process exists. ESRCH means it was also waited for, since an
    // ended child that nobody collected would still be found.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}
} // namespace
