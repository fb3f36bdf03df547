#pragma once

#include <QObject>
#include <QUrl>

class QLocalServer;

// One Parlune per user: the first launch listens on a private local socket; a later launch
// hands its parlune:// URL to it and exits.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The socket lives in $XDG_RUNTIME_DIR (private to the user), else in our private temp folder.
    static QString socketPath();

    explicit SingleInstance(QString socketPath = SingleInstance::socketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance unless another one answers on the socket.
    bool listen();
    // Hands the URL to the running instance; false when none answers.
    bool sendToRunning(const QUrl &url, int timeoutMs = 2000);

Q_SIGNALS:
    void urlReceived(const QUrl &url);

private:
    QString m_path;
    QLocalServer *m_server = nullptr;
};
