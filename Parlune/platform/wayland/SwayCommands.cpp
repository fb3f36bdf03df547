#include "platform/wayland/SwayCommands.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <nlohmann/json.hpp>

#include <cstring>

namespace {
constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = sizeof magic - 1;
constexpr qsizetype headerSize = magicSize + 2 * sizeof(quint32);

// Magic, payload length, message type, in host order as the protocol says.
QByteArray message(const QByteArray &payload)
{
    constexpr quint32 runCommand = 0;
    QByteArray bytes(magic, magicSize);
    const quint32 header[2] = {quint32(payload.size()), runCommand};
    bytes.append(reinterpret_cast<const char *>(header), sizeof header);
    return bytes + payload;
}
} // namespace

SwayCommands::SwayCommands(QString socketPath)
    : m_socketPath(std::move(socketPath))
    , m_socket(new QLocalSocket)
{
}

SwayCommands::~SwayCommands()
{
    delete m_socket;
}

bool SwayCommands::connected()
{
    if (m_socket->state() == QLocalSocket::ConnectedState)
        return true;
    m_unanswered = 0;
    m_socket->connectToServer(m_socketPath);
    return m_socket->waitForConnected(500);
}

void SwayCommands::send(const QByteArray &command)
{
    if (!connected())
        return;
    // The answers that came meanwhile are dropped as they stand complete.
    QByteArray answer;
    while (m_unanswered > 0 && takeAnswer(&answer))
        --m_unanswered;
    m_socket->write(message(command));
    m_socket->flush();
    ++m_unanswered;
}

bool SwayCommands::run(const QByteArray &command, int timeoutMs)
{
    if (!connected())
        return false;
    m_socket->write(message(command));
    m_socket->flush();
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray payload;
    // The answers of the commands sent before this one come first.
    bool answered = true;
    for (; answered && m_unanswered > 0; --m_unanswered)
        answered = readAnswer(&payload, deadline);
    if (!answered || !readAnswer(&payload, deadline)) {
        // Out of step with the compositor's answers: the next command starts on a new connection.
        m_socket->abort();
        return false;
    }
    const nlohmann::json answer = nlohmann::json::parse(payload.toStdString(), nullptr, false);
    if (!answer.is_array() || answer.empty())
        return false;
    for (const nlohmann::json &part : answer) {
        if (!part.is_object() || !part.value("success", false))
            return false;
    }
    return true;
}

bool SwayCommands::takeAnswer(QByteArray *payload)
{
    if (m_socket->bytesAvailable() < headerSize)
        return false;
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
        if (deadline.hasExpired() || !m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return true;
}
