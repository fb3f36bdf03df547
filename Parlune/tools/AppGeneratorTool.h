#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

class FileActionLog;

// The scaffold_app_project tool: writes a small app project from the model's description and
// sources, generates it with xcodegen, builds it with xcodebuild and signs it ad hoc. The project
// description may not declare anything the build would fetch or run on its own.
class AppGeneratorTool
{
public:
    struct ProcessResult {
        int exitCode = -1; // -1: the program could not be started or did not end by itself
        QString output;    // standard output, then standard error
    };

    struct Services {
        FileActionLog *log = nullptr; // null: FileActionLog::shared()
        std::chrono::milliseconds stepTimeLimit{240'000};
    };

    AppGeneratorTool();
    explicit AppGeneratorTool(Services services);

    QCoro::Task<QString> dispatch(nlohmann::json input, std::optional<QString> taskId);

    // ~/Applications/Brenvoll Generated, created when missing.
    static QString generatedAppsBase();
    // The same folder, not created.
    static QString generatedAppsPath();
    // Whether xcodegen, xcodebuild and codesign can all be found.
    static bool available();
    // The name's ASCII letters and digits; "GeneratedApp" when none.
    static QString slugify(const QString &name);
    // The first key of project.yml that declares build scripts, rules, actions, packages or
    // dependencies outside the system; nothing when there is none.
    static std::optional<QString> refusedKey(const QString &projectYml);

    QCoro::Task<ProcessResult> run(QString executable, QStringList arguments, QString workingDirectory) const;

private:
    FileActionLog &log() const;

    Services m_services;
};
