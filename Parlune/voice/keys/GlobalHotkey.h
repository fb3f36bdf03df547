#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class HotkeyGrabber;

// A system-wide hot key (Command+Shift+Space toggles the pill). One grab delivers each press
// exactly once, and only for the registered key with exactly the registered modifiers.
class GlobalHotkey : public QObject
{
    Q_OBJECT

public:
    GlobalHotkey(HotkeyGrabber *grabber, quint32 identifier, QObject *parent = nullptr);
    ~GlobalHotkey() override;

    // The next instance number; the first instance of the process gets 2.
    static quint32 nextIdentifier();

    // `keyCode` and Carbon-style `modifiers` (Command 0x100, Shift 0x200, Option 0x800, Control 0x1000).
    void registerHotkey(quint32 keyCode, quint32 modifiers, std::function<void()> handler);
    // Safe to call more than once.
    void unregisterHotkey();
    bool isRegistered() const { return m_grabId > 0; }
    quint32 identifier() const { return m_identifier; }

private:
    QPointer<HotkeyGrabber> m_grabber;
    quint32 m_identifier;
    quint32 m_keyCode = 49;
    quint32 m_modifiers = 0x300;
    int m_grabId = 0;
    std::function<void()> m_handler;
    QMetaObject::Connection m_connection;
};
