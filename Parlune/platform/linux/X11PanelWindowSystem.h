#pragma once

#include "platform/PanelWindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QHash>
#include <QObject>

struct xcb_connection_t;

// EWMH through a connection of its own (xcb: a request about a window that has gone only yields
// an error event, never ends the process). Activation carries a fresh server time, taken from a
// property change on a small window of ours, so that the window manager's focus-stealing
// prevention grants it; without a window manager the focus is set directly. The focus arriving
// at a panel is read from the toolkit's own connection, before the toolkit handles it.
class X11PanelWindowSystem final : public PanelWindowSystem, private QAbstractNativeEventFilter
{
public:
    X11PanelWindowSystem();
    ~X11PanelWindowSystem() override;
    X11PanelWindowSystem(const X11PanelWindowSystem &) = delete;
    X11PanelWindowSystem &operator=(const X11PanelWindowSystem &) = delete;

    void preparePanel(quint64 window) override;
    quint64 activeWindow() override;
    void activate(quint64 window, quint64 current) override;
    void giveFocusTo(quint64 window) override;
    void onFocusArrived(quint64 window, std::function<void()> arrived) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    quint32 atom(const char *name);
    // _NET_ACTIVE_WINDOW as the window manager has it, the keyboard hold's window included.
    quint32 frontWindow();
    bool isKeyboardHold(quint32 window);
    quint32 serverTime();
    bool hasWindowManager();
    void sendActiveWindow(quint64 window, quint32 source, quint32 time, quint64 current);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint32 m_clock = 0; // the window whose property changes tell the time
    QHash<QByteArray, quint32> m_atoms;
    QHash<quint32, std::function<void()>> m_focusWatch;
    QObject m_focusCalls; // the context of the calls on their way, which end with it
};
