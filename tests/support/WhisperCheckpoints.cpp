/*
 * Generates a set of model checkpoints with a Python script on first use and shares the folder
 * across the process. `checkpoint` and `expected` both go through `folder`, so whichever is called
 * first pays for the generation and may throw its error. `CraftedCheckpoint` works on a copy,
 * leaving the shared files untouched for other tests.
 */
#include "support/WhisperCheckpoints.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace WhisperCheckpoints {

QString folder()
{
    // Set only after the script has succeeded, so after a failure the next call runs it again
    // instead of returning a half-written folder.
    static QTemporaryDir *dir = nullptr;
    if (dir)
        return dir->path();
    auto *created = new QTemporaryDir();
    const QString script = qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/tests/voice/whisper/whisper_checkpoint.py");
    QProcess process;
    // Debian's interpreter carries numpy; another python3 on PATH may not.
    process.start(QStringLiteral("/usr/bin/python3"), {script, created->path()});
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("checkpoint generator failed: " + process.readAllStandardError().toStdString());
    dir = created;
    return dir->path();
}

QString checkpoint(const QString &name)
{
    return QDir(folder()).filePath(name);
}

const nlohmann::json &expected()
{
    // Parsed once and kept. If the initialiser throws, the static stays uninitialised and the next
    // call tries again.
    static const nlohmann::json value = [] {
        QFile file(QDir(folder()).filePath(QStringLiteral("expected.json")));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("expected.json missing");
        return nlohmann::json::parse(file.readAll().toStdString());
    }();
    return value;
}

namespace {
nlohmann::json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return nlohmann::json::parse(file.readAll().toStdString());
}

void writeJson(const QString &path, const nlohmann::json &value)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    out.write(QByteArray::fromStdString(value.dump()));
}
} // namespace

CraftedCheckpoint::CraftedCheckpoint(const std::function<void(Configs &)> &edit, const QString &source)
{
    const QString from = checkpoint(source);
    // Copies the files directly inside the source folder; subfolders are not followed.
    for (const QString &name : QDir(from).entryList(QDir::Files))
        QFile::copy(QDir(from).filePath(name), dir.filePath(name));
    // The initialisers follow the member order of `Configs`: config, generation, preprocessor.
    // Swapping two would compile and hand `edit` the wrong file.
    Configs configs {readJson(dir.filePath(QStringLiteral("config.json"))),
                     readJson(dir.filePath(QStringLiteral("generation_config.json"))),
                     readJson(dir.filePath(QStringLiteral("preprocessor_config.json")))};
    // The edit works in memory and the files are written afterwards, so an exception from it
    // leaves the constructor before any JSON is rewritten.
    edit(configs);
    writeJson(dir.filePath(QStringLiteral("config.json")), configs.config);
    writeJson(dir.filePath(QStringLiteral("generation_config.json")), configs.generation);
    writeJson(dir.filePath(QStringLiteral("preprocessor_config.json")), configs.preprocessor);
}

} // namespace WhisperCheckpoints
