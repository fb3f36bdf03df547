/*
 * Runs the speech model in a helper process and talks to it over a socket pair. load() spawns the
 * helper and waits for its first answer, which tells how loading went; from then on call() sends
 * each request with its optional data and reads one answer with its optional text. When that
 * exchange breaks down, stop() ends the helper and resets the socket, process id and flags
 * together, so later calls fail until load() succeeds again. The expected order is load(),
 * begin(), feed(), end(), with hypothesis() possible between pieces.
 */
#include "platform/linux/PocketSphinxDecoder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
using namespace PocketSphinxProtocol;

const QString kHelperName = QStringLiteral("parlune-sphinx");
// A hypothesis is a line of words; anything longer is not one.
constexpr std::uint32_t kMaxAnswerBytes = 1 << 20;

QString acousticModel() { return QDir(PocketSphinxDecoder::modelDir()).filePath(QStringLiteral("en-us")); }
QString languageModel() { return QDir(PocketSphinxDecoder::modelDir()).filePath(QStringLiteral("en-us.lm.bin")); }
QString dictionary() { return QDir(PocketSphinxDecoder::modelDir()).filePath(QStringLiteral("cmudict-en-us.dict")); }

// Symbolic links are resolved first, so /proc/self/exe leads to the folder of the real program. A
// file that does not exist gives an empty path, which helperPath() then finds not executable.
QString besideFile(const QString &file)
{
    const QString real = QFileInfo(file).canonicalFilePath();
    return real.isEmpty() ? QString() : QFileInfo(real).dir().filePath(kHelperName);
}

// Waits until the socket is ready for `events`; false when the deadline passed or it failed.
bool waitFor(int socket, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd fd{socket, events, 0};
        // The remaining time is worked out again on each pass, so interruptions by signals do not
        // lengthen the wait. poll() takes a negative timeout as endless, hence the floor of 0.
        const int ready = ::poll(&fd, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up or socket error counts as ready too; the send or recv that follows reports it.
        return ready > 0;
    }
}

// The one deadline covers all the bytes, however many partial sends they take.
bool sendAll(int socket, const void *data, size_t size, const QDeadlineTimer &deadline)
{
    const auto *at = static_cast<const char *>(data);
    while (size > 0) {
        if (!waitFor(socket, POLLOUT, deadline))
            return false;
        // No SIGPIPE where the helper has gone: the send fails instead.
        const ssize_t sent = ::send(socket, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full buffer despite the poll is no failure: the next pass waits again.
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        at += sent;
        size -= size_t(sent);
    }
    return true;
}

bool receiveAll(int socket, void *into, size_t size, const QDeadlineTimer &deadline)
{
    auto *at = static_cast<char *>(into);
    while (size > 0) {
        if (!waitFor(socket, POLLIN, deadline))
            return false;
        const ssize_t got = ::recv(socket, at, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0 means the other end has closed, so the missing bytes will never come.
        if (got <= 0)
            return false;
        at += got;
        size -= size_t(got);
    }
    return true;
}
} // namespace

QString PocketSphinxDecoder::modelDir()
{
    const QString custom = qEnvironmentVariable("PARLUNE_POCKETSPHINX_MODEL");
    return custom.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model/en-us") : custom;
}

bool PocketSphinxDecoder::modelFilesPresent()
{
    // The acoustic model is a folder, so its mdef file stands for it in this check.
    return QFileInfo(QDir(acousticModel()).filePath(QStringLiteral("mdef"))).isFile()
        && QFileInfo(languageModel()).isFile() && QFileInfo(dictionary()).isFile();
}

QString PocketSphinxDecoder::helperPath()
{
    const QString custom = qEnvironmentVariable("PARLUNE_POCKETSPHINX_HELPER");
    if (!custom.isEmpty())
        return custom;
    // The app's helpers sit beside it, in the build folder as where it was installed; a test
    // program elsewhere links this library from beside them.
    const QString besideProgram = besideFile(QStringLiteral("/proc/self/exe"));
    if (QFileInfo(besideProgram).isExecutable())
        return besideProgram;
    Dl_info library{};
    if (::dladdr(reinterpret_cast<void *>(&PocketSphinxDecoder::helperPath), &library) && library.dli_fname) {
        const QString besideLibrary = besideFile(QString::fromLocal8Bit(library.dli_fname));
        if (QFileInfo(besideLibrary).isExecutable())
            return besideLibrary;
    }
    // Neither place has an executable helper: this path is returned all the same, so that load()
    // can name it in its message.
    return besideProgram;
}

PocketSphinxDecoder::PocketSphinxDecoder() = default;

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    stop();
}

void PocketSphinxDecoder::unload()
{
    stop();
}

// May be called in any state, also twice in a row: -1 marks what is already gone.
void PocketSphinxDecoder::stop()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_process > 0) {
        // It holds nothing worth a goodbye: the model just goes with it.
        ::kill(m_process, SIGKILL);
        // Reaps the killed process, which would otherwise stay behind as a zombie; a signal
        // arriving meanwhile only restarts the wait.
        while (::waitpid(m_process, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_process = -1;
    m_inSpeech = false;
    m_loaded = false;
}

bool PocketSphinxDecoder::helperAlive()
{
    // Asked, not looked up: a helper killed a moment ago may still look alive from here.
    return call(Op::Ping);
}

QString PocketSphinxDecoder::load()
{
    // A helper that went while idle (killed, out of memory) is replaced.
    if (m_socket >= 0 && helperAlive())
        return {};
    // A ping that got no answer has stopped the helper already, but one answered with another
    // status than Ok leaves it running.
    stop();
    if (!modelFilesPresent())
        return QStringLiteral("no PocketSphinx model in ") + modelDir();
    const QString helper = helperPath();
    if (!QFileInfo(helper).isExecutable())
        return QStringLiteral("PocketSphinx's helper %1 is missing").arg(helper);

    int ends[2];
    // Close-on-exec keeps both ends out of other programs the app starts, and this side's end out
    // of the helper. The copy made by adddup2 below does not inherit the flag, so the helper keeps
    // that one.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return QStringLiteral("PocketSphinx's helper could not be started: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // argv only points into these arrays, so they must live until posix_spawn has returned.
    const QByteArray program = helper.toLocal8Bit();
    const QByteArray hmm = acousticModel().toLocal8Bit();
    const QByteArray lm = languageModel().toLocal8Bit();
    const QByteArray dict = dictionary().toLocal8Bit();
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(hmm.constData()),
                    const_cast<char *>(lm.constData()), const_cast<char *>(dict.constData()), nullptr};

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
    // posix_spawn returns the error number instead of setting errno, so the message below is made
    // from `failed`.
    const int failed = ::posix_spawn(&process, program.constData(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return QStringLiteral("PocketSphinx's helper %1 could not be started: %2").arg(helper, QString::fromLocal8Bit(std::strerror(failed)));
    }
    m_process = process;
    m_socket = ends[0];

    // The helper speaks first, before any request. This side's copy of its end is closed by now,
    // so a helper that exits while loading ends the stream and the wait with it, well before the
    // timeout.
    Answer answer{};
    if (!receive(answer, nullptr)) {
        stop();
        return QStringLiteral("PocketSphinx's helper stopped while loading the model in ") + modelDir();
    }
    switch (answer.status) {
    case Status::Ok:
        m_loaded = true;
        return {};
    case Status::BadConfiguration:
        stop();
        return QStringLiteral("PocketSphinx rejected its configuration");
    default:
        stop();
        return QStringLiteral("PocketSphinx could not load the model in ") + modelDir();
    }
}

// Reads the fixed-size answer, then the `answer.size` bytes of text after it. The text is read
// even when `text` is null, or it would be taken for the start of the next answer. After a false
// the position in the stream is unknown, so both callers stop the helper.
bool PocketSphinxDecoder::receive(Answer &answer, QString *text)
{
    const QDeadlineTimer deadline(answerTimeoutMs);
    if (!receiveAll(m_socket, &answer, sizeof answer, deadline) || answer.size > kMaxAnswerBytes)
        return false;
    QByteArray bytes(qsizetype(answer.size), Qt::Uninitialized);
    if (!receiveAll(m_socket, bytes.data(), size_t(bytes.size()), deadline))
        return false;
    if (text)
        *text = QString::fromUtf8(bytes);
    return true;
}

bool PocketSphinxDecoder::call(Op op, const void *data, size_t size, QString *text)
{
    // Refused before anything is sent, so an oversized request leaves a running helper as it was.
    if (m_socket < 0 || size > maxRequestBytes)
        return false;
    Request request{};
    request.op = op;
    request.size = std::uint32_t(size);
    // Covers the sending only; receive() starts a deadline of its own, so a call can take up to 60
    // s + 60 s.
    const QDeadlineTimer deadline(answerTimeoutMs);
    Answer answer{};
    if (!sendAll(m_socket, &request, sizeof request, deadline) || (size > 0 && !sendAll(m_socket, data, size, deadline))
        || !receive(answer, text)) {
        // Gone, or hung: either way this decoder is over; the next load() starts another.
        stop();
        return false;
    }
    // Taken from each complete answer, whatever its status. False from here means the helper
    // declined the request but keeps running.
    m_inSpeech = answer.inSpeech != 0;
    return answer.status == Status::Ok;
}

bool PocketSphinxDecoder::begin()
{
    return call(Op::Begin);
}

bool PocketSphinxDecoder::feed(const qint16 *samples, qsizetype count, bool wholeUtterance)
{
    // The size goes out in bytes: 1600 samples make 3200.
    return call(wholeUtterance ? Op::FeedWhole : Op::Feed, samples, size_t(count) * sizeof(qint16));
}

void PocketSphinxDecoder::end()
{
    // The result is dropped; a helper lost here shows in isLoaded().
    call(Op::End);
}

QString PocketSphinxDecoder::hypothesis()
{
    QString text;
    // Empty when nothing was recognised and also when the call failed; isLoaded() tells a lost
    // helper from silence.
    return call(Op::Hypothesis, nullptr, 0, &text) ? text.simplified() : QString();
}

bool PocketSphinxDecoder::inSpeech()
{
    // Asks the helper nothing: this is the state from its last answer, and false once it was
    // stopped.
    return m_inSpeech;
}
