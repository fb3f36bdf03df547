/*
 * Runs the Codex command-line tool as a child process for one prompt and turns the way it ends
 * into a RunResult. run needs a binary from findCodexBinary and an OPENAI_API_KEY from the secret
 * lookup, and fails before starting anything if either is absent. It then builds the arguments and
 * environment, awaits ProcessRunner and maps the ending to trimmed output or an error text. The
 * PathPolicy held by the agent decides which binaries may be given the key.
 */
#include "tools/CodexAgent.h"

#include "app/AppBundleConfiguration.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"
#include "platform/ProcessRunner.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcCodexAgent, "CodexAgent")

namespace {
bool executable(const QString &path)
{
    // Folders can carry the execute bit too, hence the isFile check.
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

QString home()
{
    QString path = QDir::homePath();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString decodedCodexOutput(const QByteArray &bytes)
{
    // Bytes that decodeUtf8 gives no text for count as empty output, so success still rests on the
    // exit code alone.
    return TextFile::decodeUtf8(bytes).value_or(QString());
}
} // namespace

CodexAgent &CodexAgent::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static CodexAgent *instance = new CodexAgent;
    return *instance;
}

CodexAgent::CodexAgent(SecretLookup secret, std::optional<PathPolicy> policy)
    : m_secret(secret ? std::move(secret) : SecretLookup(&AppBundleConfiguration::secret))
    , m_policy(policy ? std::move(*policy) : PathPolicy())
{
}

bool CodexAgent::usable(const QString &path) const
{
    // The key goes to whatever runs: a file the agent may create or move, there or where a
    // symlink leads, is not trusted with it.
    return executable(path) && !m_policy.resolve(QFileInfo(path).absoluteFilePath(), PathPolicy::Use::change).ok();
}

std::optional<QString> CodexAgent::findCodexBinary() const
{
    // A usable path from the environment wins over the search; an unusable one is passed over
    // without an error.
    const QString fromEnvironment = qEnvironmentVariable("PARLUNE_CODEX_PATH").trimmed();
    if (usable(fromEnvironment))
        return fromEnvironment;
    const QString homeFolder = home();
    QStringList candidates{QStringLiteral("/opt/homebrew/bin/codex"), QStringLiteral("/usr/local/bin/codex"),
                           homeFolder + QStringLiteral("/.local/bin/codex"),
                           homeFolder + QStringLiteral("/.npm-global/bin/codex")};
    for (const QString &folder : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative PATH entries are skipped, as what they name depends on the current directory.
        if (folder.startsWith(QLatin1Char('/')))
            candidates.append(folder + QStringLiteral("/codex"));
    }
    for (const QString &candidate : candidates) {
        if (usable(candidate))
            return candidate;
    }
    return std::nullopt;
}

// The folders already given keep their order and come first; missing common ones are added behind
// them. "/x:/usr/bin" becomes "/x:/usr/bin:/opt/homebrew/bin:/usr/local/bin:/bin" and so on, with
// /usr/bin not repeated.
QString CodexAgent::pathWithCommonBinaries(const std::optional<QString> &path)
{
    QStringList pieces = path ? path->split(QLatin1Char(':'), Qt::SkipEmptyParts) : QStringList();
    const QString homeFolder = home();
    const QStringList common{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                             QStringLiteral("/bin"), homeFolder + QStringLiteral("/.nvm/versions/node"),
                             homeFolder + QStringLiteral("/.local/bin")};
    for (const QString &folder : common) {
        if (!pieces.contains(folder))
            pieces.append(folder);
    }
    return pieces.join(QLatin1Char(':'));
}

QStringList CodexAgent::arguments(const QString &prompt, const QString &model)
{
    // The "--" ends the options, so a prompt that begins with a dash is still read as the prompt.
    return {QStringLiteral("exec"), QStringLiteral("--model"), model, QStringLiteral("--"), prompt};
}

QCoro::Task<CodexAgent::RunResult> CodexAgent::run(QString prompt, QString model, std::optional<QString> workingDirectory,
                                                   double timeoutSeconds, CancellationToken cancel) const
{
    const std::optional<QString> binary = findCodexBinary();
    if (!binary)
        co_return RunResult::failed(QStringLiteral(
            "Codex CLI not installed. Run `npm install -g @openai/codex` in a terminal, then restart Parlune."));
    const std::optional<QString> key = m_secret(QStringLiteral("OPENAI_API_KEY"));
    if (!key)
        co_return RunResult::failed(QStringLiteral(
            "OPENAI_API_KEY not configured. Add it to the keyring (secret-tool, account OPENAI_API_KEY) or to "
            "~/.config/parlune/secrets.env, then try again."));

    // NaN, infinity and negative values become 0, because llround below has no meaningful result
    // for the first two. A value of 2.5 gives 2500 milliseconds.
    const double seconds = std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? timeoutSeconds : 0.0;
    std::optional<QString> path;
    if (qEnvironmentVariableIsSet("PATH"))
        path = qEnvironmentVariable("PATH");

    ProcessRunner::Request request;
    request.program = *binary;
    request.arguments = arguments(prompt, model);
    request.workingDirectory = workingDirectory.value_or(home());
    request.environment = {{QStringLiteral("OPENAI_API_KEY"), *key},
                           {QStringLiteral("PATH"), pathWithCommonBinaries(path)}};
    request.timeLimit = std::chrono::milliseconds(std::llround(seconds * 1000.0));
    request.cancel = std::move(cancel);

    // Only the first 80 graphemes of the prompt reach the log.
    Log::line(lcCodexAgent(), QStringLiteral("spawning codex exec (prompt=") + Graphemes::left(prompt, 80) + QLatin1Char(')'));
    const ProcessRunner::Result result = co_await ProcessRunner::run(std::move(request));
    switch (result.ending) {
    case ProcessRunner::Ending::Exited:
        if (result.exitCode == 0)
            co_return RunResult::succeeded(decodedCodexOutput(result.standardOutput).trimmed());
        co_return RunResult::failed(QStringLiteral("codex exit=") + QString::number(result.exitCode) + QStringLiteral(": ")
                                    + Graphemes::left(decodedCodexOutput(result.standardError), 600));
    case ProcessRunner::Ending::TimedOut:
        // The cast drops the fraction, so a limit of 2.5 seconds is reported as 2s.
        co_return RunResult::failed(QStringLiteral("codex timed out after ") + QString::number(qint64(seconds))
                                    + QLatin1Char('s'));
    case ProcessRunner::Ending::FailedToStart:
        co_return RunResult::failed(QStringLiteral("Failed to spawn codex: ") + result.error);
    case ProcessRunner::Ending::Crashed:
        // The number here is the signal, not an exit code: a segmentation fault on Linux reads
        // "codex exit=11".
        co_return RunResult::failed(QStringLiteral("codex exit=") + QString::number(result.signalNumber) + QStringLiteral(": ")
                                    + Graphemes::left(decodedCodexOutput(result.standardError), 600));
    case ProcessRunner::Ending::Cancelled:
        break;
    }
    // Of the endings above only Cancelled gets here, with the runner's own error text.
    co_return RunResult::failed(result.error);
}
