/*
 * Finds a helper program, starts it with one end of a socket pair and ends it again. The path from
 * locate() goes to start(), which keeps the process id and the app's end of the socket; stop()
 * gives both up and sets them back to -1. Since start() and the destructor both go through stop(),
 * one object has at most one helper at a time.
 */
#include "platform/linux/HelperProcess.h"

#include <QByteArrayList>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
// Symbolic links are resolved first, so /proc/self/exe leads to the program's real folder. Empty
// when the file does not exist.
QString besideFile(const QString &file, const QString &name)
{
    const QString real = QFileInfo(file).canonicalFilePath();
    return real.isEmpty() ? QString() : QFileInfo(real).dir().filePath(name);
}
} // namespace

// The environment's value is returned unchecked. When neither place has an executable, the path
// beside the program is returned anyway, so that start() fails with the system's reason.
QString HelperProcess::locate(const QString &name, const char *variable)
{
    const QString custom = qEnvironmentVariable(variable);
    if (!custom.isEmpty())
        return custom;
    // The app's helpers sit beside it, in the build folder as where it was installed; a test
    // program elsewhere links this library from beside them.
    const QString besideProgram = besideFile(QStringLiteral("/proc/self/exe"), name);
    if (QFileInfo(besideProgram).isExecutable())
        return besideProgram;
    Dl_info library{};
    if (::dladdr(reinterpret_cast<void *>(&HelperProcess::locate), &library) && library.dli_fname) {
        const QString besideLibrary = besideFile(QString::fromLocal8Bit(library.dli_fname), name);
        if (QFileInfo(besideLibrary).isExecutable())
            return besideLibrary;
    }
    return besideProgram;
}

HelperProcess::~HelperProcess()
{
    stop();
}

void HelperProcess::stop()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_process > 0) {
        // A helper holds nothing worth a goodbye: what it loaded just goes with it.
        ::kill(m_process, SIGKILL);
        // A signal can interrupt the wait; giving up then would leave the killed process unreaped.
        while (::waitpid(m_process, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_process = -1;
}

QString HelperProcess::start(const QString &program, const QStringList &arguments)
{
    stop();
    int ends[2];
    // Both ends close on exec, so other programs the app starts do not hold them open. The helper
    // keeps only the copy made by dup2, which does not carry that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    QByteArrayList words{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        words << argument.toLocal8Bit();
    // These pointers lead into the buffers of `words`, which must stay unchanged until the spawn
    // is done.
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], socketDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // It starts from a worker thread of the app: with no signal blocked, and its own dispositions.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t process = -1;
    const int failed = ::posix_spawn(&process, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (failed != 0) {
        ::close(ends[0]);
        return QString::fromLocal8Bit(std::strerror(failed));
    }
    m_process = process;
    m_socket = ends[0];
    return {};
}
