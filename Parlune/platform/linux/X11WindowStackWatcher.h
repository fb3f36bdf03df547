#pragma once

#include "platform/WindowStackWatcher.h"

#include <QSet>

class QSocketNotifier;
struct _XDisplay;

// The X display's stack: SubstructureNotify on the root window (windows mapped, restacked,
// reparented by the window manager) and the owner of _NET_WM_CM_S<n> (the compositing manager,
// watched through XFixes), on a connection of its own read through a socket notifier, or once
// a frame while held.
class X11WindowStackWatcher final : public WindowStackWatcher
{
    Q_OBJECT

public:
    explicit X11WindowStackWatcher(QObject *parent = nullptr);
    ~X11WindowStackWatcher() override;

    bool hasCompositor() const override { return m_hasCompositor; }
    bool compositorKeepsStaleShadows() const override { return m_staleShadows; }
    void setOwnWindows(const QList<WId> &windows) override;
    void holdEvents(bool held) override;
    void collectEvents() override { readEvents(); }

private:
    void readEvents();
    bool queryCompositor() const;
    bool queryStaleShadows() const;

    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_compositorAtom = 0;
    int m_xfixesEventBase = 0;
    bool m_hasCompositor = false;
    bool m_staleShadows = false;
    QSet<unsigned long> m_own;
};
