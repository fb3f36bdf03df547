#pragma once

#include <QPoint>
#include <QRasterWindow>

// Under a Wayland compositor the X server hears the pointer only while it is over an X window, so
// a pointer resting at the top edge over a native program is heard by no one. There the notch's
// hover band is a window of its own: invisible, exactly over the band, above every other window,
// never managed or focused (override-redirect, and it refuses the focus), so the pointer entering
// it reaches us as it would over an X desktop. It takes the clicks in that small area while it is
// mapped, so it shows only while the notch is closed; the open panel is our window anyway.
class NotchHoverBand final : public QRasterWindow
{
    Q_OBJECT

public:
    explicit NotchHoverBand(QWindow *parent = nullptr);

Q_SIGNALS:
    // The pointer entered the band or moved inside it; `global` in Qt's screen coordinates.
    void pointerMoved(QPoint global);
    void pointerLeft();

protected:
    bool event(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
