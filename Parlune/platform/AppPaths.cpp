/*
 * Works out the folders for data, settings and temporary files from the desktop's standard
 * locations, and keeps them closed to other users. The folder getters create their folder and set
 * its mode on each call, so callers need no setup step. The session's runtime folder is used only
 * after its owner and mode have been checked; otherwise the private temporary folder takes its
 * place.
 */
#include "platform/AppPaths.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

PARLUNE_LOGGING_CATEGORY(lcAppPaths, "AppPaths")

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
    // Succeeds for a folder that already exists, so its mode is set to 0700 again. Parents created
    // on the way keep the default mode; only the last folder is narrowed.
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool makePrivateFile(const QString &path)
{
    // The file must exist already; this changes its mode and creates nothing.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QString applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString forDisplay(const QString &path)
{
    const QString home = QDir::homePath();
    // The slash keeps a neighbour apart: with home "/home/me", "/home/me/a" becomes "~/a" but
    // "/home/me2/a" stays whole. The home folder itself is also returned unchanged.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

QString parluneDir() { return privateSubdir(QStandardPaths::GenericDataLocation, QStringLiteral("Parlune")); }
QString brenvollDir() { return privateSubdir(QStandardPaths::GenericDataLocation, QStringLiteral("Brenvoll")); }
QString configDir() { return privateSubdir(QStandardPaths::GenericConfigLocation, QStringLiteral("Parlune")); }
QString tempDir() { return privateSubdir(QStandardPaths::GenericCacheLocation, QStringLiteral("Parlune/tmp")); }

QString privateDirProblem(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("it does not exist");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    // The mask keeps the set-id and sticky bits, so 01700 is refused as well as 0755; the latter
    // reads "its mode is 0755, not 0700".
    if ((info.st_mode & 07777) != 0700)
        return QStringLiteral("its mode is %1, not 0700").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

QString runtimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return tempDir();
    // A relative path is refused before the folder is looked at, as its meaning would change with
    // the working directory.
    const QString problem = QDir::isAbsolutePath(runtime) ? privateDirProblem(runtime) : QStringLiteral("it is not an absolute path");
    if (problem.isEmpty())
        return runtime;
    // Another user who can reach the folder could take our socket's place there.
    const QString fallback = tempDir();
    Log::warning(lcAppPaths(), QStringLiteral("Brenvoll AppPaths: not using XDG_RUNTIME_DIR %1: %2; using %3 instead")
                                   .arg(runtime, problem, fallback));
    return fallback;
}

QString tempFile(const QString &name) { return QDir(tempDir()).filePath(name); }

// Takes every .wav in the folder, hidden ones included, so it must not run while a recording there
// is still needed. Files that cannot be removed are skipped and not counted.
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
