#pragma once

#include <QString>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

// Keys typed and the pointer moved on a KWin desktop through its fake-input protocol: they go
// through KWin's own input stack, so they reach its global shortcuts and the program under the
// pointer or with the focus as a device's would.
class KWinFakeInput
{
public:
    // `waylandDisplay` is the socket's path.
    explicit KWinFakeInput(const QString &waylandDisplay);
    ~KWinFakeInput();
    KWinFakeInput(const KWinFakeInput &) = delete;
    KWinFakeInput &operator=(const KWinFakeInput &) = delete;

    bool isReady() const { return m_input != nullptr; }

    // A key (an X keysym name such as "Menu", "Super_L", "space", "a") down or up.
    bool press(const QString &key);
    bool release(const QString &key);
    // Presses `keys` in order and releases them in reverse ("Super_L+Shift_L+space").
    bool chord(const QString &keys);
    // Types plain text: letters, digits, space and common punctuation of a US keyboard.
    bool type(const QString &text);
    // Moves the pointer to `x`, `y` of the desktop.
    bool moveTo(int x, int y);
    // Presses and releases a pointer button (1 left, 2 middle, 3 right) where the pointer is.
    bool click(int button);

    // The evdev code of a keysym name (0 when unknown), and whether it needs Shift on a US layout.
    static int keyCode(const QString &key, bool *shifted = nullptr);

private:
    bool send(int code, bool down);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    org_kde_kwin_fake_input *m_input = nullptr;
};
