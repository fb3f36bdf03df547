#pragma once

#include "voice/keys/CommandTapRecognizer.h"

#include <QObject>
#include <QPointer>

#include <functional>

class KeyEventSource;

// Watches the left Command key for solo taps (the dashboard key when it is bound to left Command).
class CommandTapDetector : public QObject
{
    Q_OBJECT

public:
    CommandTapDetector(KeyEventSource *source, double tapWindowSeconds, QObject *parent = nullptr);
    ~CommandTapDetector() override;

    // Keeps the callback and subscribes to the key source. Callers uninstall first.
    void install(std::function<void()> onTap);
    // Unsubscribes; the callback stays.
    void uninstall();
    bool isInstalled() const { return bool(m_tap); }
    double tapWindow() const { return double(m_recognizer.tapWindowMs()) / 1000.0; }

private:
    QPointer<KeyEventSource> m_source;
    CommandTapRecognizer m_recognizer;
    QMetaObject::Connection m_tap;
    std::function<void()> m_onTap;
};
