#include "platform/wayland/VirtualKeyboard.h"

#include "platform/SentKeys.h"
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
#include <utility>

struct VirtualKeyboard::Connection {
    std::unique_ptr<WaylandConnection> wayland;
    wl_seat *seat = nullptr;
    zwp_virtual_keyboard_manager_v1 *manager = nullptr;
    zwp_virtual_keyboard_v1 *keyboard = nullptr;
    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
    std::optional<Layout> layout; // the one uploaded; nothing: the default
    quint32 group = 0;            // the layout of the keymap that has V
    quint32 vKey = KEY_V;         // the key that gives V in it
    quint32 controlMask = 0;
    quint32 shiftMask = 0;
    QElapsedTimer clock;      // the keys' times
    QElapsedTimer keymapAge;  // since the focused program was given the keymap

    ~Connection()
    {
        if (keyboard)
            zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager)
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (keymap)
            xkb_keymap_unref(keymap);
        if (context)
            xkb_context_unref(context);
    }

    // The key that gives `keysym` without Shift, in the layout `preferred` first, then in any; the
    // evdev code and the layout. Nothing when the keymap has no such key.
    std::optional<std::pair<quint32, quint32>> keyOf(xkb_keysym_t keysym, quint32 preferred) const
    {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
        for (const bool anyLayout : {false, true}) {
            for (xkb_layout_index_t group = 0; group < layouts; ++group) {
                if ((group == preferred) == anyLayout)
                    continue;
                for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
                    const xkb_keysym_t *syms = nullptr;
                    const int count = xkb_keymap_key_get_syms_by_level(keymap, code, group, 0, &syms);
                    if (count == 1 && syms[0] == keysym && code >= 8)
                        return std::pair{quint32(code - 8), quint32(group)};
                }
            }
        }
        return std::nullopt;
    }

    // Compiles `wanted` (or the default layout) and gives it to the compositor as this keyboard's
    // keymap, so the keys sent mean what the chord says whatever the compositor does with it.
    bool sendKeymap(const std::optional<Layout> &wanted, QString *error)
    {
        if (!context)
            context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const QByteArray layouts = wanted ? wanted->layouts.toUtf8() : QByteArray();
        const QByteArray variants = wanted ? wanted->variants.toUtf8() : QByteArray();
        const xkb_rule_names names{nullptr, nullptr, wanted ? layouts.constData() : nullptr,
                                   wanted ? variants.constData() : nullptr, nullptr};
        xkb_keymap *compiled = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        char *text = compiled ? xkb_keymap_get_as_string(compiled, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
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
        if (!sent) {
            if (compiled)
                xkb_keymap_unref(compiled);
            *error = QStringLiteral("no keyboard layout could be compiled for the virtual keyboard");
            return false;
        }
        if (keymap)
            xkb_keymap_unref(keymap);
        keymap = compiled;
        layout = wanted;
        controlMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
        shiftMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
        const auto v = keyOf(XKB_KEY_v, wanted ? quint32(wanted->active) : 0);
        vKey = v ? v->first : KEY_V;
        group = v ? v->second : 0;
        return true;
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
    if (!connection->sendKeymap(m_layoutSource ? m_layoutSource() : std::nullopt, &m_error))
        return false;
    // A compositor that refuses (unauthorized) says so by ending the connection.
    if (!connection->wayland->roundtrip()) {
        m_error = QStringLiteral("the Wayland compositor refused a virtual keyboard");
        return false;
    }
    connection->clock.start();
    connection->keymapAge.start();
    m_connection = std::move(connection);
    return true;
}

bool VirtualKeyboard::pressChord(const QList<int> &keys)
{
    if (!ensureOpen())
        return false;
    Connection &c = *m_connection;
    // The user may have switched layouts since: the keymap follows, before any key goes out.
    if (m_layoutSource) {
        if (const std::optional<Layout> layout = m_layoutSource(); layout && layout != c.layout) {
            if (!c.sendKeymap(layout, &m_error))
                return false;
            c.keymapAge.restart();
        }
    }
    // A new keyboard (or keymap) makes the compositor enter the focused window again with its
    // keymap; a program that is still taking that in drops the keys that come at once.
    if (const qint64 age = c.keymapAge.elapsed(); age < settleMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs - age));
    const auto time = [&c] { return uint32_t(c.clock.elapsed()); };
    const auto code = [&c](int key) { return uint32_t(key == KEY_V ? int(c.vKey) : key); };
    quint32 mods = 0;
    // The layout that has V is the one the keys are read in.
    zwp_virtual_keyboard_v1_modifiers(c.keyboard, mods, 0, 0, c.group);
    for (const int key : keys) {
        SentKeys::shared().sending(int(code(key)) + SentKeys::evdevToX11, true);
        zwp_virtual_keyboard_v1_key(c.keyboard, time(), code(key), WL_KEYBOARD_KEY_STATE_PRESSED);
        if (const quint32 mask = c.maskOf(key)) {
            mods |= mask;
            zwp_virtual_keyboard_v1_modifiers(c.keyboard, mods, 0, 0, c.group);
        }
    }
    wl_display_flush(c.wayland->display());
    // Some programs read a key that comes up in the same instant as a press they never saw.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        SentKeys::shared().sending(int(code(*it)) + SentKeys::evdevToX11, false);
        zwp_virtual_keyboard_v1_key(c.keyboard, time(), code(*it), WL_KEYBOARD_KEY_STATE_RELEASED);
        if (const quint32 mask = c.maskOf(*it)) {
            mods &= ~mask;
            zwp_virtual_keyboard_v1_modifiers(c.keyboard, mods, 0, 0, c.group);
        }
    }
    if (!c.wayland->roundtrip()) {
        m_error = QStringLiteral("the connection to the Wayland compositor broke");
        m_connection.reset();
        return false;
    }
    return true;
}
