#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Run anyway: URLs of later launches are then lost, nothing else.
        Log::warning(lcSingleInstance(), QStringLiteral("Brenvoll SingleInstance: cannot listen on %1: %2")
                                             .arg(m_path, m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            // A line and its line break fit; a sender that goes past that is dropped, so nothing
            // buffers without bound and no piece of an overlong line passes as a URL.
            socket->setReadBufferSize(maxLineBytes + 1);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine(maxLineBytes + 2);
                    if (!line.endsWith('\n') || line.size() > maxLineBytes + 1) {
                        socket->abort();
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
                    socket->abort();
            });
        }
    });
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
