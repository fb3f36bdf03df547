/*
 * Saves a file by writing the bytes to a hidden sibling and renaming it over the target, or
 * extends a file in place and cuts it back when the write fails. Both writers keep the first errno
 * in `problem`, skip later write steps once it is set, and end in fail() or succeed(), which pass
 * the outcome to SaveFailures. The pid in the sibling's name lets a sweep recognise leftovers
 * whose process is gone.
 */
#include "platform/AtomicFile.h"

#include "platform/SaveFailures.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {
// Writes every byte, or returns the errno that stopped it (a short write with no errno is a
// full disk in practice).
int writeAll(int fd, const char *data, qsizetype size)
{
    // A write may take only part of the data, so pointer and size move on together: if 6 of 10
    // bytes are accepted, the next turn offers the last 4. After EINTR the same bytes are offered
    // again.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        data += written;
        size -= written;
    }
    return 0;
}

bool fail(const QString &path, int errorNumber, QString *error)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errorNumber));
    SaveFailures::shared().failed(path, errorNumber);
    return false;
}

bool succeed()
{
    SaveFailures::shared().succeeded();
    return true;
}
} // namespace

QString temporaryTemplate(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".parlune-")
        + QString::number(::getpid()) + QStringLiteral("-XXXXXX");
}

bool processRuns(qint64 pid)
{
    // kill() takes zero and negative ids for process groups, so they must not reach it.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only checks the target; EPERM still proves that the process
    // exists.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

int removeStaleTemporaries(const QStringList &folders)
{
    // Must stay in step with temporaryTemplate(), or leftovers are no longer found.
    static const QRegularExpression name(QStringLiteral("^\\..+\\.parlune-(\\d+)-[A-Za-z0-9]{6}$"));
    int removed = 0;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        // Links are not followed: only what lies in our own folders is looked at.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QRegularExpressionMatch match = name.match(it.fileName());
            if (!match.hasMatch())
                continue;
            const qint64 pid = match.captured(1).toLongLong();
            if (pid == ::getpid() || processRuns(pid))
                continue;
            if (::unlink(QFile::encodeName(path).constData()) == 0)
                ++removed;
        }
    }
    return removed;
}

bool replace(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    // mkostemp writes the chosen name into this buffer, which then holds the real path for rename
    // and unlink.
    QByteArray temporary = QFile::encodeName(temporaryTemplate(path));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(path, errno, error);
    int problem = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    if (!problem)
        problem = writeAll(fd, bytes.constData(), bytes.size());
    // The data must be on the disk before the name points at it, or a crash could leave the
    // new name over nothing.
    if (!problem && ::fsync(fd) != 0)
        problem = errno;
    struct stat written {};
    if (!problem && ::fstat(fd, &written) != 0)
        problem = errno;
    if (!problem && written.st_size != bytes.size())
        problem = ENOSPC;
    // Closed before the rename so that an error reported only by close() still keeps the original
    // in place.
    if (::close(fd) != 0 && !problem)
        problem = errno;
    if (!problem && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        problem = errno;
    if (problem) {
        ::unlink(temporary.constData());
        return fail(path, problem, error);
    }
    return succeed();
}

bool append(const QString &path, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return fail(path, errno, error);
    struct stat before {};
    int problem = ::fstat(fd, &before) == 0 ? 0 : errno;
    if (!problem)
        problem = writeAll(fd, bytes.constData(), bytes.size());
    if (!problem && ::fdatasync(fd) != 0)
        problem = errno;
    // A line cut short would make the rest of the log unreadable to a line reader.
    if (problem && before.st_size >= 0)
        (void)::ftruncate(fd, before.st_size);
    ::close(fd);
    if (problem)
        return fail(path, problem, error);
    return succeed();
}

} // namespace AtomicFile
