#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <deque>
#include <functional>

class QLocalSocket;

// sway's command socket (SWAYSOCK), which speaks i3's protocol: commands go out in order and the
// compositor answers each in turn. An answer is handed to whoever asked for it (`ask`) as it
// arrives while the event loop runs; `run` waits for its own; `send` wants none.
class SwayCommands
{
public:
    explicit SwayCommands(QString socketPath);
    ~SwayCommands();
    SwayCommands(const SwayCommands &) = delete;
    SwayCommands &operator=(const SwayCommands &) = delete;

    // Sends `command` without wanting the answer. Never waits.
    void send(const QByteArray &command);
    // Sends `command` and calls `answered` with whether every part of it succeeded once the
    // compositor answers (false at once without a compositor, or when the connection is lost
    // first). Never waits.
    void ask(const QByteArray &command, std::function<void(bool)> answered);
    // Runs `command` and waits at most `timeoutMs` for the compositor's answer; whether it answered
    // that every part of it succeeded.
    bool run(const QByteArray &command, int timeoutMs = 1000);

private:
    using Answered = std::function<void(bool)>;
    // Starts connecting when no connection is up or under way; false when none can be.
    bool connecting();
    void write(const QByteArray &command, Answered answered);
    void flushPending();
    // Hands the answers that have arrived to those who asked.
    void deliverAnswers();
    // The connection is gone: those still waiting hear no, and the next command starts afresh.
    void dropConnection();
    // One whole answer, if it has arrived; nothing is taken otherwise.
    bool takeAnswer(QByteArray *payload);
    bool readAnswer(QByteArray *payload, QDeadlineTimer deadline);

    QString m_socketPath;
    QLocalSocket *m_socket;
    QByteArray m_pending; // written once the connection is up
    std::deque<Answered> m_waiting; // per command sent, in order; empty for those nobody waits for
    bool m_waitingInRun = false;
    bool m_dropping = false;
};
