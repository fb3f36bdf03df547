/*
 * Builds and cuts the frames of sway's socket, and connects, writes and reads on plain
 * descriptors. Incoming bytes pass through a buffer the caller owns: readAvailable appends to it
 * and takeMessage removes whole messages from its front, so a partial one stays for the next
 * round.
 */
#include "platform/wayland/SwayIpc.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SwayIpc {

QByteArray message(quint32 type, const QByteArray &payload)
{
    QByteArray bytes(magic, magicSize);
    // Length first, then type: a payload of 4 bytes makes a message of 6 + 8 + 4 = 18.
    const quint32 header[2] = {quint32(payload.size()), type};
    bytes.append(reinterpret_cast<const char *>(header), sizeof header);
    return bytes + payload;
}

bool allSucceeded(const QByteArray &answer)
{
    const nlohmann::json parts = nlohmann::json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    // An answer that is no JSON, no list or an empty list counts as failure, and so does one
    // failed part among several.
    if (!parts.is_array() || parts.empty())
        return false;
    for (const nlohmann::json &part : parts) {
        if (!part.is_object() || !part.value("success", false))
            return false;
    }
    return true;
}

int connectTo(const QString &path)
{
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name that fills sun_path is turned away too, which leaves room for the closing zero.
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeMessage(int fd, quint32 type, const QByteArray &payload)
{
    const QByteArray bytes = message(type, payload);
    qsizetype written = 0;
    while (written < bytes.size()) {
        // May take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL turns a
        // closed peer into an error instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(fd, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

bool readAvailable(int fd, QByteArray *buffer)
{
    char chunk[4096];
    for (;;) {
        // Only this call is non-blocking; the descriptor itself still blocks for writes.
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            buffer->append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing more for now means still open; an end of stream (0) or another error gives
        // false, with the bytes read before it kept in the buffer.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool takeMessage(QByteArray *buffer, quint32 *type, QByteArray *payload, bool *broken)
{
    if (buffer->size() < headerSize)
        return false;
    quint32 length = 0;
    std::memcpy(&length, buffer->constData() + magicSize, sizeof length);
    std::memcpy(type, buffer->constData() + magicSize + sizeof length, sizeof *type);
    // Checked before waiting for the payload, so a senseless length is not waited for. broken is
    // only ever set here; the caller clears it first.
    if (!buffer->startsWith(magic) || length > maxPayload) {
        *broken = true;
        return false;
    }
    if (buffer->size() < headerSize + qsizetype(length))
        return false;
    *payload = buffer->mid(headerSize, qsizetype(length));
    buffer->remove(0, headerSize + qsizetype(length));
    return true;
}

} // namespace SwayIpc
