#pragma once

#include "platform/HotkeyGrabber.h"

#include <QHash>
#include <QList>

#include <initializer_list>

class QSocketNotifier;
struct _XDisplay;

// Global hot keys through XGrabKey on the root window, on a connection of its own. Each
// combination is grabbed once per lock-key variant (NumLock on or off) so that NumLock does not
// get in the way; Caps Lock is a modifier like any other and makes the combination not match.
// A key taken whole (the fn stand-in) is grabbed with Caps Lock on as well, since no program
// may see it at all.
class X11HotkeyGrabber final : public HotkeyGrabber
{
    Q_OBJECT

public:
    explicit X11HotkeyGrabber(QObject *parent = nullptr);
    ~X11HotkeyGrabber() override;

    int grab(quint32 keyCode, quint32 modifiers) override;
    void release(int id) override;
    int takeKey(quint32 keyCode) override;

private:
    struct Grab {
        int keycode = 0;
        QList<unsigned int> masks; // each also with the lock-key variants
        bool reported = true;      // activated() on a press with the first mask
        bool down = false;
    };

    bool ensureOpen();
    // The key's grab on this display, with every lock-key variant of each mask; throws Error when
    // the display or the key is missing.
    Grab newGrab(quint32 keyCode, std::initializer_list<unsigned int> masks);
    void readEvents();
    int grabMasks(Grab grab);
    void ungrabAll(const Grab &grab);

    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned int m_lockMask = 0; // Caps, Num and Scroll Lock
    QHash<int, Grab> m_grabs;
    int m_nextId = 1;
};
