#include "platform/GestureKeyEventSource.h"

#include "platform/KeyGesture.h"

#include <algorithm>
#include <array>
#include <cstdlib>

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

QString GestureKeyEventSource::readerName() const
{
    return m_keys ? m_keys->readerName() + QStringLiteral(" and the desktop's shortcuts") : QStringLiteral("the desktop's shortcuts");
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
    if (deliverPendingBindings)
        deliverPendingBindings();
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

quint64 GestureKeyEventSource::withoutCopies(quint64 flags) const
{
    for (const quint32 key : m_copiesDown) {
        const Modifier *copy = modifierOf(key);
        flags &= ~copy->deviceBit;
        // The kind stays while its other key is down (left Alt with a copied right Alt).
        const bool kindStillDown = std::any_of(modifiers.cbegin(), modifiers.cend(), [&](const Modifier &other) {
            return other.kindFlag == copy->kindFlag && other.deviceBit && (flags & other.deviceBit);
        });
        if (!kindStillDown)
            flags &= ~copy->kindFlag;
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
        out.flags = withoutCopies(event.flags) | heldFlags();
        Q_EMIT keyEvent(out);
        return;
    }
    const bool modifier = modifierOf(event.key) != nullptr;
    const bool pressed = modifier && !isDown(event.key, m_windowSystemFlags) && isDown(event.key, event.flags);
    const bool released = modifier && isDown(event.key, m_windowSystemFlags) && !isDown(event.key, event.flags);
    if (pressed) {
        // Awaited by arrival, not by the events' own times: the two roads' clocks only roughly agree.
        if (const auto awaited = m_copiesAwaited.constFind(event.key);
            awaited != m_copiesAwaited.cend() && GestureMessage::nowMs() - *awaited < sameKeystrokeWithinMs)
            m_copiesDown.insert(event.key);
        m_copiesAwaited.remove(event.key);
    }
    const bool copy = modifier && m_copiesDown.contains(event.key);
    if (released) {
        if (copy)
            m_copiesDown.remove(event.key);
        else if (!m_bindingHeardWhileDown.remove(event.key))
            m_windowSystemReleases.insert(event.key, GestureMessage::nowMs());
    }
    const quint64 before = m_mergedFlags;
    m_windowSystemFlags = event.flags;
    m_mergedFlags = withoutCopies(m_windowSystemFlags) | heldFlags();
    if (copy)
        return;
    // The other road already holds this key (or still does): the watchers saw the change once.
    if (modifier && isDown(event.key, before) == isDown(event.key, m_mergedFlags))
        return;
    out.flags = m_mergedFlags;
    Q_EMIT keyEvent(out);
}

void GestureKeyEventSource::expectWindowSystemCopy(quint32 key)
{
    if (modifierOf(key))
        m_copiesAwaited.insert(key, GestureMessage::nowMs());
}

void GestureKeyEventSource::forgetWindowSystemKeystroke(quint32 key)
{
    m_windowSystemReleases.remove(key);
    if (isDown(key, m_windowSystemFlags))
        m_bindingHeardWhileDown.insert(key);
}

bool GestureKeyEventSource::windowSystemHeard(quint32 key, qint64 monotonicMs) const
{
    // Down as the copy of an earlier binding's tap, the keystroke was already paired with that one;
    // a binding that reports it now shows the pairing wrong (the earlier tap had no copy: a native
    // program had the keys), and its tap is the only one the watchers get of it.
    if (isDown(key, m_windowSystemFlags))
        return !m_copiesDown.contains(key);
    const auto released = m_windowSystemReleases.constFind(key);
    // By arrival: the window system's own event times map onto this clock only roughly, late by
    // however long its first event took to reach us.
    return released != m_windowSystemReleases.cend() && std::abs(monotonicMs - *released) < sameKeystrokeWithinMs;
}

void GestureKeyEventSource::keyKeptByDesktop()
{
    Q_EMIT keyEvent(KeyEvent{KeyEvent::Kind::KeyDown, KeyCodes::otherKeyBase, m_mergedFlags & ~KeyCodes::unheardWindowFlag, GestureMessage::nowMs()});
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
    m_mergedFlags = withoutCopies(m_windowSystemFlags) | heldFlags();
    if (isDown(key, before) == isDown(key, m_mergedFlags))
        return;
    // The compositor heard this key whatever window is in front.
    Q_EMIT keyEvent(KeyEvent{KeyEvent::Kind::FlagsChanged, key, m_mergedFlags & ~KeyCodes::unheardWindowFlag, monotonicMs});
}
