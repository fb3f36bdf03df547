/*
 * Opens and creates paths starting from a folder descriptor that the caller first gets from
 * openRoot. open asks the kernel to resolve the whole path in one call and falls back to walk
 * where that call is unavailable; makePath goes component by component, since each folder may have
 * to be made first. In both loops the folder just reached is the base of the next step, so
 * renaming a folder already passed does not redirect the rest. A failure gives an invalid
 * descriptor and fills *error, which success leaves untouched.
 */
#include "tools/BeneathPath.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
QStringList partsOf(const QString &relative)
{
    // Empty parts are dropped: "a//b/" gives "a" and "b", and a leading slash does not make the
    // path absolute.
    return relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// One component at a time, none of them followed if it is a symlink.
FileDescriptor walk(int root, const QStringList &parts, int flags, int *error)
{
    FileDescriptor current(::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; current.valid() && i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        // O_NOFOLLOW does not stop "..", which is no symlink, so it is refused here, even in
        // "a/../b".
        if (parts[i] == QLatin1String("..")) {
            *error = EXDEV;
            return {};
        }
        const QByteArray name = QFile::encodeName(parts[i]);
        current = FileDescriptor(::openat(current.get(), name.constData(),
                                          last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // O_PATH with O_NOFOLLOW opens a final symlink itself: that is no way through either.
        if (last && current.valid() && (flags & O_PATH)) {
            struct stat info{};
            if (::fstat(current.get(), &info) == 0 && S_ISLNK(info.st_mode)) {
                *error = ELOOP;
                return {};
            }
        }
    }
    if (!current.valid())
        *error = errno;
    return current;
}
} // namespace

namespace BeneathPath {

FileDescriptor openRoot(const QString &root, int *error)
{
    FileDescriptor fd(::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        *error = errno;
    return fd;
}

FileDescriptor open(int root, const QString &relative, int flags, int *error)
{
    const QStringList parts = partsOf(relative);
    // openat2 answers an empty path with ENOENT, so the folder itself is asked for as ".".
    const QByteArray path = parts.isEmpty() ? QByteArray(".") : QFile::encodeName(parts.join(QLatin1Char('/')));
    open_how how{};
    how.flags = quint64(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, root, path.constData(), &how, sizeof how);
    if (fd >= 0)
        return FileDescriptor(int(fd));
    // Kernels before 5.6, or a sandbox that does not know the call.
    if (errno == ENOSYS || errno == EPERM)
        return walk(root, parts, flags, error);
    *error = errno;
    return {};
}

FileDescriptor makePath(int root, const QString &relative, int *error)
{
    FileDescriptor current(::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QString &part : partsOf(relative)) {
        if (!current.valid())
            break;
        if (part == QLatin1String("..")) {
            *error = EXDEV;
            return {};
        }
        const QByteArray name = QFile::encodeName(part);
        const bool made = ::mkdirat(current.get(), name.constData(), 0777) == 0;
        const int mkdirError = errno;
        if (!made && mkdirError != EEXIST) {
            *error = mkdirError;
            return {};
        }
        // mkdirat says EEXIST for a symlink too; O_NOFOLLOW keeps the walk from entering it.
        current = FileDescriptor(::openat(current.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A file (or a link) already there: say what mkdir said.
        if (!current.valid() && !made) {
            *error = errno == ENOTDIR ? EEXIST : errno;
            return {};
        }
    }
    if (!current.valid())
        *error = errno;
    return current;
}

QString folderOf(const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

QString nameOf(const QString &relative)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name; "a/b/" gives an
    // empty one.
    return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace BeneathPath
