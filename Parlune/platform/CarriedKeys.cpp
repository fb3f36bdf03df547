#include "platform/CarriedKeys.h"

#include <utility>

CarriedKeys::Verdict CarriedKeys::accept(unsigned int keycode, bool press, std::uint32_t time, bool markedRepeat)
{
    // Below 8 there are no X keycodes: a key made up by the application itself.
    if (keycode < 8 || keycode >= m_keys.size())
        return Verdict::Pass;
    Key &key = m_keys[keycode];
    // X repeats only the key pressed last: once another key went down, a press of this one that
    // looks like a repeat is the user's own (a key held on by the server, pressed again).
    const bool afterAnotherKey = press && m_lastPress && *m_lastPress != keycode;
    if (press)
        m_lastPress = keycode;
    if (m_waiting && m_waitingRelease) {
        const unsigned int waiting = *m_waiting;
        m_waiting.reset();
        m_waitingRelease = false;
        // A press at the release's own time is the other half of the pair: that press is the
        // user's, judged below. Anything else shows the release alone was the key typed.
        if (!(waiting == keycode && press && key.releasedAt == time))
            m_typed = waiting;
    }
    if (m_waiting) {
        if (*m_waiting == keycode && !press) {
            // A repeat's release, or the hand lifting: the next event tells.
            key.released = true;
            key.releasedAt = time;
            return Verdict::Drop;
        }
        if (*m_waiting == keycode && (!key.released || key.releasedAt == time || markedRepeat)) {
            // A second pair: the key repeats, it was never typed here.
            m_waiting.reset();
            key.state = State::Carried;
            return Verdict::Drop;
        }
        typed(*m_waiting);
    }
    if (!press && key.downAtFocus && key.state == State::Up && m_lastPress && *m_lastPress != keycode && !m_typed) {
        // Held down by the server since the focus, pressed again after other keys: only the
        // release came through. It was typed.
        key.downAtFocus = false;
        key.released = true;
        key.releaseSeen = true;
        key.carryEnded = false;
        key.releasedAt = time;
        m_typed = keycode;
        return Verdict::Drop;
    }
    if (!press && key.state == State::Carried && m_lastPress && *m_lastPress != keycode && !m_typed) {
        // Repeating from before, it stopped at another key; its release now may be all the
        // server lets through of the user pressing it again (it held it down all along). Kept
        // back: a press at the same time would make it one of X's repeat pairs instead.
        key.state = State::Up;
        key.released = true;
        key.releaseSeen = true;
        key.carryEnded = false;
        key.releasedAt = time;
        m_waiting = keycode;
        m_waitingRelease = true;
        return Verdict::Wait;
    }
    key.downAtFocus = key.downAtFocus && press;
    if (!press) {
        const bool seen = key.state == State::Down;
        key.carryEnded = key.state == State::Carried;
        key.state = State::Up;
        key.released = true;
        key.releaseSeen = seen;
        key.releasedAt = time;
        return seen ? Verdict::Pass : Verdict::Drop;
    }
    switch (key.state) {
    case State::Down:
        return Verdict::Pass; // the window's own key, repeating
    case State::Carried:
        if (!afterAnotherKey)
            return Verdict::Drop;
        key.state = State::Down;
        return Verdict::Pass;
    case State::Waiting:
        return Verdict::Drop;
    case State::Up:
        break;
    }
    const bool repeat = markedRepeat || (key.released && key.releasedAt == time) || std::exchange(key.downAtFocus, false);
    if (!repeat || key.releaseSeen || afterAnotherKey) {
        key.state = State::Down;
        return Verdict::Pass;
    }
    if (key.carryEnded) {
        key.state = State::Carried;
        return Verdict::Drop;
    }
    key.state = State::Waiting;
    key.released = false;
    m_waiting = keycode;
    return Verdict::Wait;
}

void CarriedKeys::typed(unsigned int keycode)
{
    Key &key = m_keys[keycode];
    // Its release, if one came, was the hand lifting.
    key.state = key.released ? State::Up : State::Down;
    key.releaseSeen = key.released;
    key.carryEnded = false;
    m_waiting.reset();
    m_typed = keycode;
}

std::optional<unsigned int> CarriedKeys::takeTyped()
{
    return std::exchange(m_typed, std::nullopt);
}

std::optional<unsigned int> CarriedKeys::flush()
{
    if (m_waiting && m_waitingRelease) {
        m_typed = *m_waiting;
        m_waiting.reset();
        m_waitingRelease = false;
    } else if (m_waiting) {
        typed(*m_waiting);
    }
    return takeTyped();
}

void CarriedKeys::downAtFocus(unsigned int keycode)
{
    if (keycode >= 8 && keycode < m_keys.size())
        m_keys[keycode].downAtFocus = true;
}

void CarriedKeys::handedOn(const std::vector<unsigned int> &stillDown, bool typed)
{
    for (const unsigned int keycode : stillDown) {
        if (keycode < 8 || keycode >= m_keys.size())
            continue;
        if (typed)
            m_keys[keycode].downAtFocus = true;
        else
            m_keys[keycode].state = State::Carried;
    }
    // Below every keycode: any press after it follows another key.
    if (typed)
        m_lastPress = 0;
}

std::vector<unsigned int> CarriedKeys::stillDownFromFocus() const
{
    std::vector<unsigned int> keys;
    for (unsigned int keycode = 8; keycode < m_keys.size(); ++keycode) {
        if (m_keys[keycode].downAtFocus)
            keys.push_back(keycode);
    }
    return keys;
}

void CarriedKeys::reset()
{
    m_keys.fill(Key{});
    m_waiting.reset();
    m_waitingRelease = false;
    m_typed.reset();
    m_lastPress.reset();
}
