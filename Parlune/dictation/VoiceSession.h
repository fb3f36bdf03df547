#pragma once

#include "voice/recognition/ClipTranscriber.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class AccessibilityReader;
class AppleSpeechClient;
class AudioCaptureManager;
class FrontmostApplication;
class KeyEventSource;
class LocalWhisperClient;
class OverlayWindowController;
class PillModel;
class PillPresenter;
class PushToTalkMonitor;

// Push-to-talk dictation from key to pasted text: record while Control+Option (or the
// activation key) is held, then transcribe, clean, count, log, copy and route the text.
class VoiceSession : public QObject
{
    Q_OBJECT

public:
    struct State {
        enum class Kind { Idle, Recording, Transcribing, Error };
        Kind kind = Kind::Idle;
        QString message; // for Error
        bool operator==(const State &other) const = default;
        QString toString() const;
    };

    // What the session needs of the desktop; any may be null (no Control+Option monitor, no
    // frontmost application known).
    struct Services {
        KeyEventSource *keys = nullptr;
        const FrontmostApplication *frontmost = nullptr;
        // Tells whether the focused field takes a password (none: never known to).
        AccessibilityReader *accessibility = nullptr;
    };

    VoiceSession(PillPresenter *pillController, PillModel *pillModel, OverlayWindowController *overlay,
                 Services services, QObject *parent = nullptr);
    ~VoiceSession() override;

    State state() const { return m_state; }

    // The on-device transcriber; the AI command shares it so that one model is loaded.
    LocalWhisperClient *localWhisper() const { return m_localWhisper; }
    // The OS recogniser that hears a clip when the on-device model cannot; the AI command shares it.
    AppleSpeechClient *appleFallback() const { return m_appleFallback; }
    ClipTranscriber transcriber() const { return {m_localWhisper, m_appleFallback}; }
    AudioCaptureManager *capture() const { return m_capture; }
    PushToTalkMonitor *pushToTalk() const { return m_ptt; }

    // Push-to-talk: start recording on the key's hold, finish (transcribe, deliver) on release.
    // Neither throws: failures end on the pill.
    QCoro::Task<void> startRecording();
    QCoro::Task<void> finishRecording();
    // The held chord was a desktop shortcut: the recording is dropped unheard and nothing is
    // delivered.
    void abandonRecording();

    // The focused field of the application in front: an ordinary one, one known to take a
    // password, or one that may take a password and cannot be read (a browser that keeps its pages
    // off the accessibility bus).
    enum class Field { Ordinary, Password, Unread };

    // The last step of a dictation: the transcript and the recording's length in seconds. Words
    // for a password field, or for one that cannot be read, are pasted and kept nowhere: no log
    // entry, no history, no clipboard.
    void deliver(const QString &raw, double durationSec, Field field);
    void deliver(const QString &raw, double durationSec, bool intoPasswordField = false)
    {
        deliver(raw, durationSec, intoPasswordField ? Field::Password : Field::Ordinary);
    }
    QCoro::Task<Field> focusedField() const;
    // Whether the focused field takes a password or may and cannot be read.
    QCoro::Task<bool> focusTakesPassword() const;

    // Average power of the microphone in decibels while recording; nothing when not recording.
    std::optional<double> recorderAveragePower() const;

    static inline const QString tooShortMessage = QStringLiteral("Too short — hold Ctrl+Alt longer next time.");
    static inline const QString modelWarmingMessage = QStringLiteral(
        "Voice model still setting up — try again in a minute. (Parlune is downloading a one-time speech model.)");
    // The 44-byte header and half a second of 16 kHz 16-bit mono audio.
    static constexpr qsizetype minimumWavBytes = 16044;
    static constexpr int errorClearMs = 6000;

    // The notice of a dictation that the simpler recogniser heard because the speech model is not
    // here: why, and what to do.
    struct Notice {
        QString title;
        QString body;
    };
    static Notice withoutModelNotice(const LocalWhisperClient &whisper);
    // The notice of a dictation whose microphone went away while it recorded.
    static Notice microphoneLostNotice(const QString &reason);

Q_SIGNALS:
    // Once per run: a dictation was heard by the simpler recogniser because the on-device model
    // is missing (failed, or still downloading).
    void dictatedWithoutModel(const VoiceSession::Notice &notice);
    // The microphone went away mid-dictation: the dictation ended there with what it had.
    void microphoneLost(const VoiceSession::Notice &notice);

private:
    void setState(State state);
    void setPillVoiceState(int kind, const QString &message = {});
    void scheduleErrorClear();
    void endOnLostMicrophone(const QString &reason);
    std::optional<QString> frontmostName() const;
    QString frontmostIdentifier(bool *desktopOrSelf) const;

    PushToTalkMonitor *m_ptt = nullptr;
    AudioCaptureManager *m_capture;
    LocalWhisperClient *m_localWhisper;
    AppleSpeechClient *m_appleFallback;
    QPointer<PillPresenter> m_pillController;
    QPointer<PillModel> m_pillModel;
    QPointer<OverlayWindowController> m_overlay;
    const FrontmostApplication *m_frontmost;
    AccessibilityReader *m_accessibility;
    State m_state;
    // Bumped by every recording that starts: results and timers of an older recording leave
    // a newer one alone.
    quint64 m_generation = 0;
    bool m_toldWithoutModel = false;
    // Why the microphone went away, for the dictation it ended.
    std::optional<QString> m_lostMicrophone;
};
