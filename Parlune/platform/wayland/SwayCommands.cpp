/*
 * Sends commands over one local socket and matches the answers to them by order alone: m_waiting
 * holds one entry per command, and each answer belongs to the front one. send and ask go through
 * write, which keeps bytes in m_pending until the connection is up, while run queues its own entry
 * and reads until that is answered. Losing the connection empties both queues, because a new
 * connection starts counting afresh.
 */
#include "platform/wayland/SwayCommands.h"

#include "platform/wayland/SwayIpc.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <cstring>
#include <optional>

using SwayIpc::headerSize;
using SwayIpc::magic;
using SwayIpc::magicSize;

SwayCommands::SwayCommands(QString socketPath)
    : m_socketPath(std::move(socketPath))
    , m_socket(new QLocalSocket)
{
    QObject::connect(m_socket, &QLocalSocket::connected, m_socket, [this] { flushPending(); });
    // While run waits, it takes the answers itself. Taken here, run's own answer would be gone
    // from the socket and run would go on waiting for it until its deadline.
    QObject::connect(m_socket, &QLocalSocket::readyRead, m_socket, [this] {
        if (!m_waitingInRun)
            deliverAnswers();
    });
    QObject::connect(m_socket, &QLocalSocket::disconnected, m_socket, [this] { dropConnection(); });
    QObject::connect(m_socket, &QLocalSocket::errorOccurred, m_socket, [this] {
        if (m_socket->state() != QLocalSocket::ConnectedState)
            dropConnection();
    });
}

SwayCommands::~SwayCommands()
{
    // Deleting the socket may close it and emit disconnected; cutting the connections first keeps
    // dropConnection from running in a half-destroyed object. Those still waiting are not called.
    QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
    delete m_socket;
}

bool SwayCommands::connecting()
{
    if (m_socket->state() != QLocalSocket::UnconnectedState)
        return true;
    // Nothing may be left over, or the first answer on the new connection would go to an older
    // command.
    m_pending.clear();
    m_waiting.clear();
    m_socket->connectToServer(m_socketPath);
    return m_socket->state() != QLocalSocket::UnconnectedState;
}

void SwayCommands::write(const QByteArray &command, Answered answered)
{
    if (!connecting()) {
        if (answered)
            answered(false);
        return;
    }
    // An empty function is queued as well: without it the next answer would go to the wrong asker.
    m_waiting.push_back(std::move(answered));
    m_pending += SwayIpc::message(SwayIpc::runCommand, command);
    flushPending();
}

void SwayCommands::flushPending()
{
    if (m_socket->state() != QLocalSocket::ConnectedState || m_pending.isEmpty())
        return;
    m_socket->write(m_pending);
    m_socket->flush();
    m_pending.clear();
}

void SwayCommands::send(const QByteArray &command)
{
    write(command, {});
}

void SwayCommands::ask(const QByteArray &command, std::function<void(bool)> answered)
{
    write(command, std::move(answered));
}

void SwayCommands::deliverAnswers()
{
    QByteArray payload;
    while (!m_waiting.empty() && takeAnswer(&payload)) {
        // Taken off before it is called, as the function may send another command and so change
        // the queue.
        Answered answered = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (answered)
            answered(SwayIpc::allSucceeded(payload));
    }
}

void SwayCommands::dropConnection()
{
    // abort can emit disconnected, which leads back here.
    if (m_dropping)
        return;
    m_dropping = true;
    // Swapped out before the calls below, so a function that asks again joins the new queue and is
    // not told no along with the old ones.
    std::deque<Answered> waiting;
    waiting.swap(m_waiting);
    m_pending.clear();
    if (m_socket->state() != QLocalSocket::UnconnectedState)
        m_socket->abort();
    m_dropping = false;
    for (Answered &answered : waiting) {
        if (answered)
            answered(false);
    }
}

bool SwayCommands::run(const QByteArray &command, int timeoutMs)
{
    if (!connecting())
        return false;
    // Connecting has its own limit of 500 ms; the deadline for the answer starts only after it.
    if (m_socket->state() != QLocalSocket::ConnectedState && !m_socket->waitForConnected(500)) {
        dropConnection();
        return false;
    }
    flushPending();
    std::optional<bool> result;
    // Refers to a local variable, so it must not outlive this call: it is either answered in the
    // loop or called by dropConnection before the return.
    m_waiting.push_back([&result](bool ok) { result = ok; });
    m_socket->write(SwayIpc::message(SwayIpc::runCommand, command));
    m_socket->flush();
    const QDeadlineTimer deadline(timeoutMs);
    // The answers of the commands sent before this one come first, each to whoever asked for it.
    m_waitingInRun = true;
    QByteArray payload;
    // With two asks still open, the first two answers go to them and the third sets result.
    while (!result && readAnswer(&payload, deadline)) {
        Answered answered = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (answered)
            answered(SwayIpc::allSucceeded(payload));
    }
    m_waitingInRun = false;
    if (!result) {
        // Out of step with the compositor's answers: the next command starts on a new connection.
        dropConnection();
        return false;
    }
    return *result;
}

bool SwayCommands::takeAnswer(QByteArray *payload)
{
    if (m_socket->bytesAvailable() < headerSize)
        return false;
    // Peeking leaves the header in place until the payload is whole. The header takes 14 bytes, so
    // a payload of 20 is taken once 34 have come.
    const QByteArray header = m_socket->peek(headerSize);
    quint32 length = 0;
    std::memcpy(&length, header.constData() + magicSize, sizeof length);
    if (!header.startsWith(magic) || m_socket->bytesAvailable() < headerSize + qint64(length))
        return false;
    m_socket->skip(headerSize);
    *payload = m_socket->read(length);
    return true;
}

bool SwayCommands::readAnswer(QByteArray *payload, QDeadlineTimer deadline)
{
    while (!takeAnswer(payload)) {
        // One wait may bring only part of an answer, hence the loop. The time can run out after
        // the check, so at least 1 ms is asked for.
        if (deadline.hasExpired() || m_socket->state() != QLocalSocket::ConnectedState
            || !m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return true;
}
