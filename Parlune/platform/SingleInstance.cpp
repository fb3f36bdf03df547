#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

QString SingleInstance::socketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString dir = runtime.isEmpty() ? AppPaths::tempDir() : runtime;
    return QDir(dir).filePath(QStringLiteral("parlune.sock"));
}

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen()
{
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(500))
            return false;
    }
    // Nobody answers: whatever is left at the path is a stale socket of a crashed run.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path))
        return true; // run anyway; URLs of later launches are then lost, nothing else
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QString text = QString::fromUtf8(socket->readLine(64 * 1024).trimmed());
                    const QUrl url(text, QUrl::StrictMode);
                    if (url.isValid() && !url.scheme().isEmpty())
                        Q_EMIT urlReceived(text);
                }
            });
        }
    });
    return true;
}

bool SingleInstance::sendToRunning(const QString &url, int timeoutMs)
{
    // One line per URL: a line break inside would split it (a valid URL has none anyway).
    if (url.contains(u'\n') || url.contains(u'\r') || !QUrl(url, QUrl::StrictMode).isValid())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(url.toUtf8() + '\n');
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}
