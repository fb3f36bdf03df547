#pragma once

#include "platform/WindowMover.h"

#include <QAbstractNativeEventFilter>
#include <QSet>

// Moves the X window with one ConfigureWindow on the toolkit's own connection, so the move
// stays in order with the toolkit's other requests for that window (map, shape, resize). The
// toolkit still hears the ConfigureNotify and keeps its geometry. Positions are converted to
// X's device pixels per screen.
//
// Qt asks the server where a top-level window is at every ConfigureNotify that the server
// itself sent (a round trip per move, which is most of a move's cost). The windows moved here
// are override-redirect children of the root window, whose notify already holds the position
// on the root, so the mover marks those notifies as ones Qt can take as they stand.
class X11WindowMover final : public WindowMover, public QAbstractNativeEventFilter
{
public:
    X11WindowMover();
    ~X11WindowMover() override;

    void move(QWindow *window, QPoint topLeft) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QSet<quint32> m_moved;
    bool m_filtering = false;
};
