#pragma once

#include "platform/KeyEvent.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Turns a line such as "0:+fn 120:+shiftL 400:-fn" into the key events a real source would
// report: "+k"/"-k" press and release modifier k (fn shiftL shiftR ctrlL ctrlR optL optR cmdL
// cmdR caps), "letter"/"letterUp" a non-modifier key, "+click"/"-click" the left pointer button,
// "wheel" a wheel step, "away"/"back" the focus moving to a window whose keys go unheard (a native
// one on Wayland) and back; the number is the time in milliseconds.
namespace KeyScript {

struct Modifier {
    quint32 key;
    quint64 bits;
};

inline const QHash<QString, Modifier> &modifiers()
{
    using namespace KeyCodes;
    static const QHash<QString, Modifier> table = {
        {QStringLiteral("fn"), {fn, fnFlag}},
        {QStringLiteral("shiftL"), {leftShift, leftShiftBit | shiftFlag}},
        {QStringLiteral("shiftR"), {rightShift, rightShiftBit | shiftFlag}},
        {QStringLiteral("ctrlL"), {leftControl, leftControlBit | controlFlag}},
        {QStringLiteral("ctrlR"), {rightControl, rightControlBit | controlFlag}},
        {QStringLiteral("optL"), {leftOption, leftOptionBit | optionFlag}},
        {QStringLiteral("optR"), {rightOption, rightOptionBit | optionFlag}},
        {QStringLiteral("cmdL"), {leftCommand, leftCommandBit | commandFlag}},
        {QStringLiteral("cmdR"), {rightCommand, rightCommandBit | commandFlag}},
        {QStringLiteral("caps"), {capsLock, capsLockFlag}},
    };
    return table;
}

inline QList<KeyEvent> parse(const QString &script)
{
    QList<KeyEvent> events;
    QSet<QString> down;
    bool capsLocked = false;
    bool buttonHeld = false;
    bool unheard = false;
    auto flags = [&] {
        quint64 value = capsLocked ? KeyCodes::capsLockFlag : 0;
        if (buttonHeld)
            value |= KeyCodes::pointerButtonHeldFlag;
        if (unheard)
            value |= KeyCodes::unheardWindowFlag;
        for (const QString &name : std::as_const(down))
            value |= modifiers().value(name).bits;
        return value;
    };
    for (const QString &token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype colon = token.indexOf(QLatin1Char(':'));
        const qint64 time = colon > 0 ? token.left(colon).toLongLong() : 0;
        const QString action = token.mid(colon + 1);
        if (action == QLatin1String("letter") || action == QLatin1String("letterUp")) {
            const auto kind = action == QLatin1String("letter") ? KeyEvent::Kind::KeyDown : KeyEvent::Kind::KeyUp;
            events.append({kind, KeyCodes::otherKeyBase + 38, flags(), time});
            continue;
        }
        if (action == QLatin1String("wheel")) {
            events.append({KeyEvent::Kind::PointerButton, 4, flags(), time});
            continue;
        }
        if (action == QLatin1String("away") || action == QLatin1String("back")) {
            unheard = action == QLatin1String("away");
            events.append({KeyEvent::Kind::WindowActivated, 0, flags(), time});
            continue;
        }
        const QString name = action.mid(1);
        const bool press = action.startsWith(QLatin1Char('+'));
        if (name == QLatin1String("click")) {
            // Only the press is an event; the release shows in the flags of what follows.
            buttonHeld = press;
            if (press)
                events.append({KeyEvent::Kind::PointerButton, 1, flags(), time});
            continue;
        }
        if (name == QLatin1String("caps")) {
            if (press)
                capsLocked = !capsLocked;
            if (press)
                events.append({KeyEvent::Kind::FlagsChanged, KeyCodes::capsLock, flags(), time});
            continue;
        }
        if (press)
            down.insert(name);
        else
            down.remove(name);
        events.append({KeyEvent::Kind::FlagsChanged, modifiers().value(name).key, flags(), time});
    }
    return events;
}

} // namespace KeyScript
