#pragma once

#include "platform/PointerSource.h"

#include <QElapsedTimer>

#include <optional>

class QSocketNotifier;
struct _XDisplay;
struct xcb_connection_t;

// The pointer of the X display: XInput2 raw motion (XI 2.2), motion selected on the root window
// and crossings into top-level windows (where a warp over another program's window shows), on a
// connection of its own, read through a socket notifier. Raw motion wakes followers
// without any polling; while the reports are held the notifier is off and the events wait in the
// socket for the next collect. Where the root hears the motion itself (over the desktop, or a
// window that takes no motion) its place is the position; otherwise the position is asked of the
// server, on a connection of its own: at once when someone wants it, or without waiting, the
// answer taken at the next ask.
class XInputPointerSource final : public PointerSource
{
    Q_OBJECT

public:
    // How long a place the root heard stands for the pointer's position.
    static constexpr int heardPositionLifetimeMs = 20;

    explicit XInputPointerSource(QObject *parent = nullptr);
    ~XInputPointerSource() override;

    bool isConnected() const { return m_display != nullptr; }
    // Xwayland hears the pointer only over X windows.
    bool seesWholeDesktop() const override;
    QPoint position() const override;
    std::optional<QPoint> positionWithoutWaiting() override;
    void holdReports(bool held) override;
    void collectReports() override;

private:
    void readEvents();
    // Takes in one event (an xcb_generic_event_t); whether it was motion of a pointer.
    bool readMotion(const void *xcbEvent);
    void forgetQuestion() const;

    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    xcb_connection_t *m_queries = nullptr;
    unsigned long m_root = 0;
    // The question about the position that waits for positionWithoutWaiting(), if any.
    mutable std::optional<unsigned int> m_question;
    int m_xiOpcode = 0;
    int m_pointerId = 0;
    // Where the last motion read put the pointer, in device pixels, until someone takes it.
    mutable std::optional<QPoint> m_heardPosition;
    // The last position given out, in device pixels.
    mutable std::optional<QPoint> m_lastKnown;
    QElapsedTimer m_sinceHeard;
};
