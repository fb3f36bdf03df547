#include "platform/linux/X11HeldPress.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace {
// The keys whose meaning is not their text; every other press is replayed by its text alone.
int qtKeyFor(KeySym keysym)
{
    switch (keysym) {
    case XK_Return: return Qt::Key_Return;
    case XK_KP_Enter: return Qt::Key_Enter;
    case XK_BackSpace: return Qt::Key_Backspace;
    case XK_Delete: return Qt::Key_Delete;
    case XK_Tab: return Qt::Key_Tab;
    case XK_Escape: return Qt::Key_Escape;
    case XK_Left: return Qt::Key_Left;
    case XK_Right: return Qt::Key_Right;
    case XK_Home: return Qt::Key_Home;
    case XK_End: return Qt::Key_End;
    default: return 0;
    }
}

Qt::KeyboardModifiers modifiersFor(unsigned int state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & ShiftMask)
        modifiers |= Qt::ShiftModifier;
    if (state & ControlMask)
        modifiers |= Qt::ControlModifier;
    if (state & Mod1Mask)
        modifiers |= Qt::AltModifier;
    if (state & Mod4Mask)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}
} // namespace

KeyboardHold::Press x11HeldPress(Display *display, unsigned int keycode, unsigned int state)
{
    XKeyEvent key{};
    key.type = KeyPress;
    key.display = display;
    key.root = key.window = DefaultRootWindow(display);
    key.keycode = keycode;
    key.state = state;
    // The keysym as the layout, Shift and the lock keys make it; its text from the keysym, so
    // that any character comes through, not only Latin-1.
    char latin1[8];
    KeySym keysym = NoSymbol;
    XLookupString(&key, latin1, sizeof latin1, &keysym, nullptr);
    KeyboardHold::Press press{qtKeyFor(keysym), modifiersFor(state), {}};
    char utf8[8];
    // Control and Alt chords are shortcuts, not text.
    if (!press.key && !(press.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        && xkb_keysym_to_utf8(xkb_keysym_t(keysym), utf8, sizeof utf8) > 1 && static_cast<unsigned char>(utf8[0]) >= 0x20
        && utf8[0] != 0x7f)
        press.text = QString::fromUtf8(utf8);
    return press;
}
