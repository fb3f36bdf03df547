#include "pill-ui/Compositing.h"

#include "platform/WindowStackWatcher.h"

Compositing::Compositing(QObject *parent)
    : QObject(parent)
{
    connect(&WindowStackWatcher::shared(), &WindowStackWatcher::compositorChanged, this, &Compositing::refresh);
    m_active = WindowStackWatcher::shared().hasCompositor();
}

void Compositing::refresh()
{
    const bool active = WindowStackWatcher::shared().hasCompositor();
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}
