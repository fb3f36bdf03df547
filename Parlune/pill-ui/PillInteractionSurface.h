#pragma once

#include "pill-ui/HitZone.h"

#include <QQuickItem>
#include <QRectF>

// Lies behind the pill's content and takes every press no control takes: a press in an 8-wide
// edge or corner band resizes the window from that side, any other press drags it. The window
// manager's own move and resize are not used: they know neither these corners nor these limits.
class PillInteractionSurface : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // Kept for the view's layout; the bands are 8 wide whatever it says.
    Q_PROPERTY(qreal resizeCornerSize MEMBER m_resizeCornerSize NOTIFY resizeCornerSizeChanged)

public:
    explicit PillInteractionSurface(QQuickItem *parent = nullptr);

Q_SIGNALS:
    void resizeCornerSizeChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void hoverMoveEvent(QHoverEvent *event) override;

private:
    qreal m_resizeCornerSize = 36;
    bool m_pressed = false;
    HitZone m_zone = HitZone::Center;
    QRectF m_startFrame;
    QPointF m_startPointer;
};
