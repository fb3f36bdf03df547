// Runs a test program and, once it has ended, ends every process it left behind: a session bus or
// keyring that forked away from it, a desktop session's programs, whatever a crash or a failed
// assertion left running. As the subreaper of the test it adopts each of the test's orphans, so
// they all stay below it: when CTest's timeout kills this process's tree, they go with it.
//   test_reaper PROGRAM [ARGUMENT...]
// Ends as the test ended: with its exit code, or by the signal that ended it.
#include "platform/ProcessTree.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
volatile sig_atomic_t g_test = 0;

void forward(int signal)
{
    if (g_test > 0)
        ::kill(g_test, signal);
}

void reapEnded()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Sends `signal` to all that is left and waits up to `patience` for it to be gone; true when it is.
bool endAll(int signal, std::chrono::milliseconds patience)
{
    for (const ProcessTree::Member &member : ProcessTree::descendants(::getpid()))
        ::kill(member.pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        reapEnded();
        if (ProcessTree::descendants(::getpid()).isEmpty())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    ProcessTree::adoptOrphans();
    const pid_t test = ::fork();
    if (test < 0) {
        std::perror("test_reaper: fork");
        return 2;
    }
    if (test == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }
    g_test = test;
    struct sigaction passOn {};
    passOn.sa_handler = forward;
    passOn.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signal, &passOn, nullptr);

    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == test)
            break;
        if (ended < 0 && errno != EINTR) {
            std::perror("test_reaper: waitpid");
            return 2;
        }
    }
    g_test = 0;

    // First as a session ends (a bus removes its socket, a compositor its lock), then for good.
    if (!endAll(SIGTERM, std::chrono::seconds(3)))
        endAll(SIGKILL, std::chrono::seconds(10));

    if (WIFSIGNALED(status)) {
        // The test's core, if any, is the one to read, not this program's.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
