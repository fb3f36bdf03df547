/*
 * Holds one handler and a registered flag, which are set together and cleared together.
 */
#include "voice/GlobalHotkey.h"

GlobalHotkey::GlobalHotkey(quint32 identifier, QObject *parent)
    : QObject(parent)
    , m_identifier(identifier)
{
}

quint32 GlobalHotkey::nextIdentifier()
{
    // Counts up from 1 without synchronisation, so callers must stay on one thread.
    static quint32 next = 1;
    return next++;
}

void GlobalHotkey::registerHotkey(quint32, quint32, std::function<void()> handler)
{
    m_handler = std::move(handler);
    m_registered = true;
}

void GlobalHotkey::unregisterHotkey()
{
    m_registered = false;
    m_handler = nullptr;
}
