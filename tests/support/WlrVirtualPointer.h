#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

struct wl_display;
struct wl_registry;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

// A pointer device on a wlroots compositor (sway) through its virtual-pointer protocol. A headless
// compositor has no pointer of its own, so until one exists no program, Xwayland included, is told
// where the pointer is; this one lives as long as the object.
class WlrVirtualPointer
{
public:
    // `waylandDisplay` is the socket's path; `layout` the size of the compositor's output layout.
    WlrVirtualPointer(const QString &waylandDisplay, QSize layout);
    ~WlrVirtualPointer();
    WlrVirtualPointer(const WlrVirtualPointer &) = delete;
    WlrVirtualPointer &operator=(const WlrVirtualPointer &) = delete;

    bool isReady() const { return m_pointer != nullptr; }
    // Moves the pointer to `to` of the layout, as a tablet or a touchpad in absolute mode would.
    bool moveTo(QPoint to);

private:
    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    zwlr_virtual_pointer_manager_v1 *m_manager = nullptr;
    zwlr_virtual_pointer_v1 *m_pointer = nullptr;
    QSize m_layout;
    quint32 m_time = 0;
};
