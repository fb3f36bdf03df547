#include "tools/FileMover.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {
QString describe(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Closes the descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::vector<std::string> childrenOf(const std::string &folder, int *error)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) {
        *error = errno;
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes a tree; the first error, or 0.
int removeTree(const std::string &path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    int error = 0;
    for (const std::string &name : childrenOf(path, &error)) {
        if (const int failed = removeTree(path + '/' + name))
            return failed;
    }
    if (error)
        return error;
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int copyFileContents(const std::string &source, const std::string &destination, const struct stat &info, bool *created)
{
    Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (in.fd < 0)
        return errno;
    // O_EXCL: never write into something that appeared meanwhile.
    Fd out{::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return errno;
    *created = true;
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out.fd, buffer + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += put;
        }
    }
    if (::fchmod(out.fd, info.st_mode & 07777) != 0)
        return errno;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(out.fd, times) != 0)
        return errno;
    if (::fsync(out.fd) != 0)
        return errno;
    const int fd = out.fd;
    out.fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

// Copies one item and everything below it; the destination must not exist. Returns 0 or the
// first error. `created` tells whether the destination is ours to remove after an error.
int copyTree(const std::string &source, const std::string &destination, bool *created)
{
    struct stat info{};
    if (::lstat(source.c_str(), &info) != 0)
        return errno;
    if (S_ISREG(info.st_mode))
        return copyFileContents(source, destination, info, created);
    if (S_ISLNK(info.st_mode)) {
        std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(source.c_str(), target.data(), target.size() - 1);
        if (length < 0)
            return errno;
        target[size_t(length)] = '\0';
        if (::symlink(target.data(), destination.c_str()) != 0)
            return errno;
        *created = true;
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return 0;
    }
    if (!S_ISDIR(info.st_mode))
        return ENOTSUP; // sockets, pipes and devices are not the agent's to carry
    if (::mkdir(destination.c_str(), 0700) != 0)
        return errno;
    *created = true;
    int error = 0;
    const std::vector<std::string> names = childrenOf(source, &error);
    if (error)
        return error;
    for (const std::string &name : names) {
        bool child = false;
        if (const int failed = copyTree(source + '/' + name, destination + '/' + name, &child))
            return failed;
    }
    // Mode and times last: copying the children would change the times, a read-only mode would
    // stop the copy.
    if (::chmod(destination.c_str(), info.st_mode & 07777) != 0)
        return errno;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, destination.c_str(), times, 0) != 0)
        return errno;
    return 0;
}
} // namespace

namespace FileMover {

std::optional<QString> move(const QString &source, const QString &destination)
{
    const QByteArray from = native(source);
    const QByteArray to = native(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // EINVAL also means "into itself": the fallback's rename reports that on its own.
        return moveByLink(source, destination);
    }
    if (error == EXDEV)
        return moveByCopy(source, destination);
    return describe(error);
}

std::optional<QString> moveByLink(const QString &source, const QString &destination)
{
    const QByteArray from = native(source);
    const QByteArray to = native(destination);
    struct stat info{};
    if (::lstat(from.constData(), &info) != 0)
        return describe(errno);
    if (S_ISDIR(info.st_mode)) {
        if (::mkdir(to.constData(), 0700) != 0)
            return describe(errno);
        // rename() replaces only an empty folder: ours, unless someone filled it meanwhile.
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            ::rmdir(to.constData());
            return describe(error);
        }
        return std::nullopt;
    }
    if (::link(from.constData(), to.constData()) != 0) {
        const int error = errno;
        if (error == EXDEV || error == EPERM || error == ENOTSUP || error == EMLINK)
            return moveByCopy(source, destination);
        return describe(error);
    }
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        return describe(error);
    }
    return std::nullopt;
}

std::optional<QString> moveByCopy(const QString &source, const QString &destination)
{
    const std::string from = native(source).toStdString();
    const std::string to = native(destination).toStdString();
    struct stat info{};
    if (::lstat(from.c_str(), &info) != 0)
        return describe(errno);
    bool created = false;
    if (const int failed = copyTree(from, to, &created)) {
        if (created)
            removeTree(to);
        return describe(failed);
    }
    if (const int failed = removeTree(from)) {
        return QStringLiteral("copied to ") + destination + QStringLiteral(" but the original could not be removed: ")
            + describe(failed);
    }
    return std::nullopt;
}

} // namespace FileMover
