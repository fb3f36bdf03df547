#pragma once

#include "platform/KeyEventSource.h"

#include <QPointer>
#include <QHash>
#include <QSet>

#include <functional>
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

    QString readerName() const override;
    bool isConnected() const override;
    bool reconnect() override;
    void deliverPending() override;
    void resynchronise() override;

    // A modifier key (KeyCodes vocabulary) pressed or released by a binding, at `monotonicMs`.
    void pressModifier(quint32 key, bool down, qint64 monotonicMs);
    // Whether a binding holds `key` down now.
    bool holdsModifier(quint32 key) const { return m_held.contains(key); }
    // Whether the window system reports `key` down now or its release arrived within
    // sameKeystrokeWithinMs of `monotonicMs`: a binding that runs as the key comes up then
    // reports the same keystroke again.
    bool windowSystemHeard(quint32 key, qint64 monotonicMs) const;
    // A binding's tap of `key` went to the watchers before the window system told of it. With one
    // of our windows focused the window system tells of that keystroke too, a moment later; its
    // press and release then reach no watcher.
    void expectWindowSystemCopy(quint32 key);
    // The binding's copy of the window system's last keystroke of `key` came: a later binding
    // tap is a keystroke of its own.
    void forgetWindowSystemKeystroke(quint32 key);
    // The desktop ran a key binding of its own (a shortcut of the compositor's, Ctrl+F1 on Plasma):
    // its keys never reached the window system, but they join a modifier held as a chord.
    void keyKeptByDesktop();
    // Hands over the bindings' gestures that have arrived and wait for the event loop; part of
    // deliverPending().
    std::function<void()> deliverPendingBindings;
    // How far apart the two roads may report one keystroke.
    static constexpr qint64 sameKeystrokeWithinMs = 1500;

private:
    void forward(const KeyEvent &event);
    quint64 heldFlags() const;
    // The window system's flags without the keys whose keystroke is a copy.
    quint64 withoutCopies(quint64 flags) const;
    static bool isDown(quint32 key, quint64 flags);

    QPointer<KeyEventSource> m_keys;
    quint64 m_windowSystemFlags = 0;
    QSet<quint32> m_held;
    quint64 m_mergedFlags = 0;
    std::optional<qint64> m_clockOffset; // monotonic minus the window system's event time
    QHash<quint32, qint64> m_windowSystemReleases; // key → when the window system's release of it arrived
    QHash<quint32, qint64> m_copiesAwaited; // key → when a binding tapped it ahead of the window system
    QSet<quint32> m_copiesDown; // keys the window system holds down for a keystroke already tapped
    QSet<quint32> m_bindingHeardWhileDown; // keys whose coming release the binding reported already
};
