#pragma once

#include <QImage>
#include <QMutex>
#include <QRect>
#include <QString>

#include <memory>

// Pictures of the compositor's outputs through its screen-copy protocol (zwlr_screencopy, which
// wlroots compositors such as sway offer): every surface, native Wayland and Xwayland alike, as
// the user sees it, without asking the user. A connection of its own to the compositor named by
// WAYLAND_DISPLAY, opened at first use and again after it broke, with the frame's buffer kept
// from one picture to the next; a picture shows that memory without a copy. Blocking; safe to
// call from any thread, one call at a time.
class ScreenCopy
{
public:
    // Longest wait for the compositor's answers in one call.
    static constexpr int kTimeoutMs = 3000;

    ScreenCopy();
    ~ScreenCopy();
    ScreenCopy(const ScreenCopy &) = delete;
    ScreenCopy &operator=(const ScreenCopy &) = delete;

    // The compositor answers and offers the protocol.
    bool isOffered();
    // The output whose place in the compositor's layout is `area` (the one at its top left, else
    // the only one or the first), at its own pixel size. A null image, with error() saying why,
    // when it could not be copied.
    QImage capture(const QRect &area);
    QString error() const;

private:
    struct Connection;
    bool ensureOpen();
    // Sets `broken` when the connection can no longer be trusted; the caller drops it once every
    // object made on it is gone.
    QImage captureWith(Connection &connection, const QRect &area, bool *broken);

    mutable QMutex m_mutex;
    std::unique_ptr<Connection> m_connection;
    QString m_error;
};
