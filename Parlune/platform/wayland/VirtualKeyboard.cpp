#include "platform/wayland/VirtualKeyboard.h"

#include "platform/wayland/WaylandConnection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QElapsedTimer>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

struct VirtualKeyboard::Connection {
    std::unique_ptr<WaylandConnection> wayland;
    wl_seat *seat = nullptr;
    zwp_virtual_keyboard_manager_v1 *manager = nullptr;
    zwp_virtual_keyboard_v1 *keyboard = nullptr;
    quint32 controlMask = 0;
    quint32 shiftMask = 0;
    QElapsedTimer clock;

    ~Connection()
    {
        if (keyboard)
            zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager)
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
    }

    // The keymap the keys are read with: the default layout, whose Control and V are where
    // evdev puts them.
    bool sendKeymap(QString *error)
    {
        xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_keymap *keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        if (keymap) {
            controlMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
            shiftMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
        }
        bool sent = false;
        if (text) {
            const size_t size = std::strlen(text) + 1;
            const int fd = memfd_create("parlune-keymap", MFD_CLOEXEC);
            if (fd >= 0 && ::write(fd, text, size) == ssize_t(size)) {
                zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
                sent = true;
            }
            if (fd >= 0)
                ::close(fd);
            std::free(text);
        }
        if (keymap)
            xkb_keymap_unref(keymap);
        if (context)
            xkb_context_unref(context);
        if (!sent)
            *error = QStringLiteral("no keyboard layout could be compiled for the virtual keyboard");
        return sent;
    }

    quint32 maskOf(int key) const
    {
        switch (key) {
        case KEY_LEFTCTRL:
        case KEY_RIGHTCTRL:
            return controlMask;
        case KEY_LEFTSHIFT:
        case KEY_RIGHTSHIFT:
            return shiftMask;
        default:
            return 0;
        }
    }
};

VirtualKeyboard::VirtualKeyboard() = default;

bool VirtualKeyboard::isAdvertised()
{
    QString error;
    const std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(&error);
    return connection && !connection->globals(zwp_virtual_keyboard_manager_v1_interface).empty();
}
VirtualKeyboard::~VirtualKeyboard() = default;

QString VirtualKeyboard::error() const
{
    return m_error;
}

bool VirtualKeyboard::ensureOpen()
{
    if (m_connection && !m_connection->wayland->isBroken())
        return true;
    m_connection.reset();
    auto connection = std::make_unique<Connection>();
    connection->wayland = WaylandConnection::open(&m_error);
    if (!connection->wayland)
        return false;
    connection->seat = connection->wayland->bindFirst<wl_seat>(wl_seat_interface, 1);
    connection->manager = connection->wayland->bindFirst<zwp_virtual_keyboard_manager_v1>(
        zwp_virtual_keyboard_manager_v1_interface, 1);
    if (!connection->seat || !connection->manager) {
        m_error = QStringLiteral("the Wayland compositor offers no virtual keyboard");
        return false;
    }
    connection->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(connection->manager, connection->seat);
    if (!connection->sendKeymap(&m_error))
        return false;
    // A compositor that refuses (unauthorized) says so by ending the connection.
    if (!connection->wayland->roundtrip()) {
        m_error = QStringLiteral("the Wayland compositor refused a virtual keyboard");
        return false;
    }
    connection->clock.start();
    m_connection = std::move(connection);
    return true;
}

bool VirtualKeyboard::pressChord(const QList<int> &keys)
{
    if (!ensureOpen())
        return false;
    Connection &c = *m_connection;
    // A new keyboard makes the compositor enter the focused window again with its keymap; a
    // program that is still taking that in drops the keys that come at once.
    if (const qint64 age = c.clock.elapsed(); age < settleMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs - age));
    const auto time = [&c] { return uint32_t(c.clock.elapsed()); };
    quint32 mods = 0;
    for (const int key : keys) {
        zwp_virtual_keyboard_v1_key(c.keyboard, time(), uint32_t(key), WL_KEYBOARD_KEY_STATE_PRESSED);
        if (const quint32 mask = c.maskOf(key)) {
            mods |= mask;
            zwp_virtual_keyboard_v1_modifiers(c.keyboard, mods, 0, 0, 0);
        }
    }
    wl_display_flush(c.wayland->display());
    // Some programs read a key that comes up in the same instant as a press they never saw.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        zwp_virtual_keyboard_v1_key(c.keyboard, time(), uint32_t(*it), WL_KEYBOARD_KEY_STATE_RELEASED);
        if (const quint32 mask = c.maskOf(*it)) {
            mods &= ~mask;
            zwp_virtual_keyboard_v1_modifiers(c.keyboard, mods, 0, 0, 0);
        }
    }
    if (!c.wayland->roundtrip()) {
        m_error = QStringLiteral("the connection to the Wayland compositor broke");
        m_connection.reset();
        return false;
    }
    return true;
}
