#pragma once

#include "support/EventLoop.h"
#include "support/PasteTarget.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <gtest/gtest.h>

// Watches a held key's events on their way into a window: the desktop's repeats, and a Shift
// sent after the hold's end, whose arrival says every event of the hold has been handled.
class HeldKeyWatch : public QObject
{
public:
    explicit HeldKeyWatch(int key) : m_key(key) {}
    int repeats = 0;
    bool shiftSeen = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == m_key && key->isAutoRepeat())
            ++repeats;
        else if (key->key() == Qt::Key_Shift && event->type() == QEvent::KeyRelease)
            shiftSeen = true;
        return false;
    }

private:
    int m_key;
};

// Holds `key` (xdotool's name; `qtKey` as Qt reads it) down on the desktop until `window` has had
// several of its repeats, lets it go, and returns once every event of the hold has been handled.
inline testing::AssertionResult holdUntilRepeated(QObject *window, int qtKey, const QString &key)
{
    HeldKeyWatch watch(qtKey);
    window->installEventFilter(&watch);
    const auto done = [&](testing::AssertionResult result) {
        window->removeEventFilter(&watch);
        return result;
    };
    if (!xdotool({QStringLiteral("keydown"), key}))
        return done(testing::AssertionFailure() << "xdotool could not press the key");
    const bool repeated = EventLoop::runUntil([&] { return watch.repeats >= 6; }, 20000);
    if (!xdotool({QStringLiteral("keyup"), key}))
        return done(testing::AssertionFailure() << "xdotool could not release the key");
    if (!repeated)
        return done(testing::AssertionFailure() << "the desktop did not repeat the held key");
    if (!xdotool({QStringLiteral("key"), QStringLiteral("shift")})
        || !EventLoop::runUntil([&] { return watch.shiftSeen; }, 20000))
        return done(testing::AssertionFailure() << "the Shift sent after the hold never came");
    return done(testing::AssertionSuccess());
}
