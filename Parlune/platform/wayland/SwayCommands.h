#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

class QLocalSocket;

// sway's command socket (SWAYSOCK), which speaks i3's protocol: commands go out in order and the
// compositor answers each in turn. A command sent without waiting has its answer skipped when a
// later one is awaited.
class SwayCommands
{
public:
    explicit SwayCommands(QString socketPath);
    ~SwayCommands();
    SwayCommands(const SwayCommands &) = delete;
    SwayCommands &operator=(const SwayCommands &) = delete;

    // Sends `command` without waiting for the answer.
    void send(const QByteArray &command);
    // Runs `command` and waits at most `timeoutMs` for the compositor's answer; whether it answered
    // that every part of it succeeded.
    bool run(const QByteArray &command, int timeoutMs = 1000);

private:
    bool connected();
    // One whole answer, if it has arrived; nothing is taken otherwise.
    bool takeAnswer(QByteArray *payload);
    bool readAnswer(QByteArray *payload, QDeadlineTimer deadline);

    QString m_socketPath;
    QLocalSocket *m_socket;
    int m_unanswered = 0;
};
