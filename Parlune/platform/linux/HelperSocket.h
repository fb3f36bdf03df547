#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

// Whole messages over the socket between the app and one of its helper processes (parlune-sphinx,
// parlune-ocr), used by both ends. Each call waits at most until its deadline; the default is to
// wait as long as it takes, which is what a helper does for the app's next request.
namespace HelperSocket {

using Clock = std::chrono::steady_clock;
inline constexpr Clock::time_point noDeadline = Clock::time_point::max();

// Waits until the socket is ready for `events`; false when the deadline passed or it failed.
inline bool waitFor(int socket, short events, Clock::time_point deadline)
{
    for (;;) {
        int timeout = -1;
        if (deadline != noDeadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = int(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
        }
        pollfd fd{socket, events, 0};
        const int ready = ::poll(&fd, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

inline bool sendAll(int socket, const void *data, size_t size, Clock::time_point deadline = noDeadline)
{
    const auto *at = static_cast<const char *>(data);
    while (size > 0) {
        if (!waitFor(socket, POLLOUT, deadline))
            return false;
        // No SIGPIPE where the other end has gone: the send fails instead.
        const ssize_t sent = ::send(socket, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        at += sent;
        size -= size_t(sent);
    }
    return true;
}

inline bool receiveAll(int socket, void *into, size_t size, Clock::time_point deadline = noDeadline)
{
    auto *at = static_cast<char *>(into);
    while (size > 0) {
        if (!waitFor(socket, POLLIN, deadline))
            return false;
        const ssize_t got = ::recv(socket, at, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= size_t(got);
    }
    return true;
}

} // namespace HelperSocket
