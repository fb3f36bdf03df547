#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

// Keeps a translucent window of ours from leaving a shadow on the screen under a compositing
// manager that keeps stale shadows (WindowStackWatcher::compositorKeepsStaleShadows): once the
// window is on the screen after each map, it is grown past the reach of any shadow and set back
// at once. The change of size makes that manager drop the shadow, and the grown area makes it
// paint again where the shadow was. Elsewhere it does nothing.
class CompositorShadowReset final : public QObject
{
    Q_OBJECT

public:
    // Watches `window` for as long as both live; owned by the window.
    static void watch(QWindow *window);

    // How far past the window's edges the grown window reaches: well beyond a shadow's blur.
    static constexpr int reach = 64;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit CompositorShadowReset(QWindow *window);

    QPointer<QWindow> m_window;
    bool m_mapped = false; // shown, and not yet on the screen since
};
