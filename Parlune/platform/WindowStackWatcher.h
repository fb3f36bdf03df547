#pragma once

#include <QList>
#include <QObject>
#include <QWindow>

// Watches the desktop's window stack for the overlays that must stay on top: another window
// mapped or restacked, and a compositing manager coming or going.
class WindowStackWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A compositing manager draws the screen, so per-pixel transparency works.
    virtual bool hasCompositor() const = 0;
    // The compositing manager is one that keeps a shadow it should never have drawn: xcompmgr
    // shadows a translucent window that was moved before its first map, and when the window
    // later moves, resizes or goes, it repaints only the window's own area, so the shadow stays
    // on the screen. CompositorShadowReset makes it let go.
    virtual bool compositorKeepsStaleShadows() const { return false; }
    // Our own windows, whose moves and raises are not news.
    virtual void setOwnWindows(const QList<WId> &windows) = 0;
    // While held, news waits where it arrives instead of waking the process (our own windows
    // moving every frame are news to the server); collectEvents() reads what has come, and
    // releasing reads the rest.
    virtual void holdEvents(bool held) { Q_UNUSED(held); }
    virtual void collectEvents() {}

    // The shared watcher: the installed one, else one that never reports.
    static WindowStackWatcher &shared();
    static void install(WindowStackWatcher *watcher);

Q_SIGNALS:
    void stackChanged();
    void compositorChanged();
};
