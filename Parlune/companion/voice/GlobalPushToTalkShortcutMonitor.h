#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class KeyEventSource;
struct KeyEvent;

namespace RerozPushToTalkShortcut {
// The edges of the companion's Control+Option chord.
enum class ShortcutTransition { None, Pressed, Released };
} // namespace RerozPushToTalkShortcut

// Publishes when Control and Option become both held and when they stop being both held,
// whatever else is down, listening to the session's keys without taking any from their owner.
class GlobalPushToTalkShortcutMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isShortcutCurrentlyPressed READ isShortcutCurrentlyPressed NOTIFY isShortcutCurrentlyPressedChanged)

public:
    using ShortcutTransition = RerozPushToTalkShortcut::ShortcutTransition;

    // Opens nothing; `source` is the process's key source (none: start() reports the failure).
    explicit GlobalPushToTalkShortcutMonitor(KeyEventSource *source = nullptr, QObject *parent = nullptr);
    ~GlobalPushToTalkShortcutMonitor() override;

    // Subscribes to the key source; nothing when already running.
    void start();
    // Unsubscribes and forgets a held chord without publishing its release.
    void stop();
    bool isRunning() const { return bool(m_tap); }
    bool isShortcutCurrentlyPressed() const { return m_isShortcutCurrentlyPressed; }

    void handleGlobalEventTap(const KeyEvent &event);

Q_SIGNALS:
    // Only Pressed and Released are sent; a subscriber sees the edges after it subscribed.
    void shortcutTransition(RerozPushToTalkShortcut::ShortcutTransition transition);
    void isShortcutCurrentlyPressedChanged();

private:
    QPointer<KeyEventSource> m_source;
    QMetaObject::Connection m_tap;
    QMetaObject::Connection m_lost;
    bool m_isShortcutCurrentlyPressed = false;
};
