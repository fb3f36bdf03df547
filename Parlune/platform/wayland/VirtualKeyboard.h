#pragma once

#include "platform/wayland/SwayKeyboardLayout.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Keys typed through the Wayland compositor's virtual keyboard (zwp_virtual_keyboard_v1), which
// wlroots compositors and KWin offer: they reach the focused native Wayland program as typed keys.
// A connection of its own to the compositor named by WAYLAND_DISPLAY, opened at first use and
// again after it broke. Its keymap is the layout the compositor applies to its keyboards, where
// the compositor says which (sway), read again at each chord: the key sent for V is the key that
// layout puts V on.
class VirtualKeyboard
{
public:
    VirtualKeyboard();
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard &) = delete;
    VirtualKeyboard &operator=(const VirtualKeyboard &) = delete;

    using Layout = SwayKeyboardLayout::Layout;
    // Where the layout of the compositor's keyboards is read, at each chord; nothing: the
    // default layout (XKB's, from XKB_DEFAULT_LAYOUT or US).
    void followLayout(std::function<std::optional<Layout>()> source) { m_layoutSource = std::move(source); }

    // Presses `keys` (evdev codes of the US layout: KEY_V is the key that gives V in the layout in
    // use; Control and Shift among them act as modifiers) in order and releases them in reverse. False, with error() saying why, when the compositor offers no
    // virtual keyboard or the connection failed.
    bool pressChord(const QList<int> &keys);
    // Whether the compositor offers a virtual keyboard (the connection is opened to find out).
    bool isOffered() { return ensureOpen(); }
    // Whether the compositor lists one among what it offers, without making a keyboard.
    static bool isAdvertised();
    // Keys wait this long after the keyboard was made, so that the focused program has taken it in.
    static constexpr int settleMs = 500;
    QString error() const;

private:
    struct Connection;
    bool ensureOpen();
    std::unique_ptr<Connection> m_connection;
    std::function<std::optional<Layout>()> m_layoutSource;
    QString m_error;
};
