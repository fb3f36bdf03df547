#pragma once

#include "voice/keys/PushToTalkRecognizer.h"

#include <QObject>
#include <QPointer>

#include <functional>

class KeyEventSource;

// Reports when exactly Control+Option (neither Shift nor Command) becomes held and when it stops
// being held, without keeping the keys from the application in front. No sign-in gate. A key
// pressed while the chord is held is a desktop shortcut: reported once, with no release after.
class PushToTalkMonitor : public QObject
{
    Q_OBJECT

public:
    explicit PushToTalkMonitor(KeyEventSource *source,
                               quint64 requiredFlags = KeyCodes::controlFlag | KeyCodes::optionFlag,
                               QObject *parent = nullptr);
    ~PushToTalkMonitor() override;

    // Run later on the event loop, in the order of the key events.
    std::function<void()> onPress;
    std::function<void()> onRelease;
    // The held chord went on into a desktop shortcut: what its press started is void.
    std::function<void()> onShortcut;

    // Subscribes; nothing when already subscribed.
    void install();
    // Unsubscribes and forgets a held set without reporting its release.
    void uninstall();
    bool isInstalled() const { return bool(m_tap); }
    bool isHeld() const { return m_recognizer.isHeld(); }

private:
    void handleEvent(const KeyEvent &event);

    QPointer<KeyEventSource> m_source;
    PushToTalkRecognizer m_recognizer;
    QMetaObject::Connection m_tap;
};
