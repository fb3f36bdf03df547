#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <QRegion>

#include <functional>

class BlueCursorModel;
class QQmlEngine;
class QQuickItem;
class QScreen;
class QVariantAnimation;

// The click-through panel that carries the companion on one screen. The X window covers only
// what the companion draws there (clipped to the screen) and moves with it, like a drag icon;
// its view draws in the window's own pixels, so a companion that only follows the pointer moves
// the window and renders nothing. With nothing to draw it is unmapped. Without a compositor the
// window is cut to the drawn pixels (X would show transparent pixels black).
//
// Override-redirect (above normal windows, on every desktop, in no task bar), transparent for
// input and never focused.
class OverlayWindow : public QQuickWindow
{
    Q_OBJECT

public:
    // Takes `model` over; the view comes from `engine`.
    OverlayWindow(QScreen *screen, BlueCursorModel *model, QQmlEngine *engine);
    ~OverlayWindow() override;

    BlueCursorModel *model() const { return m_model; }
    QQuickItem *view() const { return m_view; }
    QScreen *targetScreen() const { return m_screen; }
    QString errors() const { return m_errors; }

    // Shows the companion (it starts following the pointer).
    void start();
    // Ends the companion's view and unmaps the window.
    void stop();
    // Fades the content out over `seconds`, then calls `done`.
    void fadeOut(double seconds, std::function<void()> done);
    // Window geometry and shape follow the model at once.
    void applyGeometry();

private:
    void scheduleGeometry();
    void applyQueuedGeometry();
    void unmap();

    QPointer<QScreen> m_screen;
    BlueCursorModel *m_model;
    QQuickItem *m_view = nullptr;
    QString m_errors;
    QRect m_screenGeometry;
    QRegion m_shape;
    // Where the window was last put, in Qt's coordinates.
    QRect m_placed;
    bool m_geometryQueued = false;
    bool m_running = false;
    QVariantAnimation *m_fade = nullptr;
};
