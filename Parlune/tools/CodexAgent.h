#pragma once

#include "platform/CancellationToken.h"
#include "tools/PathPolicy.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// Runs the outside coding agent `codex` once for a prompt (the skill tests' sample prompts) and
// reports what it answered. Remembers nothing between runs: every run looks the program up again.
class CodexAgent
{
public:
    struct RunResult {
        enum class Kind { succeeded, failed };
        Kind kind = Kind::failed;
        QString text;

        static RunResult succeeded(QString text) { return {Kind::succeeded, std::move(text)}; }
        static RunResult failed(QString text) { return {Kind::failed, std::move(text)}; }
        bool operator==(const RunResult &) const = default;
    };

    using SecretLookup = std::function<std::optional<QString>(const QString &name)>;

    static CodexAgent &shared();
    // `secret` null: AppBundleConfiguration::secret. `policy` none: this user's; it tells which
    // folders the agent can put files in.
    explicit CodexAgent(SecretLookup secret = {}, std::optional<PathPolicy> policy = std::nullopt);

    // PARLUNE_CODEX_PATH, the usual install places, then the PATH this process has; a program
    // the agent's file tools could have put there (or linked there) is never taken. No login
    // shell is asked: its start-up files are the user's to write, not ours to run.
    std::optional<QString> findCodexBinary() const;

    // `workingDirectory` absent: the home folder. `timeoutSeconds` ends the program (SIGTERM, then
    // SIGKILL) when it runs longer.
    QCoro::Task<RunResult> run(QString prompt, QString model, std::optional<QString> workingDirectory,
                               double timeoutSeconds, CancellationToken cancel = {}) const;

    // PATH with the folders codex and its node usually live in added at the end.
    static QString pathWithCommonBinaries(const std::optional<QString> &path);
    // "--" keeps a prompt that starts with "-" from being read as an option.
    static QStringList arguments(const QString &prompt, const QString &model);

private:
    bool usable(const QString &path) const;

    SecretLookup m_secret;
    PathPolicy m_policy;
};
