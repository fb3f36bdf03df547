#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace AppPaths {

namespace {
QString privateSubdir(QStandardPaths::StandardLocation base, const QString &sub)
{
    const QString path = QDir(QStandardPaths::writableLocation(base)).filePath(sub);
    ensurePrivateDir(path);
    return path;
}
} // namespace

bool ensurePrivateDir(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool makePrivateFile(const QString &path)
{
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QString applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString parluneDir() { return privateSubdir(QStandardPaths::GenericDataLocation, QStringLiteral("Parlune")); }
QString brenvollDir() { return privateSubdir(QStandardPaths::GenericDataLocation, QStringLiteral("Brenvoll")); }
QString configDir() { return privateSubdir(QStandardPaths::GenericConfigLocation, QStringLiteral("Parlune")); }
QString tempDir() { return privateSubdir(QStandardPaths::GenericCacheLocation, QStringLiteral("Parlune/tmp")); }

QString tempFile(const QString &name) { return QDir(tempDir()).filePath(name); }

int clearStaleRecordings()
{
    QDir dir(tempDir());
    int removed = 0;
    for (const QString &name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden)) {
        if (dir.remove(name))
            ++removed;
    }
    return removed;
}

} // namespace AppPaths
