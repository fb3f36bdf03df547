/*
 * Moves items between open folders, trying the cheapest way first: an exclusive rename, then a
 * hard link or a reserved empty folder, then a full copy followed by removal of the source. move()
 * chooses by errno, and moveByLink() can itself fall through to moveByCopy(), which rests on the
 * recursive copyTree() and removeTree(). The internal helpers return 0 or an errno value, and the
 * public functions turn that into text. Each way claims the destination name exclusively, and the
 * `created` flag tells the caller whether cleanup may delete what is there.
 */
#include "tools/FileMover.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {
QString moveErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Returns an owning string, so its c_str() stays valid across the several system calls of one
// move.
std::string native(const QString &name)
{
    return QFile::encodeName(name).toStdString();
}

// Closes the descriptor when it goes out of scope.
struct Fd {
    // -1 means nothing is held. copyOpenFile() sets it back to -1 when it closes the descriptor by
    // hand.
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A folder opened as itself, never through a symlink.
int openFolder(int parent, const std::string &name)
{
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Collects the names before returning, so callers can remove entries without disturbing a listing
// in progress. Pass a freshly opened folder: the duplicate shares its read position, so a second
// listing would start where the first ended.
std::vector<std::string> childrenOf(int folder, int *error)
{
    std::vector<std::string> names;
    // closedir() closes the descriptor it was given; the duplicate keeps the caller's `folder`
    // open for the *at calls that follow.
    const int copy = ::dup(folder);
    DIR *dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) {
        *error = errno;
        // When fdopendir() fails, it hasn't taken over the duplicate, so it is closed here, after
        // errno has been saved.
        if (copy >= 0)
            ::close(copy);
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
int removeTree(int parent, const std::string &name)
{
    struct stat info{};
    // A symlink is judged and removed as the link, so its target is left alone. An item that has
    // already gone counts as removed.
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
    {
        Fd folder{openFolder(parent, name)};
        if (folder.fd < 0)
            return errno;
        int error = 0;
        for (const std::string &child : childrenOf(folder.fd, &error)) {
            // Stops at the first failure, leaving the rest of the tree in place. Each level of
            // nesting holds one descriptor open.
            if (const int failed = removeTree(folder.fd, child))
                return failed;
        }
        if (error)
            return error;
    }
    // Works only on an empty folder: a file added after the listing makes this fail instead of
    // being deleted.
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Copies an open regular file into a new file `to`; `created` tells whether `to` is ours to
// remove after an error.
int copyOpenFile(int in, int toFolder, const std::string &to, bool *created)
{
    struct stat info{};
    if (::fstat(in, &info) != 0)
        return errno;
    // What is open is judged, not the name: a pipe or device swapped in is never read.
    if (!S_ISREG(info.st_mode))
        return ENOTSUP;
    // O_EXCL: never write into something that appeared meanwhile.
    Fd out{::openat(toFolder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return errno;
    *created = true;
    char buffer[1 << 16];
    while (true) {
        // Up to 64 KiB a turn; EINTR means a signal came before any data, so the read is simply
        // repeated.
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        // write() may take less than asked: if 40,000 of 65,536 bytes go out, the next turn writes
        // the remaining 25,536.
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
    // The file was created as 0600, private while it filled. fchmod() isn't subject to the umask,
    // so the source's mode arrives unchanged.
    if (::fchmod(out.fd, info.st_mode & 07777) != 0)
        return errno;
    // Set after the last write, which would otherwise move the modification time to now.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(out.fd, times) != 0)
        return errno;
    // moveByCopy() deletes the source after this succeeds, so the data has to reach the disk
    // first.
    if (::fsync(out.fd) != 0)
        return errno;
    // Closed by hand because some file systems report a failed write only at close. Clearing
    // out.fd first keeps the destructor from closing the same number again.
    const int fd = out.fd;
    out.fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

int copyFileContents(int fromFolder, const std::string &from, int toFolder, const std::string &to, bool *created)
{
    // O_NONBLOCK: a FIFO put in the file's place since it was looked at would block the open for good.
    Fd in{::openat(fromFolder, from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW)};
    if (in.fd < 0)
        return errno;
    // A pipe or device that got through the open is refused there with ENOTSUP.
    return copyOpenFile(in.fd, toFolder, to, created);
}

// Copies one item and everything below it; the destination must not exist. Returns 0 or the
// first error. `created` tells whether the destination is ours to remove after an error.
int copyTree(int fromFolder, const std::string &from, int toFolder, const std::string &to, bool *created)
{
    struct stat info{};
    if (::fstatat(fromFolder, from.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISREG(info.st_mode))
        return copyFileContents(fromFolder, from, toFolder, to, created);
    if (S_ISLNK(info.st_mode)) {
        // st_size is normally the target's length, but some file systems report 0, so PATH_MAX
        // stands in. The extra byte is for the terminator, which readlinkat() doesn't write.
        std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlinkat(fromFolder, from.c_str(), target.data(), target.size() - 1);
        if (length < 0)
            return errno;
        target[size_t(length)] = '\0';
        // The link's text is copied unchanged, so a relative target is resolved from the new
        // folder afterwards. An existing name fails with EEXIST.
        if (::symlinkat(target.data(), toFolder, to.c_str()) != 0)
            return errno;
        *created = true;
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(toFolder, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return 0;
    }
    if (!S_ISDIR(info.st_mode))
        return ENOTSUP; // sockets, pipes and devices are not the agent's to carry
    // Opened before the destination is made, so a source that can't be opened leaves nothing
    // behind.
    Fd source{openFolder(fromFolder, from)};
    if (source.fd < 0)
        return errno;
    // Fails if the name exists. 0700 lets this process fill the folder whatever the source's mode
    // is.
    if (::mkdirat(toFolder, to.c_str(), 0700) != 0)
        return errno;
    *created = true;
    Fd destination{openFolder(toFolder, to)};
    if (destination.fd < 0)
        return errno;
    int error = 0;
    const std::vector<std::string> names = childrenOf(source.fd, &error);
    if (error)
        return error;
    for (const std::string &name : names) {
        // The children's flags are not passed on: the top folder's own flag covers them, since
        // cleanup removes the whole tree.
        bool child = false;
        if (const int failed = copyTree(source.fd, name, destination.fd, name, &child))
            return failed;
    }
    // Mode and times last: copying the children would change the times, a read-only mode would
    // stop the copy.
    if (::fchmod(destination.fd, info.st_mode & 07777) != 0)
        return errno;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(destination.fd, times) != 0)
        return errno;
    return 0;
}
} // namespace

namespace FileMover {

std::optional<QString> move(int fromFolder, const QString &from, int toFolder, const QString &to)
{
    const std::string source = native(from);
    const std::string destination = native(to);
    if (::renameat2(fromFolder, source.c_str(), toFolder, destination.c_str(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    // Saved at once, as later library calls may overwrite errno.
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // EINVAL also means "into itself": the fallback's rename reports that on its own.
        return moveByLink(fromFolder, from, toFolder, to);
    }
    if (error == EXDEV)
        return moveByCopy(fromFolder, from, toFolder, to);
    // A taken destination ends here with EEXIST; it leads to no fallback.
    return moveErrorText(error);
}

std::optional<QString> moveByLink(int fromFolder, const QString &from, int toFolder, const QString &to)
{
    const std::string source = native(from);
    const std::string destination = native(to);
    struct stat info{};
    // The link itself is examined, so a symlink to a folder takes the file branch below.
    if (::fstatat(fromFolder, source.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return moveErrorText(errno);
    if (S_ISDIR(info.st_mode)) {
        // Reserves the name: mkdir fails if anything is already there.
        if (::mkdirat(toFolder, destination.c_str(), 0700) != 0)
            return moveErrorText(errno);
        // rename() replaces only an empty folder: ours, unless someone filled it meanwhile.
        if (::renameat(fromFolder, source.c_str(), toFolder, destination.c_str()) != 0) {
            // Kept before the cleanup call can change errno. That cleanup removes the reserved
            // folder only while it is still empty.
            const int error = errno;
            ::unlinkat(toFolder, destination.c_str(), AT_REMOVEDIR);
            return moveErrorText(error);
        }
        return std::nullopt;
    }
    // With flags 0 a symlink is linked as itself. Unlike rename(), linkat() fails when the new
    // name exists.
    if (::linkat(fromFolder, source.c_str(), toFolder, destination.c_str(), 0) != 0) {
        const int error = errno;
        // Another file system, one without hard links, or a file at its link limit: in these cases
        // copying can still work.
        if (error == EXDEV || error == EPERM || error == ENOTSUP || error == EMLINK)
            return moveByCopy(fromFolder, from, toFolder, to);
        return moveErrorText(error);
    }
    // For a moment both names lead to the same file. If the old one can't be removed, the new one
    // is withdrawn and the source stays.
    if (::unlinkat(fromFolder, source.c_str(), 0) != 0) {
        const int error = errno;
        ::unlinkat(toFolder, destination.c_str(), 0);
        return moveErrorText(error);
    }
    return std::nullopt;
}

std::optional<QString> moveByCopy(int fromFolder, const QString &from, int toFolder, const QString &to)
{
    const std::string source = native(from);
    const std::string destination = native(to);
    struct stat info{};
    if (::fstatat(fromFolder, source.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return moveErrorText(errno);
    bool created = false;
    if (const int failed = copyTree(fromFolder, source, toFolder, destination, &created)) {
        // `created` stays false when the destination already existed, so someone else's item isn't
        // deleted.
        if (created)
            removeTree(toFolder, destination);
        return moveErrorText(failed);
    }
    // The copy is kept on failure, since part of the source may already be gone and the copy may
    // be the only whole one.
    if (const int failed = removeTree(fromFolder, source))
        return QStringLiteral("copied to ") + to + QStringLiteral(" but the original could not be removed: ") + moveErrorText(failed);
    return std::nullopt;
}

// Reads from the descriptor's current position and leaves closing it to the caller.
std::optional<QString> copyFile(int source, int toFolder, const QString &to)
{
    const std::string destination = native(to);
    bool created = false;
    if (const int failed = copyOpenFile(source, toFolder, destination, &created)) {
        if (created)
            ::unlinkat(toFolder, destination.c_str(), 0);
        return moveErrorText(failed);
    }
    return std::nullopt;
}

std::optional<QString> move(const QString &source, const QString &destination)
{
    // AT_FDCWD resolves a relative path from the process's current folder; an absolute path
    // ignores it.
    return move(AT_FDCWD, source, AT_FDCWD, destination);
}

std::optional<QString> moveByLink(const QString &source, const QString &destination)
{
    return moveByLink(AT_FDCWD, source, AT_FDCWD, destination);
}

std::optional<QString> moveByCopy(const QString &source, const QString &destination)
{
    return moveByCopy(AT_FDCWD, source, AT_FDCWD, destination);
}

} // namespace FileMover
