#pragma once

#include <QMetaType>
#include <QString>

// What the pill shows of push-to-talk: idle, recording, transcribing, or an error with its text.
struct VoiceUIState {
    enum class Kind { Idle, Recording, Transcribing, Error };
    Kind kind = Kind::Idle;
    QString message; // set for Error only

    static VoiceUIState idle() { return {}; }
    static VoiceUIState recording() { return {Kind::Recording, {}}; }
    static VoiceUIState transcribing() { return {Kind::Transcribing, {}}; }
    static VoiceUIState error(QString message) { return {Kind::Error, std::move(message)}; }

    bool operator==(const VoiceUIState &) const = default;
};
Q_DECLARE_METATYPE(VoiceUIState)
