#pragma once

#include "pill-ui/SwipeTracker.h"

#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// Hosts a chat bubble's content and turns raw pointer events into its gestures: a press held
// for 0.4 s or a right click asks for the reaction palette, Ctrl+right-click for the context menu,
// and horizontal wheel scrolling drags the bubble to reply. The content's own handling (text
// selection, links) still gets the left button; wheel events that are no swipe go on to the list.
// The host itself stays in place while its content follows a swipe, so that the rest of the
// gesture keeps reaching it, as a gesture stays with the view it began on.
class InteractiveBubble : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr int longPressMs = 400;

    explicit InteractiveBubble(QQuickItem *parent = nullptr);

Q_SIGNALS:
    void swipeProgress(qreal offset);
    void swipeEnded(bool committed);
    void contextOrLongPress();
    void contextMenuRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;

private:
    // Whether the press is used up here (right button) rather than left to the content.
    bool press(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void report(const SwipeTracker::Output &output);

    QTimer m_pressTimer;
    QTimer m_quiet;
    SwipeTracker m_tracker;
    // The current gesture's fingers move opposite to its wheel steps.
    bool m_natural = false;
};
