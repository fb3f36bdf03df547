/*
 * Pairs an identifier fixed at construction with a handler held from registerHotkey() until
 * unregisterHotkey().
 */
#pragma once

#include <QObject>

#include <functional>

// A system-wide hot key (Command+Shift+Space toggles the pill).
class GlobalHotkey : public QObject
{
    Q_OBJECT

public:
    explicit GlobalHotkey(quint32 identifier, QObject *parent = nullptr);

    static quint32 nextIdentifier();

    // Registering again replaces the earlier handler.
    void registerHotkey(quint32 keyCode, quint32 modifiers, std::function<void()> handler);
    void unregisterHotkey();
    bool isRegistered() const { return m_registered; }

private:
    quint32 m_identifier;
    bool m_registered = false;
    // Emptied on unregistering, which also releases whatever the handler captured.
    std::function<void()> m_handler;
};
