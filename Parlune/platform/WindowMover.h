#pragma once

#include <QPoint>

class QWindow;

// Moves a window that keeps its size, in one request to the window system: a window that
// follows the pointer moves sixty times a second, and the toolkit's own path (size hints
// written again, its geometry bookkeeping) would cost more than the move.
class WindowMover
{
public:
    virtual ~WindowMover() = default;

    // Puts the top-left corner of `window` (shown or not) at `topLeft`, in Qt's coordinates.
    virtual void move(QWindow *window, QPoint topLeft) = 0;

    // The installed mover, else one that moves through the toolkit.
    static WindowMover &shared();
    static void install(WindowMover *mover);
};
