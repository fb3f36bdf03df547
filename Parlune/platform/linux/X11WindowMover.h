#pragma once

#include "platform/WindowMover.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QPointer>
#include <QSet>

class QTimer;

// Moves the X window with one ConfigureWindow on the toolkit's own connection, so the move
// stays in order with the toolkit's other requests for that window (map, shape, resize).
// Positions are converted to X's device pixels per screen.
//
// Each move would come back as a ConfigureNotify that wakes Qt's reader thread and its main
// thread, sixty times a second while following the pointer. So a moving override-redirect
// window stops selecting StructureNotify at its first move; once the moves stop for a few
// frames (or before the toolkit resizes, hides or destroys it: `settle`) the toolkit's
// selection comes back and one ConfigureNotify, sent by us with the window's geometry as
// the server has it, tells Qt where the window is.
//
// Qt asks the server where a top-level window is at every ConfigureNotify that the server
// itself sent (a round trip). The windows moved here are override-redirect children of the
// root window, whose notify already holds the position on the root, so the mover marks those
// notifies as ones Qt can take as they stand.
class X11WindowMover final : public WindowMover, public QAbstractNativeEventFilter
{
public:
    // Moves that stop for this long hand the window back to the toolkit.
    static constexpr int settleDelayMs = 50;

    X11WindowMover();
    ~X11WindowMover() override;

    void move(QWindow *window, QPoint topLeft) override;
    void settle(QWindow *window) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    // A window moving without the toolkit hearing: the event mask the toolkit had selected.
    struct Quiet {
        QPointer<QWindow> window;
        quint32 mask = 0;
    };

    void installFilter();
    void settleAll();
    void settle(quint32 id);

    QHash<quint32, Quiet> m_quiet;
    QSet<quint32> m_moved;
    QPointer<QTimer> m_settle;
    bool m_filtering = false;
};
