#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

PARLUNE_LOGGING_CATEGORY(lcSingleInstance, "SingleInstance")

namespace {

bool fits(const QString &path)
{
    return QFile::encodeName(path).size() <= SingleInstance::maxSocketPathBytes;
}

// <temp>/parlune-<uid>, made 0700; empty when it exists but is not a private folder of ours
// (anyone can create names in the shared temporary directory).
QString shortPrivateDir()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/parlune-") + QString::number(::geteuid());
    const QByteArray name = QFile::encodeName(dir);
    ::mkdir(name.constData(), 0700);
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || !AppPaths::privateDirProblem(dir).isEmpty())
        return {};
    return dir;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

QString SingleInstance::socketPath(const QString &name)
{
    const QString preferred = QDir(AppPaths::runtimeDir()).filePath(name);
    if (fits(preferred))
        return preferred;
    const QString tooLong = QStringLiteral("Brenvoll SingleInstance: the socket path %1 is %2 bytes, more than the %3 a local "
                                           "socket can take")
                                .arg(preferred)
                                .arg(QFile::encodeName(preferred).size())
                                .arg(maxSocketPathBytes);
    for (const QString &dir : {AppPaths::tempDir(), shortPrivateDir()}) {
        const QString candidate = dir.isEmpty() ? QString() : QDir(dir).filePath(name);
        if (!candidate.isEmpty() && fits(candidate)) {
            Log::warning(lcSingleInstance(), tooLong + QStringLiteral("; using %1 instead").arg(candidate));
            return candidate;
        }
    }
    // The lock beside it still keeps a second instance from starting; only the hand-over of
    // URLs from later launches is lost.
    Log::warning(lcSingleInstance(), tooLong + QStringLiteral(", and no shorter private folder was found; later launches "
                                                              "cannot hand their links to this one"));
    return preferred;
}

bool SingleInstance::isAnswering(const QString &socketPath, int timeoutMs)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    return probe.waitForConnected(timeoutMs);
}

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_listenFd >= 0) {
        delete m_notifier;
        ::unlink(QFile::encodeName(m_path).constData());
        ::close(m_listenFd);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool SingleInstance::listen()
{
    // The lock decides who runs, from before the probe until this process ends: two launches in
    // the same instant cannot both find the socket unanswered. The kernel drops it with the
    // process, so a crash leaves no stale lock.
    const QString lockPath = m_path + QStringLiteral(".lock");
    m_lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        m_error = QStringLiteral("cannot open the lock file %1: %2").arg(lockPath, errnoText());
        Log::warning(lcSingleInstance(), QStringLiteral("Brenvoll SingleInstance: ") + m_error);
        return false;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (!held) {
            m_error = QStringLiteral("cannot lock %1: %2").arg(lockPath, errnoText());
            Log::warning(lcSingleInstance(), QStringLiteral("Brenvoll SingleInstance: ") + m_error);
        }
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }

    if (isAnswering(m_path, 500)) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    // Nobody answers: whatever is left at the path is a stale socket of a crashed run.
    QLocalServer::removeServer(m_path);
    startServer();
    return true;
}

void SingleInstance::startServer()
{
    if (!bindListener()) {
        // Run anyway: URLs of later launches are then lost, nothing else.
        Log::warning(lcSingleInstance(), QStringLiteral("Brenvoll SingleInstance: cannot listen on %1: %2").arg(m_path, errnoText()));
        return;
    }
    m_notifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
    m_acceptRetry = new QTimer(this);
    m_acceptRetry->setSingleShot(true);
    m_acceptRetry->setInterval(250);
    connect(m_acceptRetry, &QTimer::timeout, this, [this] {
        m_notifier->setEnabled(true);
        acceptPending();
    });
}

bool SingleInstance::bindListener()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Bound under a name of its own and made private before it appears at the path, so no other
    // user ever finds it open.
    const QByteArray finalName = QFile::encodeName(m_path);
    // Beside it, and no longer than the socket's own name ("parlune.sock"), so it fits wherever
    // that does.
    const QByteArray name = QFile::encodeName(QFileInfo(m_path).dir().filePath(QStringLiteral(".l%1").arg(::getpid())));
    if (finalName.size() > maxSocketPathBytes || name.size() >= qsizetype(sizeof(address.sun_path))) {
        ::close(fd);
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ::unlink(name.constData());
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0
        && ::chmod(name.constData(), 0600) == 0 && ::listen(fd, SOMAXCONN) == 0
        && ::rename(name.constData(), finalName.constData()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlink(name.constData());
        ::close(fd);
        errno = saved;
        return false;
    }
    m_listenFd = fd;
    return true;
}

void SingleInstance::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            adopt(fd);
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            continue; // that one connection is gone
        case EAGAIN:
            return;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            // Out of descriptors or memory: the waiting connections stay queued until some are
            // freed; the socket never stops listening.
            Log::warning(lcSingleInstance(), QStringLiteral("Brenvoll SingleInstance: cannot accept a connection now (%1); "
                                                            "trying again shortly")
                                                 .arg(errnoText()));
            m_notifier->setEnabled(false);
            m_acceptRetry->start();
            return;
        default:
            Log::warning(lcSingleInstance(), QStringLiteral("Brenvoll SingleInstance: accept failed: %1").arg(errnoText()));
            return;
        }
    }
}

int SingleInstance::connectionsOf(qint64 pid) const
{
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(), [pid](const Connection &c) { return c.pid == pid; }));
}

void SingleInstance::adopt(int fd)
{
    ucred peer = {};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    const qint64 pid = peer.pid;
    if (const int ofPeer = connectionsOf(pid); ofPeer >= maxConnectionsPerPeer) {
        // Said once per crowd, not for each connection closed.
        if (!m_crowdedPeers.contains(pid)) {
            m_crowdedPeers.insert(pid);
            Log::warning(lcSingleInstance(), QStringLiteral("Brenvoll SingleInstance: process %1 holds %2 connections; "
                                                            "closing its new ones until some end")
                                                 .arg(pid)
                                                 .arg(ofPeer));
        }
        ::close(fd);
        return;
    }
    if (m_connections.size() >= size_t(maxConnections)) {
        // Full: the process holding the most gives up its oldest, so a launch that holds none
        // always gets in.
        qint64 busiest = pid;
        int most = 0;
        for (const Connection &connection : m_connections) {
            if (const int count = connectionsOf(connection.pid); count > most) {
                most = count;
                busiest = connection.pid;
            }
        }
        const auto oldest = std::find_if(m_connections.cbegin(), m_connections.cend(),
                                         [busiest](const Connection &c) { return c.pid == busiest; });
        // Said once per flood, not for each connection closed.
        if (!m_fullTold) {
            m_fullTold = true;
            Log::warning(lcSingleInstance(), QStringLiteral("Brenvoll SingleInstance: %1 connections open; closing the oldest of "
                                                            "the process holding the most (%2, with %3) for each new one")
                                                 .arg(m_connections.size())
                                                 .arg(busiest)
                                                 .arg(most));
        }
        drop(oldest->socket);
    }
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return;
    }
    m_connections.push_back({socket, pid});
    // A line and its line break fit; a sender that goes past that is dropped, so nothing
    // buffers without bound and no piece of an overlong line passes as a URL.
    socket->setReadBufferSize(maxLineBytes + 1);
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(idleTimeoutMs);
    connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
    idle->start();
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
        idle->start();
        readLines(socket);
    });
    if (socket->bytesAvailable() > 0)
        readLines(socket);
}

void SingleInstance::drop(QLocalSocket *socket)
{
    const auto found = std::find_if(m_connections.begin(), m_connections.end(), [socket](const Connection &c) { return c.socket == socket; });
    if (found == m_connections.end())
        return; // dropped already, its deletion pending
    m_crowdedPeers.remove(found->pid);
    m_connections.erase(found);
    if (m_connections.size() <= size_t(maxConnections / 2))
        m_fullTold = false;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::readLines(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(maxLineBytes + 2);
        if (!line.endsWith('\n') || line.size() > maxLineBytes + 1) {
            drop(socket);
            return;
        }
        const QString text = QString::fromUtf8(line.trimmed());
        if (text == QLatin1String(showLine)) {
            Q_EMIT showRequested();
            continue;
        }
        if (const std::optional<GestureMessage> gesture = GestureMessage::fromLine(text)) {
            Q_EMIT gestureReceived(*gesture);
            continue;
        }
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            Q_EMIT urlReceived(text);
    }
    if (socket->bytesAvailable() > maxLineBytes)
        drop(socket);
}

bool SingleInstance::sendToRunning(const QString &url, int timeoutMs)
{
    // One line per URL: a line break inside would split it (a valid URL has none anyway).
    if (url.contains(u'\n') || url.contains(u'\r') || !QUrl(url, QUrl::StrictMode).isValid())
        return false;
    const QByteArray line = url.toUtf8() + '\n';
    if (line.size() > maxLineBytes + 1)
        return false;
    return sendLine(line, timeoutMs);
}

bool SingleInstance::sendGesture(const GestureMessage &message, int timeoutMs)
{
    return sendLine(message.toLine().toUtf8() + '\n', timeoutMs);
}

bool SingleInstance::sendShow(int timeoutMs)
{
    return sendLine(QByteArray(showLine) + '\n', timeoutMs);
}

bool SingleInstance::sendLine(const QByteArray &line, int timeoutMs)
{
    // The running instance may hold the lock but not be listening yet.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_path);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    socket.write(line);
    const bool written = socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0)));
    socket.disconnectFromServer();
    return written;
}
