#pragma once

#include "platform/KeyEventSource.h"

#include <QPointer>
#include <QHash>
#include <QSet>

#include <optional>

// The window system's key events with the modifier presses of the desktop's key bindings merged
// in, as one source for the key watchers. On a Wayland session the X server hears the keyboard
// only while one of its windows has the focus, so the compositor's bindings press the keys the
// watchers wait for. When both roads report the same key (one of our windows focused), the
// merged key is down while either holds it: one press, one release.
//
// Every event comes out on one clock, the system's monotonic milliseconds.
class GestureKeyEventSource final : public KeyEventSource
{
    Q_OBJECT

public:
    // Takes `keys` (may be null: bindings only) as a child.
    explicit GestureKeyEventSource(KeyEventSource *keys, QObject *parent = nullptr);

    bool isConnected() const override;
    bool reconnect() override;
    void deliverPending() override;
    void resynchronise() override;

    // A modifier key (KeyCodes vocabulary) pressed or released by a binding, at `monotonicMs`.
    void pressModifier(quint32 key, bool down, qint64 monotonicMs);
    // Whether a binding holds `key` down now.
    bool holdsModifier(quint32 key) const { return m_held.contains(key); }
    // Whether the window system reported `key` down at `monotonicMs` or released it shortly
    // before: a binding that runs as the key comes up then reports the same keystroke again.
    bool windowSystemHeard(quint32 key, qint64 monotonicMs) const;

private:
    void forward(const KeyEvent &event);
    quint64 heldFlags() const;
    static bool isDown(quint32 key, quint64 flags);

    QPointer<KeyEventSource> m_keys;
    quint64 m_windowSystemFlags = 0;
    QSet<quint32> m_held;
    quint64 m_mergedFlags = 0;
    std::optional<qint64> m_clockOffset; // monotonic minus the window system's event time
    QHash<quint32, qint64> m_windowSystemReleases; // key → when the window system last let it go
};
