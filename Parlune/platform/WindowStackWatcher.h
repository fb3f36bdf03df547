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
    // Our own windows, whose moves and raises are not news.
    virtual void setOwnWindows(const QList<WId> &windows) = 0;

    // The shared watcher: the installed one, else one that never reports.
    static WindowStackWatcher &shared();
    static void install(WindowStackWatcher *watcher);

Q_SIGNALS:
    void stackChanged();
    void compositorChanged();
};
