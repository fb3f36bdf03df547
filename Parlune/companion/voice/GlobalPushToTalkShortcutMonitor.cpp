/*
 * Turns modifier changes from the key source into press and release edges of the Control+Option
 * chord. start() connects to the source and stop() disconnects; between them one flag remembers
 * whether the chord is held, so repeated events cause no repeated signals.
 */
#include "companion/voice/GlobalPushToTalkShortcutMonitor.h"

#include "platform/KeyEvent.h"
#include "platform/KeyEventSource.h"
#include "platform/Log.h"

PARLUNE_LOGGING_CATEGORY(lcGlobalPushToTalk, "GlobalPushToTalkShortcutMonitor")

GlobalPushToTalkShortcutMonitor::GlobalPushToTalkShortcutMonitor(KeyEventSource *source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
}

GlobalPushToTalkShortcutMonitor::~GlobalPushToTalkShortcutMonitor()
{
    stop();
}

void GlobalPushToTalkShortcutMonitor::start()
{
    if (m_tap)
        return;
    // On failure m_tap stays empty, so isRunning() remains false and start() can be called again
    // later.
    if (!m_source || !(m_source->isConnected() || m_source->reconnect())) {
        Log::line(lcGlobalPushToTalk(), QStringLiteral("⚠️ Global push-to-talk: couldn't start ")
                                            + (m_source ? m_source->readerName() : QStringLiteral("the key reader")));
        return;
    }
    m_tap = connect(m_source, &KeyEventSource::keyEvent, this, &GlobalPushToTalkShortcutMonitor::handleGlobalEventTap);
    // A lost connection is the disabled tap: opened again at once.
    m_lost = connect(m_source, &KeyEventSource::disconnected, this, [this] {
        if (m_source)
            m_source->reconnect();
    });
}

void GlobalPushToTalkShortcutMonitor::stop()
{
    // Observers of the property learn that the chord is no longer held, but no Released transition
    // is sent.
    if (m_isShortcutCurrentlyPressed) {
        m_isShortcutCurrentlyPressed = false;
        Q_EMIT isShortcutCurrentlyPressedChanged();
    }
    disconnect(m_tap);
    disconnect(m_lost);
    m_tap = {};
    m_lost = {};
}

void GlobalPushToTalkShortcutMonitor::handleGlobalEventTap(const KeyEvent &event)
{
    if (event.kind != KeyEvent::Kind::FlagsChanged)
        return;
    // Control alone does nothing, adding Option sends Pressed, adding Shift changes nothing, and
    // letting go of either Control or Option sends Released.
    const bool held = (event.flags & KeyCodes::controlFlag) && (event.flags & KeyCodes::optionFlag);
    if (held && !m_isShortcutCurrentlyPressed) {
        // The flag changes before the signals, so a slot that reads the property sees the new
        // state.
        m_isShortcutCurrentlyPressed = true;
        Q_EMIT isShortcutCurrentlyPressedChanged();
        Q_EMIT shortcutTransition(ShortcutTransition::Pressed);
    } else if (!held && m_isShortcutCurrentlyPressed) {
        m_isShortcutCurrentlyPressed = false;
        Q_EMIT isShortcutCurrentlyPressedChanged();
        Q_EMIT shortcutTransition(ShortcutTransition::Released);
    }
}
