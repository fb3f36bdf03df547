#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppleSpeechClient;
class LocalWhisperClient;

// One finished clip to text: the on-device model first, and the OS recogniser when the model
// gives nothing (not loaded yet, or an error of its own). Dictation and the AI command's spoken
// instruction go through the same two.
class ClipTranscriber
{
public:
    struct Outcome {
        // What was heard; nothing when both failed. The model's text may be empty.
        std::optional<QString> text;
        // The model's status before it was asked ("idle", "failed: …"), for the log.
        QString modelStatus;
        // Why the model gave no text; nothing when it gave one.
        std::optional<QString> modelError;
        bool modelNotReady = false; // that error was the model not being loaded
        // Why the OS recogniser gave no text either.
        std::optional<QString> fallbackError;
        bool fallbackHeardNothing = false; // that error was "no speech"

        bool usedFallback() const { return modelError.has_value(); }
    };

    ClipTranscriber(LocalWhisperClient *whisper, AppleSpeechClient *fallback);

    // A clip is about to be recorded: when the model is not there to hear it, the OS recogniser
    // loads what it needs while the user speaks rather than after the release.
    void prepare() const;

    // `beforeFallback` hears why the model gave nothing, before the OS recogniser is asked. Never
    // throws; a missing recogniser counts as one that failed.
    QCoro::Task<Outcome> transcribe(QByteArray wav, std::function<void(const Outcome &)> beforeFallback = {}) const;

private:
    QPointer<LocalWhisperClient> m_whisper;
    QPointer<AppleSpeechClient> m_fallback;
};
