#pragma once

#include "platform/wayland/SwayCommands.h"

#include <QObject>
#include <QPoint>
#include <QString>

class QWindow;

// sway centres every floating X window it maps or resizes, wherever the program asked for it: our
// panels (the pill beside the pointer, the notch's dashboard at the top edge) would all stand in
// the middle of the screen. While they show, this puts them back where Parlune placed them
// (PanelWindowSystem::setIntendedPosition), through the compositor's own command socket (SWAYSOCK).
class SwayWindowPlacement final : public QObject
{
public:
    // Watches every window of the application; `socket` is the compositor's command socket.
    explicit SwayWindowPlacement(const QString &socket, QObject *parent = nullptr);
    ~SwayWindowPlacement() override;

    // The compositor's command that moves the X window `window` to `topLeft` of its layout.
    static QByteArray moveCommand(quint64 window, QPoint topLeft);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(QWindow *window);

    SwayCommands m_commands;
};
