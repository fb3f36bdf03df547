#pragma once

#include "companion/CompanionOverlay.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class CompanionManager;
class OverlayWindow;
class PointerTracker;
class QQmlEngine;
class QScreen;
class WindowStackWatcher;

// Owner of the companion's overlay windows, one per screen. It keeps them above every other
// window (again whenever the application's state changes or another window is mapped or
// restacked, at most once a frame), cuts them to the drawn pixels while no compositor runs,
// and rebuilds them when screens come, go or change.
class OverlayWindowManager : public QObject, public CompanionOverlay
{
    Q_OBJECT

public:
    // The shared pointer tracker and stack watcher unless others are given.
    explicit OverlayWindowManager(PointerTracker *tracker = nullptr, WindowStackWatcher *stack = nullptr,
                                  QObject *parent = nullptr);
    ~OverlayWindowManager() override;

    // Replaces every overlay with one new overlay per given screen drawing `companion`.
    void showOverlay(const QList<QScreen *> &screens, CompanionManager *companion) override;
    // Removes every overlay at once.
    void hideOverlay() override;
    // Fades every overlay out over `seconds` and then removes it; a showOverlay in between
    // does not touch the fading ones.
    void fadeOutAndHideOverlay(double seconds) override;
    bool isShowingOverlay() const { return !m_windows.isEmpty(); }

    QList<OverlayWindow *> overlayWindows() const { return m_windows; }
    int overlayCount() const { return int(m_windows.size()); }
    // Brings every overlay to the front now.
    void orderFront();

Q_SIGNALS:
    // The overlays were built again for the current screens.
    void rebuilt();

private:
    void installObservers();
    void scheduleFront();
    void rebuildForScreens();
    void watchScreen(QScreen *screen);
    void updateOwnWindows();
    void holdStackWhileFollowing(bool on);

    PointerTracker *m_tracker;
    WindowStackWatcher *m_stack;
    std::unique_ptr<QQmlEngine> m_engine;
    QList<OverlayWindow *> m_windows;
    QPointer<CompanionManager> m_companion;
    bool m_observersInstalled = false;
    bool m_frontQueued = false;
    bool m_rebuildQueued = false;
    bool m_stackHeld = false;
};
