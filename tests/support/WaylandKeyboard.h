#pragma once

#include <QStringList>
#include <QString>

#include <cstdint>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// One keyboard that stays plugged into a Wayland compositor for as long as the object lives, as a
// user's keyboard does, through the virtual-keyboard protocol, with the default layout (XKB's).
// A program such as wtype plugs a new keyboard in for each key, and the compositor then hands
// the new keymap to every client, Xwayland included, which compiles it before it answers anyone
// again: a cost no key of a real keyboard pays.
class WaylandKeyboard
{
public:
    // `waylandDisplay` is the compositor's socket.
    explicit WaylandKeyboard(const QString &waylandDisplay);
    ~WaylandKeyboard();
    WaylandKeyboard(const WaylandKeyboard &) = delete;
    WaylandKeyboard &operator=(const WaylandKeyboard &) = delete;

    bool isReady() const { return m_keyboard != nullptr; }
    // Presses `keys` (keysym names, e.g. "Super_L", "space") in order and releases them in
    // reverse, the modifiers among them held for the keys after them; whether the compositor took
    // them all. False without sending anything when the layout has no key for one of them.
    bool tap(const QStringList &keys);

private:
    // The XKB keycode of the key that gives `name` at its first level; 0 if none does.
    uint32_t keycodeOf(const QString &name) const;
    void key(uint32_t keycode, bool down);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1 *m_manager = nullptr;
    zwp_virtual_keyboard_v1 *m_keyboard = nullptr;
    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_state = nullptr;
    uint32_t m_time = 0;
};
