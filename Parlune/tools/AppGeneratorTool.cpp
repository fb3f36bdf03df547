#include "tools/AppGeneratorTool.h"

#include "platform/AtomicFile.h"

#include "platform/Graphemes.h"
#include "platform/ProcessRunner.h"
#include "platform/TextFile.h"
#include "tools/FileActionLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>
#include <variant>

using json = nlohmann::json;

namespace {
struct Program {
    QString step;      // the name in failure texts
    QString fixedPath; // where it is normally installed; PATH otherwise
};

const Program xcodegen{QStringLiteral("xcodegen"), QStringLiteral("/usr/local/bin/xcodegen")};
const Program xcodebuild{QStringLiteral("xcodebuild"), QStringLiteral("/usr/bin/xcodebuild")};
const Program codesign{QStringLiteral("codesign"), QStringLiteral("/usr/bin/codesign")};

// The three programs' paths, in step order; the failure text of the first that is missing.
std::variant<QStringList, QString> locatePrograms()
{
    QStringList paths;
    for (const Program *program : {&xcodegen, &xcodebuild, &codesign}) {
        paths.append(ProcessRunner::locate(program->step, program->fixedPath));
        if (paths.last().isEmpty())
            return program->step + QStringLiteral(" failed: process spawn failed: ") + program->step + QStringLiteral(" not found");
    }
    return paths;
}

// Keys through which a project description makes the build fetch or run code of its own:
// script phases, build rules, scheme actions, packages, included files, outside build tools,
// other projects and dependencies that are not system frameworks.
const QStringList refusedKeys{
    QStringLiteral("preBuildScripts"), QStringLiteral("postCompileScripts"), QStringLiteral("postBuildScripts"),
    QStringLiteral("buildScripts"),    QStringLiteral("buildToolPlugins"),   QStringLiteral("buildRules"),
    QStringLiteral("preActions"),      QStringLiteral("postActions"),        QStringLiteral("packages"),
    QStringLiteral("localPackages"),   QStringLiteral("include"),            QStringLiteral("legacy"),
    QStringLiteral("projectReferences"), QStringLiteral("framework"),        QStringLiteral("carthage"),
    QStringLiteral("package"),         QStringLiteral("bundle"),
};

struct SourceFile {
    QString name;
    QString content;
};

struct Input {
    QString appName;
    QString bundleIdentifier;
    QString projectYml;
    QList<SourceFile> sources;
};

std::optional<QString> text(const json &input, const char *key)
{
    const auto found = input.find(key);
    if (found == input.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

std::optional<Input> readInput(const json &input)
{
    Input read;
    const auto appName = text(input, "app_name");
    const auto bundle = text(input, "bundle_identifier");
    const auto yml = text(input, "project_yml");
    const auto sources = input.find("sources");
    if (!appName || !bundle || !yml || sources == input.end() || !sources->is_array())
        return std::nullopt;
    read.appName = *appName;
    read.bundleIdentifier = *bundle;
    read.projectYml = *yml;
    for (const json &item : *sources) {
        if (!item.is_object())
            return std::nullopt;
        const auto filename = text(item, "filename");
        const auto content = text(item, "content");
        if (!filename || !content)
            continue;
        // Only the last component counts, so a name cannot climb out of the sources folder.
        const QString name = filename->section(QLatin1Char('/'), -1);
        if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
            continue;
        read.sources.append({name, *content});
    }
    return read;
}

// Every byte checked and on the disk before the name points at it: a full disk fails the write
// instead of leaving an empty file behind a reported success.
bool writeAtomically(const QString &path, const QString &content, QString *error)
{
    return AtomicFile::replace(path, content.toUtf8(), error);
}

// Replaces the project folder with the description and the sources; the error text, or empty.
QString writeProject(const QString &projectFolder, const Input &input)
{
    QDir(projectFolder).removeRecursively();
    const QString sourcesFolder = projectFolder + QStringLiteral("/Sources");
    if (!QDir().mkpath(sourcesFolder))
        return QStringLiteral("could not create ") + sourcesFolder;
    QString error;
    if (!writeAtomically(projectFolder + QStringLiteral("/project.yml"), input.projectYml, &error))
        return error;
    for (const SourceFile &source : input.sources) {
        if (!writeAtomically(sourcesFolder + QLatin1Char('/') + source.name, source.content, &error))
            return error;
    }
    return {};
}

QFuture<QString> onWorker(QString projectFolder, Input input)
{
    return QtConcurrent::run([projectFolder = std::move(projectFolder), input = std::move(input)] {
        return writeProject(projectFolder, input);
    });
}
} // namespace

AppGeneratorTool::AppGeneratorTool()
    : AppGeneratorTool(Services{})
{
}

AppGeneratorTool::AppGeneratorTool(Services services)
    : m_services(services)
{
}

FileActionLog &AppGeneratorTool::log() const
{
    return m_services.log ? *m_services.log : FileActionLog::shared();
}

QString AppGeneratorTool::generatedAppsPath()
{
    return QDir::homePath() + QStringLiteral("/Applications/Brenvoll Generated");
}

QString AppGeneratorTool::generatedAppsBase()
{
    const QString base = generatedAppsPath();
    QDir().mkpath(base);
    return base;
}

QString AppGeneratorTool::slugify(const QString &name)
{
    QString slug;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
            slug.append(c);
    }
    return slug.isEmpty() ? QStringLiteral("GeneratedApp") : slug;
}

std::optional<QString> AppGeneratorTool::refusedKey(const QString &projectYml)
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|[\\s{,\\[\\-])[\"']?(") + refusedKeys.join(QLatin1Char('|'))
                                                + QStringLiteral(")[\"']?\\s*:"));
    const QRegularExpressionMatch match = pattern.match(projectYml);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QCoro::Task<AppGeneratorTool::ProcessResult> AppGeneratorTool::run(QString executable, QStringList arguments,
                                                                   QString workingDirectory) const
{
    ProcessRunner::Request request;
    request.program = executable;
    request.arguments = std::move(arguments);
    request.workingDirectory = std::move(workingDirectory);
    request.timeLimit = m_services.stepTimeLimit;
    const ProcessRunner::Result result = co_await ProcessRunner::run(std::move(request));

    ProcessResult outcome;
    outcome.output = TextFile::decodeUtf8(result.standardOutput).value_or(QString())
        + TextFile::decodeUtf8(result.standardError).value_or(QString());
    if (result.ending == ProcessRunner::Ending::Exited) {
        outcome.exitCode = result.exitCode;
    } else if (result.ending == ProcessRunner::Ending::FailedToStart) {
        outcome.output = QStringLiteral("process spawn failed: ") + result.error;
    } else {
        outcome.output += QLatin1Char('\n') + result.error;
    }
    co_return outcome;
}

bool AppGeneratorTool::available()
{
    return std::holds_alternative<QStringList>(locatePrograms());
}

QCoro::Task<QString> AppGeneratorTool::dispatch(json input, std::optional<QString> taskId)
{
    const std::optional<Input> read = readInput(input);
    if (!read)
        co_return QStringLiteral("missing required field");
    if (const auto key = refusedKey(read->projectYml))
        co_return QStringLiteral("scaffold refused: project.yml declares ") + *key;

    // Every program is found before anything is deleted, so a machine without them keeps what it had.
    const std::variant<QStringList, QString> located = locatePrograms();
    if (const QString *missing = std::get_if<QString>(&located))
        co_return *missing;
    const QStringList paths = std::get<QStringList>(located);

    const QString slug = slugify(read->appName);
    const QString projectFolder = generatedAppsBase() + QLatin1Char('/') + slug;
    const QString projectFile = projectFolder + QLatin1Char('/') + slug + QStringLiteral(".xcodeproj");
    const QString derivedData = projectFolder + QStringLiteral("/DerivedData");
    const QString app = derivedData + QStringLiteral("/Build/Products/Debug/") + slug + QStringLiteral(".app");

    QFuture<QString> written = onWorker(projectFolder, *read);
    const QString writeError = co_await written;
    if (!writeError.isEmpty())
        co_return QStringLiteral("scaffold failed (write): ") + writeError;

    const QStringList generateArguments{QStringLiteral("generate")};
    const QStringList buildArguments{QStringLiteral("-project"), projectFile, QStringLiteral("-scheme"), slug,
                                     QStringLiteral("-configuration"), QStringLiteral("Debug"),
                                     QStringLiteral("-derivedDataPath"), derivedData, QStringLiteral("build")};
    const QStringList signArguments{QStringLiteral("--force"), QStringLiteral("--deep"), QStringLiteral("--sign"),
                                    QStringLiteral("-"), app};

    const ProcessResult generated = co_await run(paths[0], generateArguments, projectFolder);
    if (generated.exitCode != 0)
        co_return QStringLiteral("xcodegen failed: ") + Graphemes::right(generated.output, 800);

    const ProcessResult built = co_await run(paths[1], buildArguments, projectFolder);
    if (built.exitCode != 0)
        co_return QStringLiteral("xcodebuild failed: ") + Graphemes::right(built.output, 1200);
    if (!QFileInfo::exists(app))
        co_return QStringLiteral("build appeared to succeed but no .app at ") + app;

    const ProcessResult signed_ = co_await run(paths[2], signArguments, QString());
    if (signed_.exitCode != 0)
        co_return QStringLiteral("codesign failed: ") + Graphemes::right(signed_.output, 400);

    FileActionLog::Entry entry;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.kind = FileActionLog::Entry::Kind::write;
    entry.destination = app;
    entry.taskId = taskId;
    entry.note = QStringLiteral("Generated app: ") + read->appName + QStringLiteral(" (") + read->bundleIdentifier
        + QLatin1Char(')');
    log().append(entry);

    co_return QStringLiteral("Built and signed ") + read->appName + QStringLiteral(".\nApp: ") + app
        + QStringLiteral("\nOpen it from Finder, or run: open '") + app + QStringLiteral("'\nProject: ") + projectFolder;
}
