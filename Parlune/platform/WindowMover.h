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
    // The toolkit may learn of a run of moves only once they stop: call `settle` before asking
    // it to resize, hide or destroy the window.
    virtual void move(QWindow *window, QPoint topLeft) = 0;
    // Tells the toolkit where `window` is now and hands its window events back to it.
    virtual void settle(QWindow *window) { static_cast<void>(window); }

    // The installed mover, else one that moves through the toolkit.
    static WindowMover &shared();
    static void install(WindowMover *mover);
};
