#pragma once

#include <QPoint>
#include <QVariant>
#include <QWindow>
#include <QtGlobal>

#include <functional>

// What a floating panel that takes keys needs of the window system: its kind and states set
// before it is first mapped, the active window, activation that focus-stealing prevention
// grants, and the focus handed back when the panel goes. Windows are native ids (QWindow::winId).
class PanelWindowSystem
{
public:
    virtual ~PanelWindowSystem() = default;

    // A utility window above the others, on every desktop, out of task bars and pagers, that
    // accepts the input focus. Call before the first map.
    virtual void preparePanel(quint64 window) = 0;
    // The active window, 0 when none.
    virtual quint64 activeWindow() = 0;
    // Asks for `window` to become active, with a current server time; `current` is the window
    // that is active now (0 when none).
    virtual void activate(quint64 window, quint64 current) = 0;
    // Gives the focus to `window` as the user would (a window that is gone is left alone).
    virtual void giveFocusTo(quint64 window) = 0;
    // Calls `arrived` on the event loop each time the window system gives `window` the keyboard
    // focus, also when the toolkit never saw it lose the focus (hidden and shown again within a
    // moment, it counts the window active throughout and reports no change). An empty `arrived`
    // stops the calls.
    virtual void onFocusArrived(quint64 window, std::function<void()> arrived)
    {
        Q_UNUSED(window);
        Q_UNUSED(arrived);
    }

    // Where Parlune puts a floating window, kept on the window for window managers that place
    // floating windows themselves (sway centres them) and must be told again.
    static constexpr const char *intendedPositionProperty = "parluneIntendedPosition";
    static void setIntendedPosition(QWindow *window, QPoint topLeft)
    {
        window->setProperty(intendedPositionProperty, QVariant(topLeft));
    }
};
