#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// A key gesture named by the user's desktop rather than read from the keyboard: a compositor's
// own key binding runs `parlune-gesture NAME PHASE` (or `parlune --gesture NAME PHASE`), which
// hands it to the running instance; sway's bindings run `nop parlune-NAME PHASE`, whose event the
// instance hears on sway's command socket.
enum class KeyGesture { Dictation, AICommand, PushToTalk, Notch, Pill };
// A tap is a press and a release at once; a hold is a press, later its release.
enum class GesturePhase { Press, Release, Tap };

QString toString(KeyGesture gesture);
// The lines a sway user adds to the configuration so the keys reach Parlune: the fn stand-in for
// dictation, Pause for the AI command, Super+Shift+Space for the pill, Right Alt for the notch.
QStringList swayBindingLines();
QString toString(GesturePhase phase);
std::optional<KeyGesture> keyGestureFromString(const QString &raw);
std::optional<GesturePhase> gesturePhaseFromString(const QString &raw);

// One gesture as it goes over the instance's socket, with the sender's monotonic clock in
// milliseconds (two binding commands may reach the instance in another order than they ran).
struct GestureMessage {
    KeyGesture gesture = KeyGesture::Dictation;
    GesturePhase phase = GesturePhase::Tap;
    qint64 sentAtMs = 0;

    // The clock of sentAtMs, shared by every process: CLOCK_MONOTONIC in milliseconds.
    static qint64 nowMs();

    // "gesture NAME PHASE MS"
    QString toLine() const;
    static std::optional<GestureMessage> fromLine(const QString &line);
    // The usage sentence, naming every gesture and phase.
    static QString usage();

    friend bool operator==(const GestureMessage &, const GestureMessage &) = default;
};

Q_DECLARE_METATYPE(GestureMessage)
