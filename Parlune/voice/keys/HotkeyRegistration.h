#pragma once

#include <QObject>
#include <QString>

// Whether the pill's hot key could be had. X11 lets one program hold a chord: when another one
// (most often the desktop's own shortcuts) already holds it, Parlune has no hot key, and the home
// tab's keys card says which chord is taken.
class HotkeyRegistration : public QObject
{
    Q_OBJECT
    // The chord as this desktop names it ("Super+Shift+Space") while another program holds it;
    // empty once it is ours.
    Q_PROPERTY(QString takenChord READ takenChord NOTIFY changed)

public:
    static HotkeyRegistration &shared();

    QString takenChord() const { return m_takenChord; }
    void setTakenChord(const QString &chord);

    // The pill's chord, Command+Shift+Space in Carbon's terms: Super+Shift+Space here.
    static constexpr quint32 pillKeyCode = 49;
    static constexpr quint32 pillModifiers = 0x300;

    // A key code and Carbon-style modifiers in this desktop's key names.
    static QString chordName(quint32 keyCode, quint32 modifiers);

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
    QString m_takenChord;
};
