#pragma once

#include <QObject>
#include <QString>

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
    // Hands the URL, as written, to the running instance; false when none answers or the text
    // is not a URL.
    bool sendToRunning(const QString &url, int timeoutMs = 2000);

Q_SIGNALS:
    // A URL from a later launch, as that launch was given it (already checked to parse).
    void urlReceived(const QString &url);

private:
    QString m_path;
    QLocalServer *m_server = nullptr;
};
