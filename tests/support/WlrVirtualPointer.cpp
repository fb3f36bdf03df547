/*
 * Moves a pointer on a Wayland compositor through the wlroots virtual-pointer protocol. The
 * constructor connects, waits for the manager to be announced and creates the pointer from it; if
 * a step fails, `m_pointer` stays null and `moveTo` returns false.
 */
#include "support/WlrVirtualPointer.h"

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstring>

namespace {
void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto **manager = static_cast<zwlr_virtual_pointer_manager_v1 **>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        *manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kRegistry{global, globalRemove};
} // namespace

WlrVirtualPointer::WlrVirtualPointer(const QString &waylandDisplay, QSize layout)
    : m_layout(layout)
{
    m_display = wl_display_connect(waylandDisplay.toLocal8Bit().constData());
    if (!m_display)
        return;
    m_registry = wl_display_get_registry(m_display);
    // The listener's data is the address of the member itself, so `global` fills `m_manager`
    // during the round trip below.
    wl_registry_add_listener(m_registry, &kRegistry, &m_manager);
    wl_display_roundtrip(m_display);
    if (m_manager) {
        // No seat named: the compositor's default one.
        m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_manager, nullptr);
        wl_display_roundtrip(m_display);
    }
}

WlrVirtualPointer::~WlrVirtualPointer()
{
    if (m_pointer)
        zwlr_virtual_pointer_v1_destroy(m_pointer);
    if (m_manager)
        zwlr_virtual_pointer_manager_v1_destroy(m_manager);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display) {
        wl_display_roundtrip(m_display);
        wl_display_disconnect(m_display);
    }
}

bool WlrVirtualPointer::moveTo(QPoint to)
{
    if (!m_pointer)
        return false;
    // Each move is stamped 16 ms after the previous one, whatever the real time between them.
    m_time += 16;
    // The position is sent relative to an extent: 960 of 1920 means halfway across, so `m_layout`
    // has to match the compositor's whole layout. Coordinates must not be negative, as the
    // protocol takes unsigned values.
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, m_time, uint32_t(to.x()), uint32_t(to.y()), uint32_t(m_layout.width()),
                                            uint32_t(m_layout.height()));
    // The frame closes the group of events, telling the compositor that the motion is complete.
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return wl_display_roundtrip(m_display) >= 0;
}
