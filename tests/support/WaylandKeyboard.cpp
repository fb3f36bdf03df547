/*
 * Plugs a virtual keyboard into a Wayland compositor and types key chords on it. The constructor
 * binds the seat and the keyboard manager, compiles a keymap and sends it over; `m_keyboard` is
 * set only if all of that worked, and `tap` depends on it. The same keymap serves to find keycodes
 * by name and to track which modifiers are down, so both sides agree on what a key means.
 */
#include "support/WaylandKeyboard.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
struct Globals {
    wl_seat **seat;
    zwp_virtual_keyboard_manager_v1 **manager;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *globals = static_cast<Globals *>(data);
    // With several seats the first one announced is kept.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !*globals->seat)
        *globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        *globals->manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kRegistry{global, globalRemove};
// The protocol's keys are evdev codes: the XKB keycodes less this.
constexpr uint32_t kXkbOffset = 8;
} // namespace

WaylandKeyboard::WaylandKeyboard(const QString &waylandDisplay)
{
    m_display = wl_display_connect(waylandDisplay.toLocal8Bit().constData());
    if (!m_display)
        return;
    Globals globals{&m_seat, &m_manager};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistry, &globals);
    // The globals arrive as events, so the seat and manager are still null until this round trip
    // has dispatched them.
    wl_display_roundtrip(m_display);
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Zeroed names make xkbcommon fall back to its default rules, model and layout.
    const xkb_rule_names defaults{};
    m_keymap = m_context ? xkb_keymap_new_from_names(m_context, &defaults, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!m_seat || !m_manager || !m_keymap)
        return;
    m_state = xkb_state_new(m_keymap);
    char *text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const int fd = text ? memfd_create("keymap", MFD_CLOEXEC) : -1;
    // The size counts the terminating NUL, which is part of the keymap text a Wayland client maps.
    const size_t size = text ? std::strlen(text) + 1 : 0;
    const bool written = fd >= 0 && ::write(fd, text, size) == ssize_t(size);
    std::free(text);
    if (written) {
        m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    }
    // libwayland duplicates a descriptor when it queues the request, so ours can be closed before
    // anything is flushed.
    if (fd >= 0)
        ::close(fd);
    // The create and keymap requests return nothing themselves; a refusal shows up as a protocol
    // error, which makes the round trip negative.
    if (m_keyboard && wl_display_roundtrip(m_display) < 0) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
        m_keyboard = nullptr;
    }
}

WaylandKeyboard::~WaylandKeyboard()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display) {
        // The destroy requests above are only queued; the round trip gets them to the compositor
        // before the connection closes. The proxies must go first, as they belong to the display.
        wl_display_roundtrip(m_display);
        wl_display_disconnect(m_display);
    }
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

uint32_t WaylandKeyboard::keycodeOf(const QString &name) const
{
    const xkb_keysym_t wanted = xkb_keysym_from_name(name.toUtf8().constData(), XKB_KEYSYM_NO_FLAGS);
    if (wanted == XKB_KEY_NoSymbol)
        return 0;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= xkb_keymap_max_keycode(m_keymap); ++code) {
        const xkb_keysym_t *syms = nullptr;
        // Only the first layout and unshifted level count: "a" is found but "A" is not, since it
        // needs Shift. The lower bound keeps the later subtraction of the offset from wrapping
        // below zero.
        if (xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &syms) == 1 && syms[0] == wanted && code >= kXkbOffset)
            return code;
    }
    return 0;
}

void WaylandKeyboard::key(uint32_t keycode, bool down)
{
    // Keycode 65 goes out as 57. The counter stands in for a clock, giving each event a later time
    // than the one before.
    zwp_virtual_keyboard_v1_key(m_keyboard, ++m_time, keycode - kXkbOffset, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // The compositor is told the modifiers the keys so far leave down, as a keyboard's driver does.
    xkb_state_update_key(m_state, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE));
}

bool WaylandKeyboard::tap(const QStringList &keys)
{
    if (!m_keyboard)
        return false;
    // Every name is resolved before the first press, so an unknown one cannot leave earlier keys
    // held down.
    QList<uint32_t> codes;
    for (const QString &name : keys) {
        const uint32_t code = keycodeOf(name);
        if (code == 0)
            return false;
        codes << code;
    }
    for (const uint32_t code : std::as_const(codes))
        key(code, true);
    // For "Super_L", "space" the space comes up first, while Super_L is still held.
    for (auto it = codes.crbegin(); it != codes.crend(); ++it)
        key(*it, false);
    return wl_display_roundtrip(m_display) >= 0;
}
