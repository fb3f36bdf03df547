#pragma once

#include "platform/KeyGesture.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <vector>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

// One Parlune per user: the first launch takes a lock and listens on a private local socket; a
// later launch hands its parlune:// URL to it, or asks it to show itself, and exits.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The longest path a local socket can have (the size of sockaddr_un's sun_path, less its NUL).
    static constexpr int maxSocketPathBytes = 107;
    // The longest line a later launch may send; a longer one ends its connection.
    static constexpr qint64 maxLineBytes = 64 * 1024;
    // A connection that sends nothing for this long is closed: a launch sends its line at once.
    static constexpr int idleTimeoutMs = 5000;
    // Connections one process may hold open at once: its next ones are closed as they arrive.
    // With all processes together holding the most, the busiest one gives up its oldest. So a
    // flood never takes the descriptors the listener needs, nor the place of a launch.
    static constexpr int maxConnectionsPerPeer = 8;
    static constexpr int maxConnections = 64;

    // The socket lives in AppPaths::runtimeDir(). When that path is too long for a local socket it
    // says so and takes the private temp folder, else a private folder in the system's temporary
    // directory. `name` tells apart processes that run side by side, each single on its own.
    static QString socketPath(const QString &name = QStringLiteral("parlune.sock"));

    // Whether an instance answers on the socket at `socketPath` (another process's, usually).
    static bool isAnswering(const QString &socketPath, int timeoutMs = 200);

    explicit SingleInstance(QString socketPath = SingleInstance::socketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance unless another one holds the lock (or, from a build without
    // it, answers on the socket). The lock is kept until this object goes. A lock that cannot be
    // opened or taken is an error (false, with error() saying why): without it, two launches at
    // the same instant could both find the socket unanswered.
    bool listen();
    QString error() const { return m_error; }
    // Hands the URL, as written, to the running instance; false when none answers within the
    // time or the text is not a URL.
    bool sendToRunning(const QString &url, int timeoutMs = 2000);
    // Hands a key gesture of the desktop's bindings to the running instance; false when none
    // answers within the time.
    bool sendGesture(const GestureMessage &message, int timeoutMs = 2000);
    // Asks the running instance to show itself (a launch without a link, or `parlune --show`);
    // false when none answers within the time.
    bool sendShow(int timeoutMs = 2000);
    // The line that asks for it.
    static constexpr const char *showLine = "show";

    QString path() const { return m_path; }

Q_SIGNALS:
    // A URL from a later launch, as that launch was given it (already checked to parse).
    void urlReceived(const QString &url);
    // A key gesture from `parlune --gesture`. Only the user's own processes reach the socket.
    void gestureReceived(const GestureMessage &message);
    // A later launch asked the running instance to show itself.
    void showRequested();

private:
    void startServer();
    bool bindListener();
    void acceptPending();
    void adopt(int fd);
    int connectionsOf(qint64 pid) const;
    // Closes a connection and forgets it; a connection forgotten already is left alone.
    void drop(QLocalSocket *socket);
    void readLines(QLocalSocket *socket);
    bool sendLine(const QByteArray &line, int timeoutMs);

    QString m_path;
    QString m_error;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    // Resumes accepting after the process ran out of descriptors; the listener itself stays.
    QTimer *m_acceptRetry = nullptr;
    struct Connection {
        QLocalSocket *socket;
        qint64 pid; // of the process at the other end
    };
    std::vector<Connection> m_connections; // oldest first
    QSet<qint64> m_crowdedPeers; // told of once each until one of theirs ends
    bool m_fullTold = false; // told of once until half of the connections are gone
};
