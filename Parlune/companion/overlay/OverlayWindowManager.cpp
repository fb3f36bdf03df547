/*
 * Puts one overlay window on each given screen and keeps the set in step with the desktop.
 * showOverlay() clears what is there, then makes a model and a window per screen, which share one
 * QML engine and one pointer tracker. Signals from the application, the screens and the window
 * stack then lead to a queued raise or a queued rebuild, and a rebuild is another showOverlay()
 * over the screens present by then. m_windows is the list all of this works on: a window taken out
 * of it is no longer raised, reshaped or rebuilt.
 */
#include "companion/overlay/OverlayWindowManager.h"

#include "companion/CompanionManager.h"
#include "companion/cursor/BlueCursorModel.h"
#include "companion/overlay/CompanionImageProvider.h"
#include "companion/overlay/OverlayWindow.h"
#include "pill-ui/UiModule.h"
#include "platform/PointerTracker.h"
#include "platform/WindowStackWatcher.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int kFrameMs = 16;
}

OverlayWindowManager::OverlayWindowManager(PointerTracker *tracker, WindowStackWatcher *stack, QObject *parent)
    : QObject(parent)
    , m_tracker(tracker)
    , m_stack(stack)
{
}

OverlayWindowManager::~OverlayWindowManager()
{
    hideOverlay();
}

void OverlayWindowManager::showOverlay(const QList<QScreen *> &screens, CompanionManager *companion)
{
    hideOverlay();
    // Read before the flag is set: all windows of the first showing get true, and those of a later
    // showing or a rebuild get false.
    const bool firstAppearance = !hasShownOverlayBefore;
    hasShownOverlayBefore = true;
    m_companion = companion;
    if (!m_tracker)
        m_tracker = &PointerTracker::shared();
    if (!m_stack)
        m_stack = &WindowStackWatcher::shared();
    // The engine outlives the windows, so a rebuild does not set up the QML module again. It takes
    // ownership of the image provider.
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        UiModule::addTo(*m_engine);
        m_engine->addImageProvider(CompanionImageProvider::providerId, new CompanionImageProvider);
    }
    for (QScreen *screen : screens) {
        auto *model = new BlueCursorModel(screen->geometry(), firstAppearance, companion, m_tracker);
        // Set before start(), which already shapes the window by it: soft edges need a compositor,
        // otherwise the window is cut to a mask.
        model->setSoftEdges(m_stack->hasCompositor());
        auto *window = new OverlayWindow(screen, model, m_engine.get());
        m_windows.append(window);
        window->start();
    }
    updateOwnWindows();
    installObservers();
    holdStackWhileFollowing(true);
    orderFront();
}

void OverlayWindowManager::hideOverlay()
{
    // The list is emptied first, so nothing reached while the windows close can find one that is
    // half gone, and updateOwnWindows() below reports none.
    const QList<OverlayWindow *> windows = std::exchange(m_windows, {});
    for (OverlayWindow *window : windows) {
        window->stop();
        delete window;
    }
    holdStackWhileFollowing(false);
    updateOwnWindows();
}

void OverlayWindowManager::fadeOutAndHideOverlay(double seconds)
{
    // Fading windows leave the list at once, so a new overlay can be shown while the old one fades
    // out and the two do not disturb each other.
    const QList<OverlayWindow *> windows = std::exchange(m_windows, {});
    for (OverlayWindow *window : windows) {
        QPointer<OverlayWindow> alive(window);
        window->fadeOut(seconds, [alive] {
            if (!alive)
                return;
            alive->stop();
            // This runs inside a signal of the window's own animation, so the window may only be
            // deleted once control is back in the event loop.
            alive->deleteLater();
        });
    }
}

void OverlayWindowManager::orderFront()
{
    for (OverlayWindow *window : std::as_const(m_windows)) {
        if (window->isVisible())
            window->raise();
    }
}

void OverlayWindowManager::installObservers()
{
    // showOverlay() comes here on every rebuild. Connections to lambdas cannot be made unique by
    // Qt, so without the flag each rebuild would add another set.
    if (m_observersInstalled)
        return;
    m_observersInstalled = true;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &OverlayWindowManager::scheduleFront);
        // Screens that come, go or change after launch would keep stale overlays.
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
            watchScreen(screen);
            rebuildForScreens();
        });
        connect(app, &QGuiApplication::screenRemoved, this, &OverlayWindowManager::rebuildForScreens);
        connect(app, &QGuiApplication::primaryScreenChanged, this, &OverlayWindowManager::rebuildForScreens);
        for (QScreen *screen : QGuiApplication::screens())
            watchScreen(screen);
    }
    connect(m_stack, &WindowStackWatcher::stackChanged, this, &OverlayWindowManager::scheduleFront);
    connect(m_stack, &WindowStackWatcher::compositorChanged, this, [this] {
        for (OverlayWindow *window : std::as_const(m_windows)) {
            window->model()->setSoftEdges(m_stack->hasCompositor());
            // Applied directly because the change decides whether the window carries a mask, even
            // when the companion itself has not moved.
            window->applyGeometry();
        }
    });
}

void OverlayWindowManager::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &OverlayWindowManager::rebuildForScreens, Qt::UniqueConnection);
}

void OverlayWindowManager::scheduleFront()
{
    // Once a frame at most, however many windows the desktop stacks at once.
    if (m_frontQueued)
        return;
    m_frontQueued = true;
    QTimer::singleShot(kFrameMs, this, [this] {
        // Cleared before raising, so a stack change that arrives meanwhile can queue another pass.
        m_frontQueued = false;
        orderFront();
    });
}

void OverlayWindowManager::rebuildForScreens()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // Screen changes come in bursts (a monitor added moves its neighbours); one rebuild after.
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        // Checked when the timer fires, not when it was set: the overlay may have been hidden in
        // between, and a screen change must not bring it back.
        if (m_windows.isEmpty() || !m_companion)
            return;
        showOverlay(QGuiApplication::screens(), m_companion);
        Q_EMIT rebuilt();
    });
}

void OverlayWindowManager::holdStackWhileFollowing(bool on)
{
    // Acting only on a change keeps connecting and disconnecting in pairs, so a tick never
    // collects twice.
    if (!m_tracker || !m_stack || on == m_stackHeld)
        return;
    m_stackHeld = on;
    if (on) {
        // Each of our moves is news to the watcher too: while the companion follows, it reads
        // them once a frame, in the tick that already woke the process.
        connect(m_tracker, &PointerTracker::tickingChanged, m_stack, &WindowStackWatcher::holdEvents);
        connect(m_tracker, &PointerTracker::ticked, m_stack, &WindowStackWatcher::collectEvents);
        // The signal reports only later changes, so the tracker's present state is passed on by
        // hand.
        m_stack->holdEvents(m_tracker->isTicking());
    } else {
        disconnect(m_tracker, &PointerTracker::tickingChanged, m_stack, &WindowStackWatcher::holdEvents);
        disconnect(m_tracker, &PointerTracker::ticked, m_stack, &WindowStackWatcher::collectEvents);
        // Without this a hold in force at the moment of disconnecting would have no signal left to
        // end it.
        m_stack->holdEvents(false);
    }
}

void OverlayWindowManager::updateOwnWindows()
{
    if (!m_stack)
        return;
    QList<WId> ids;
    // winId() creates the native window if there is none yet, so a window that has nothing to draw
    // and is not shown is listed too.
    for (OverlayWindow *window : std::as_const(m_windows))
        ids.append(window->winId());
    m_stack->setOwnWindows(ids);
}
