// `parlune-gesture NAME PHASE`: what a desktop's key binding runs to hand a gesture to the running
// Parlune. A program of its own, with no Qt and none of the application's libraries, so that it
// is there a few milliseconds after the key; `parlune --gesture` hands over to it.
//
// It writes the line the instance socket reads, "gesture NAME PHASE MS\n" (MS: CLOCK_MONOTONIC in
// milliseconds, taken first, since a binding's press and release race each other to the socket),
// to the socket the running instance listens on, found the way the instance finds it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char *gestures[] = {"dictation", "ai-command", "push-to-talk", "notch", "pill"};
constexpr const char *phases[] = {"press", "release", "tap"};
// sun_path less its NUL.
constexpr size_t maxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;
constexpr int connectForMs = 1000;

long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

template<size_t N>
bool oneOf(const char *word, const char *const (&names)[N])
{
    for (const char *name : names) {
        if (std::strcmp(word, name) == 0)
            return true;
    }
    return false;
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string joined(const std::string &dir, const char *name)
{
    return withoutTrailingSlashes(dir) + "/" + name;
}

bool isPrivateDir(const std::string &path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

std::string home()
{
    if (const std::string value = environment("HOME"); !value.empty())
        return value;
    const passwd *account = ::getpwuid(::geteuid());
    return account && account->pw_dir ? account->pw_dir : "/";
}

// $XDG_CACHE_HOME/Parlune/tmp (~/.cache when it is unset or relative), the app's private temp
// folder. Made here as the app makes it, since the app may not have run yet.
std::string tempDir()
{
    std::string cache = environment("XDG_CACHE_HOME");
    if (cache.empty() || cache.front() != '/')
        cache = joined(home(), ".cache");
    std::string path = withoutTrailingSlashes(cache);
    ::mkdir(path.c_str(), 0755);
    path += "/Parlune";
    ::mkdir(path.c_str(), 0755);
    path += "/tmp";
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), 0700);
    return path;
}

// The folder the instance keeps its socket in: XDG_RUNTIME_DIR while it is an absolute, private
// folder of this user, else the private temp folder.
std::string runtimeDir()
{
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime.front() == '/' && isPrivateDir(runtime))
        return runtime;
    return tempDir();
}

// <temp>/parlune-<uid>, when it is a private folder of ours.
std::string shortPrivateDir()
{
    std::string temp = environment("TMPDIR");
    if (temp.empty())
        temp = "/tmp";
    const std::string dir = joined(temp, ("parlune-" + std::to_string(::geteuid())).c_str());
    ::mkdir(dir.c_str(), 0700);
    struct stat info{};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !isPrivateDir(dir))
        return {};
    return dir;
}

std::string socketPath()
{
    const char *name = "parlune.sock";
    const std::string preferred = joined(runtimeDir(), name);
    if (preferred.size() <= maxSocketPathBytes)
        return preferred;
    for (const std::string &dir : {tempDir(), shortPrivateDir()}) {
        if (const std::string candidate = dir.empty() ? std::string() : joined(dir, name);
            !candidate.empty() && candidate.size() <= maxSocketPathBytes)
            return candidate;
    }
    return preferred;
}

bool connectedTo(int fd, const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() > maxSocketPathBytes)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

// Writes `line` to the running instance; false when none answers within the time (it may hold
// its lock and not listen yet, so the connection is tried again meanwhile).
bool send(const std::string &line)
{
    const std::string path = socketPath();
    const long long deadline = nowMs() + connectForMs;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (connectedTo(fd, path)) {
            size_t written = 0;
            while (written < line.size()) {
                const ssize_t n = ::send(fd, line.data() + written, line.size() - written, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                written += size_t(n);
            }
            ::close(fd);
            return written == line.size();
        }
        ::close(fd);
        if (nowMs() >= deadline)
            return false;
        ::usleep(20 * 1000);
    }
}

std::string alternatives(const char *const *names, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += (i ? "|" : "") + std::string(names[i]);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    const long long sentAt = nowMs();
    // `parlune --gesture NAME PHASE` hands over as it was run, and its usage line names it so.
    const char *program = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    program = program ? program + 1 : (argc > 0 ? argv[0] : "parlune-gesture");
    const bool asParlune = std::strcmp(program, "parlune") == 0;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--gesture") == 0)
        ++first;
    if (argc - first != 2 || !oneOf(argv[first], gestures) || !oneOf(argv[first + 1], phases)) {
        std::fprintf(stderr, "usage: %s <%s> <%s>\n", asParlune ? "parlune --gesture" : "parlune-gesture",
                     alternatives(gestures, std::size(gestures)).c_str(), alternatives(phases, std::size(phases)).c_str());
        return 2;
    }
    const std::string line = std::string("gesture ") + argv[first] + " " + argv[first + 1] + " " + std::to_string(sentAt) + "\n";
    if (!send(line)) {
        std::fprintf(stderr, "parlune: Parlune is not running, so the %s gesture went nowhere; start Parlune first.\n", argv[first]);
        return 1;
    }
    return 0;
}
