#pragma once

#include <QList>
#include <QRect>

#include <optional>
#include <vector>

typedef struct _XDisplay Display;

// Takes windows of our own out of the screen for a moment without unmapping them: an empty
// bounding shape keeps the focus and the stacking and lets no window manager animate them out.
// A compositing manager may keep drawing a shaped-out window, so they are made fully transparent
// (_NET_WM_WINDOW_OPACITY 0) as well.
// Then waits until what lies beneath has been painted again (XDamage on the root), so that a
// grab sees the screen as it is without them. Serves every screenshot that must leave our
// panels out.
//
// It has a display connection of its own; use one instance from one thread at a time.
class X11WindowHider
{
public:
    X11WindowHider();
    ~X11WindowHider();
    X11WindowHider(const X11WindowHider &) = delete;
    X11WindowHider &operator=(const X11WindowHider &) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // Hides the windows (and their window-manager frames); returns the screen area they covered.
    QRect hide(const QList<quint64> &windows);
    // Waits until `area` has been repainted and then stayed quiet briefly, at most `maxMs`.
    // Returns whether the repaint was seen.
    bool waitForRepaint(const QRect &area, int maxMs);
    // Gives every hidden window its shape back.
    void restore();

    // A 1×1 read of the root window works: the X server lets us read the screen.
    bool canReadScreen();

private:
    struct Saved {
        unsigned long window = 0;
        bool shaped = false;
        std::vector<short> rects; // x, y, w, h per rectangle, when shaped
        std::optional<unsigned long> opacity; // _NET_WM_WINDOW_OPACITY, when set
    };

    void save(unsigned long window);

    Display *m_display = nullptr;
    unsigned long m_damage = 0;
    int m_damageEvent = 0;
    bool m_hasShape = false;
    std::vector<Saved> m_saved;
};
