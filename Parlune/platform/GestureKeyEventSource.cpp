#include "platform/GestureKeyEventSource.h"

#include "platform/KeyGesture.h"


#include <array>

namespace {
struct Modifier {
    quint32 key;
    quint64 deviceBit; // 0 for fn, which has none
    quint64 kindFlag;
};

using namespace KeyCodes;
constexpr std::array modifiers{
    Modifier{leftCommand, leftCommandBit, commandFlag}, Modifier{rightCommand, rightCommandBit, commandFlag},
    Modifier{leftShift, leftShiftBit, shiftFlag},       Modifier{rightShift, rightShiftBit, shiftFlag},
    Modifier{leftOption, leftOptionBit, optionFlag},    Modifier{rightOption, rightOptionBit, optionFlag},
    Modifier{leftControl, leftControlBit, controlFlag}, Modifier{rightControl, rightControlBit, controlFlag},
    Modifier{fn, 0, fnFlag}};

const Modifier *modifierOf(quint32 key)
{
    for (const Modifier &modifier : modifiers) {
        if (modifier.key == key)
            return &modifier;
    }
    return nullptr;
}
} // namespace

GestureKeyEventSource::GestureKeyEventSource(KeyEventSource *keys, QObject *parent)
    : KeyEventSource(parent)
    , m_keys(keys)
{
    if (!keys)
        return;
    keys->setParent(this);
    connect(keys, &KeyEventSource::keyEvent, this, &GestureKeyEventSource::forward);
    connect(keys, &KeyEventSource::disconnected, this, &KeyEventSource::disconnected);
}

bool GestureKeyEventSource::isConnected() const
{
    // Bindings always arrive; without a window system source there is nothing to lose.
    return !m_keys || m_keys->isConnected();
}

bool GestureKeyEventSource::reconnect()
{
    return !m_keys || m_keys->reconnect();
}

void GestureKeyEventSource::deliverPending()
{
    if (m_keys)
        m_keys->deliverPending();
}

void GestureKeyEventSource::resynchronise()
{
    if (m_keys)
        m_keys->resynchronise();
}

bool GestureKeyEventSource::isDown(quint32 key, quint64 flags)
{
    const Modifier *modifier = modifierOf(key);
    if (!modifier)
        return false;
    return (flags & (modifier->deviceBit ? modifier->deviceBit : modifier->kindFlag)) != 0;
}

quint64 GestureKeyEventSource::heldFlags() const
{
    quint64 flags = 0;
    for (const quint32 key : m_held) {
        if (const Modifier *modifier = modifierOf(key))
            flags |= modifier->deviceBit | modifier->kindFlag;
    }
    return flags;
}

void GestureKeyEventSource::forward(const KeyEvent &event)
{
    if (!m_clockOffset)
        m_clockOffset = GestureMessage::nowMs() - event.timeMs;
    KeyEvent out = event;
    out.timeMs = event.timeMs + *m_clockOffset;
    if (event.kind != KeyEvent::Kind::FlagsChanged) {
        out.flags = event.flags | heldFlags();
        Q_EMIT keyEvent(out);
        return;
    }
    const quint64 before = m_mergedFlags;
    if (modifierOf(event.key) && isDown(event.key, m_windowSystemFlags) && !isDown(event.key, event.flags))
        m_windowSystemReleases.insert(event.key, out.timeMs);
    m_windowSystemFlags = event.flags;
    m_mergedFlags = m_windowSystemFlags | heldFlags();
    // The other road already holds this key (or still does): the watchers saw the change once.
    if (modifierOf(event.key) && isDown(event.key, before) == isDown(event.key, m_mergedFlags))
        return;
    out.flags = m_mergedFlags;
    Q_EMIT keyEvent(out);
}

bool GestureKeyEventSource::windowSystemHeard(quint32 key, qint64 monotonicMs) const
{
    // A binding's command starts a new process, which takes a few hundred milliseconds.
    constexpr qint64 sameKeystrokeWithinMs = 1500;
    if (isDown(key, m_windowSystemFlags))
        return true;
    const auto released = m_windowSystemReleases.constFind(key);
    return released != m_windowSystemReleases.cend() && monotonicMs >= *released && monotonicMs - *released < sameKeystrokeWithinMs;
}

void GestureKeyEventSource::pressModifier(quint32 key, bool down, qint64 monotonicMs)
{
    if (!modifierOf(key))
        return;
    if (down == m_held.contains(key))
        return;
    const quint64 before = m_mergedFlags;
    if (down)
        m_held.insert(key);
    else
        m_held.remove(key);
    m_mergedFlags = m_windowSystemFlags | heldFlags();
    if (isDown(key, before) == isDown(key, m_mergedFlags))
        return;
    Q_EMIT keyEvent(KeyEvent{KeyEvent::Kind::FlagsChanged, key, m_mergedFlags, monotonicMs});
}
