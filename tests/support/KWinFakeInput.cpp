/*
 * Each key or pointer request goes out on one Wayland connection and is followed by a round trip,
 * so KWin has processed it before the call returns. The constructor looks for the fake-input
 * global; if it finds none, m_input stays null and send(), moveTo() and click() return false. Key
 * names become evdev codes in keyCode() and leave through send(), while the pointer methods issue
 * their requests directly. chord() and type() run the event loop between keys, so the test's own
 * windows can react.
 */
#include "support/KWinFakeInput.h"

#include "support/EventLoop.h"

#include "fake-input-client-protocol.h"

#include <QHash>
#include <QStringList>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstring>

namespace {
// Runs once per advertised global, during the constructor's first round trip. Version 4 is the
// first with the keyboard_key request that send() uses, so an older global is left unbound.
void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto **input = static_cast<org_kde_kwin_fake_input **>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        *input = static_cast<org_kde_kwin_fake_input *>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
// Needed although it does nothing: libwayland aborts when an event meets a null listener entry.
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kRegistry{global, globalRemove};
} // namespace

KWinFakeInput::KWinFakeInput(const QString &waylandDisplay)
{
    m_display = wl_display_connect(waylandDisplay.toLocal8Bit().constData());
    if (!m_display)
        return;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistry, &m_input);
    // The globals arrive only in answer to the registry request; before this returns, m_input is
    // still null.
    wl_display_roundtrip(m_display);
    if (m_input) {
        org_kde_kwin_fake_input_authenticate(m_input, "Parlune tests", "types the keys of a journey");
        wl_display_roundtrip(m_display);
    }
}

KWinFakeInput::~KWinFakeInput()
{
    // The proxies belong to the connection, so they go before it is closed.
    if (m_input)
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(m_input));
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

int KWinFakeInput::keyCode(const QString &key, bool *shifted)
{
    static const QHash<QString, int> named{
        {QStringLiteral("Menu"), KEY_COMPOSE},       {QStringLiteral("Pause"), KEY_PAUSE},      {QStringLiteral("space"), KEY_SPACE},
        {QStringLiteral("Return"), KEY_ENTER},       {QStringLiteral("Escape"), KEY_ESC},       {QStringLiteral("BackSpace"), KEY_BACKSPACE},
        {QStringLiteral("Tab"), KEY_TAB},            {QStringLiteral("Super_L"), KEY_LEFTMETA}, {QStringLiteral("Shift_L"), KEY_LEFTSHIFT},
        {QStringLiteral("Control_L"), KEY_LEFTCTRL}, {QStringLiteral("Alt_L"), KEY_LEFTALT},    {QStringLiteral("Alt_R"), KEY_RIGHTALT},
        {QStringLiteral("Control_R"), KEY_RIGHTCTRL}, {QStringLiteral("v"), KEY_V},
    };
    // A US keyboard's printable keys, unshifted then shifted.
    static const QString rows[][2] = {
        {QStringLiteral("1234567890-="), QStringLiteral("!@#$%^&*()_+")},
        {QStringLiteral("qwertyuiop[]"), QStringLiteral("QWERTYUIOP{}")},
        {QStringLiteral("asdfghjkl;'"), QStringLiteral("ASDFGHJKL:\"")},
        {QStringLiteral("zxcvbnm,./"), QStringLiteral("ZXCVBNM<>?")},
    };
    // Evdev codes run on without gaps along each row, so a key's code is the row's first plus its
    // column: "%" is at index 4 of the shifted digits, giving KEY_1 + 4, which is KEY_5, with
    // Shift.
    static const int firstCode[] = {KEY_1, KEY_Q, KEY_A, KEY_Z};
    if (shifted)
        *shifted = false;
    if (const auto it = named.constFind(key); it != named.cend())
        return *it;
    if (key.size() != 1)
        return 0;
    if (key == QLatin1String(" "))
        return KEY_SPACE;
    for (int row = 0; row < 4; ++row) {
        for (int shift = 0; shift < 2; ++shift) {
            if (const qsizetype at = rows[row][shift].indexOf(key.at(0)); at >= 0) {
                if (shifted)
                    *shifted = shift == 1;
                return firstCode[row] + int(at);
            }
        }
    }
    return 0;
}

bool KWinFakeInput::send(int code, bool down)
{
    if (!m_input || code == 0)
        return false;
    org_kde_kwin_fake_input_keyboard_key(m_input, uint32_t(code), down ? 1 : 0);
    return wl_display_roundtrip(m_display) >= 0;
}

bool KWinFakeInput::moveTo(int x, int y)
{
    if (!m_input)
        return false;
    org_kde_kwin_fake_input_pointer_motion_absolute(m_input, wl_fixed_from_int(x), wl_fixed_from_int(y));
    return wl_display_roundtrip(m_display) >= 0;
}

bool KWinFakeInput::click(int button)
{
    static constexpr uint32_t codes[] = {BTN_LEFT, BTN_MIDDLE, BTN_RIGHT};
    if (!m_input || button < 1 || button > 3)
        return false;
    org_kde_kwin_fake_input_button(m_input, codes[button - 1], WL_POINTER_BUTTON_STATE_PRESSED);
    org_kde_kwin_fake_input_button(m_input, codes[button - 1], WL_POINTER_BUTTON_STATE_RELEASED);
    return wl_display_roundtrip(m_display) >= 0;
}

// Shift is not added here: "A" sends the same code as "a", so a caller holds "Shift_L" itself.
bool KWinFakeInput::press(const QString &key)
{
    return send(keyCode(key), true);
}

bool KWinFakeInput::release(const QString &key)
{
    return send(keyCode(key), false);
}

bool KWinFakeInput::chord(const QString &keys)
{
    const QStringList parts = keys.split(u'+');
    for (const QString &part : parts) {
        if (!press(part))
            return false;
        EventLoop::runFor(30);
    }
    bool released = true;
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        // release() stands before the && so that the remaining keys are still let go after one
        // fails.
        released = release(*it) && released;
        EventLoop::runFor(30);
    }
    return released;
}

bool KWinFakeInput::type(const QString &text)
{
    for (const QChar c : text) {
        bool shifted = false;
        const int code = keyCode(QString(c), &shifted);
        if (code == 0)
            return false;
        if (shifted)
            send(KEY_LEFTSHIFT, true);
        const bool sent = send(code, true) && send(code, false);
        // Shift goes up before the result is checked, so a failed key does not return with it
        // still held.
        if (shifted)
            send(KEY_LEFTSHIFT, false);
        if (!sent)
            return false;
        EventLoop::runFor(20);
    }
    return true;
}
