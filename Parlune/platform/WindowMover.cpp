#include "platform/WindowMover.h"

#include <QWindow>

namespace {
class ToolkitMover final : public WindowMover
{
public:
    void move(QWindow *window, QPoint topLeft) override { window->setPosition(topLeft); }
};

WindowMover *&installedMover()
{
    static WindowMover *mover = nullptr;
    return mover;
}
} // namespace

WindowMover &WindowMover::shared()
{
    if (WindowMover *mover = installedMover())
        return *mover;
    static ToolkitMover toolkit;
    return toolkit;
}

void WindowMover::install(WindowMover *mover)
{
    installedMover() = mover;
}
