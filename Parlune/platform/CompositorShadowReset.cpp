#include "platform/CompositorShadowReset.h"

#include "platform/PanelWindowSystem.h"
#include "platform/WindowStackWatcher.h"

#include <QEvent>

CompositorShadowReset::CompositorShadowReset(QWindow *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

void CompositorShadowReset::watch(QWindow *window)
{
    if (window && !window->findChild<CompositorShadowReset *>(QString(), Qt::FindDirectChildrenOnly))
        new CompositorShadowReset(window);
}

bool CompositorShadowReset::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Show) {
        m_mapped = true;
    } else if (event->type() == QEvent::Hide) {
        m_mapped = false;
    } else if (event->type() == QEvent::Expose && m_mapped && m_window->isExposed()) {
        m_mapped = false;
        // Only once the window is on the screen: the manager drew the shadow at the map, and a
        // change before it would only make it draw one again.
        if (WindowStackWatcher::shared().compositorKeepsStaleShadows()) {
            // Set back where its owner put it: until the window manager's moves have all been
            // heard, Qt may still hold the place the manager first framed it at (the top left
            // corner), and asking for that would leave it there.
            QRect frame = m_window->geometry();
            if (const QVariant intended = m_window->property(PanelWindowSystem::intendedPositionProperty); intended.isValid())
                frame.moveTopLeft(intended.toPoint());
            m_window->setGeometry(frame.adjusted(-reach, -reach, reach, reach));
            m_window->setGeometry(frame);
        }
    }
    return false;
}
