#pragma once

#include "screen/AICommandPrompt.h"
#include "screen/CapturedFrame.h"
#include "screen/ScreenContextCapture.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppleSpeechClient;
class ClaudeClient;
class Clock;
class CommandIndicator;
class CursorVisibility;
class FrontmostApplication;
class LocalWhisperClient;
class QTimer;
class ScreenCapture;
class UserNotificationCenter;

// Turns a tap or hold of the AI-command key into an answer at the cursor: the screen under the
// mouse, the focused window's text and an optional spoken instruction go to the model, and the
// cleaned answer is pasted into the focused field, or copied with a notification when no field
// takes text. One command runs at a time. Main thread only.
class AICommandSession : public QObject
{
    Q_OBJECT

public:
    // The microphone as the command uses it.
    class Recorder
    {
    public:
        virtual ~Recorder() = default;
        // Throws an exception whose description is logged; the command then goes on without voice.
        virtual QCoro::Task<void> start() = 0;
        // The whole WAV file, or nothing when nothing usable was recorded.
        virtual std::optional<QByteArray> stop() = 0;
        virtual bool isRecording() const = 0;
        // Average power of the latest audio in dBFS; nothing when not recording.
        virtual std::optional<double> averagePower() = 0;
    };
    using SnapshotSource = std::function<QCoro::Task<ScreenContextCapture::Snapshot>()>;

    struct Services {
        LocalWhisperClient *whisper = nullptr;   // shared with dictation
        // The OS recogniser that hears the instruction when the model cannot; shared with dictation.
        AppleSpeechClient *speechFallback = nullptr;
        ClaudeClient *claude = nullptr;
        ScreenCapture *screenCapture = nullptr;  // null: no screenshot
        CommandIndicator *indicator = nullptr;   // null: nothing shows the command
        Recorder *recorder = nullptr;            // null: a 16 kHz mono microphone recorder of its own
        SnapshotSource snapshot;                 // empty: an empty snapshot
        CursorVisibility *cursor = nullptr;
        UserNotificationCenter *notifications = nullptr;
        const FrontmostApplication *frontmost = nullptr; // tells a terminal that exposes no role
        const Clock *clock = nullptr;            // null: the system clock
        AICommandPrompt::RandomSource random;    // empty: the system's
        // Types the answer at the cursor and keeps it in the clipboard history under `source`
        // (dictation's paste in the application); empty: not typed.
        std::function<void(const QString &answer, const QString &source)> paste;
        // Keeps an answer that was only copied in the clipboard history under `source`.
        std::function<void(const QString &answer, const QString &source)> keepCopied;
    };

    explicit AICommandSession(Services services, QObject *parent = nullptr);
    ~AICommandSession() override;

    // A hold of the key: visual mode, screenshot and snapshot, recording. Returns once recording
    // runs or failed to start.
    QCoro::Task<void> begin();
    // The end of that hold: returns once the answer is delivered and the visual mode has ended.
    QCoro::Task<void> end();
    // A tap: the whole command without voice.
    QCoro::Task<void> triggerSilent();
    // The hold turned out to be another gesture (a key joined it): the recording, screenshot and
    // snapshot it began are dropped and nothing is sent. Returns once the visual mode has ended.
    QCoro::Task<void> cancel();

    // A command is under way (from begin() or a tap until delivery).
    bool isRunning() const { return m_phase != Phase::Idle; }
    // A hold records, or is being cancelled: nothing of it has been sent, nor will be.
    bool sendsNothingYet() const { return m_phase == Phase::Holding || m_phase == Phase::Cancelling; }
    bool isRecording() const;

    // The level timer's interval while it runs (1000/30 ms for the pulse, 1000/60 ms for the
    // microphone), else 0; and one of its ticks.
    int levelTimerIntervalMs() const;
    void tickLevel();
    double smoothedLevel() const { return m_smoothedLevel; }

    // Clips up to this size (the header and half a second) carry no instruction.
    static constexpr qsizetype minimumVoiceWavBytes = 16044;
    static constexpr int maxImagePixels = 1280;
    static constexpr double jpegQuality = 0.65;
    static constexpr int maxTokens = 800;
    static constexpr int notificationPreviewCharacters = 120;
    static inline const QString historySource = QStringLiteral("AI Answer");
    static inline const QString notificationTitle = QStringLiteral("Parlune — answer copied");
    static inline const QString notificationIdentifierPrefix = QStringLiteral("parlune.ai-command.clipboard.");
    static inline const QString unreadablePageTitle = QStringLiteral("Parlune could not read the page");
    // An answer is never typed into a password field: it is copied, and the user told why.
    static inline const QString passwordFieldTitle = QStringLiteral("Parlune did not paste into a password field");
    static inline const QString passwordFieldBody = QStringLiteral("The answer is on the clipboard: ");
    // Nor into a password prompt of the desktop that came up while the answer was on its way (the
    // title is the paste's own).
    static inline const QString promptInFrontBody =
        QStringLiteral("The answer is on the clipboard because a password prompt is in front, and Parlune never types into "
                       "one. Press Ctrl+V where you want it: ");
    // A desktop that asks the user before Parlune may see the screen has no yes yet.
    static inline const QString screenNotAllowedTitle = QStringLiteral("Parlune could not see your screen");
    // A hold with speech in which no words could be made out asks the model nothing.
    static inline const QString nothingHeardTitle = QStringLiteral("Parlune heard no instruction");
    static inline const QString nothingHeardBody =
        QStringLiteral("Nothing was sent because no words could be made out in what was recorded while you held the key: "
                       "hold it again and speak, or press it briefly to work from the screen alone.");
    // The microphone went away while the key was held: the command goes on with what was said.
    static inline const QString microphoneLostTitle = QStringLiteral("The microphone went away");
    static inline const QString microphoneLostBody =
        QStringLiteral(" while you held the AI command's key. The command goes on with what was recorded until then; the "
                       "next one records again once a microphone is back.");
    static inline const QString screenNotAllowedBody =
        QStringLiteral("Your desktop has not allowed Parlune's screenshots, so the AI command worked without a picture. "
                       "Allow them in Parlune's Settings → Permissions: press Ask on Screenshots and allow it in the "
                       "desktop's dialog.");

private:
    enum class Phase { Idle, Holding, Cancelling, Finishing };
    struct ClaudeResult {
        QString text;
        bool isPlaceholder = false;
    };
    // The spoken instruction of a hold: its words, or that a recording long enough to hold some
    // gave none.
    struct Instruction {
        QString text;
        bool unheard = false;
    };
    struct LastAttempt {
        QString placeholderPasted;
        QString appBundleID;
        QString focusedRole;
        QDateTime at;
    };
    // A screenshot, or why the screen could not be read (empty when access was refused, which
    // the command treats as having no screen at all).
    struct Screenshot {
        std::optional<CapturedFrame> frame;
        QString unreadable;
        bool notAllowed = false; // the desktop has no yes from the user
    };
    class VisualModeGuard;

    QCoro::Task<ClaudeResult> runClaude(QString voiceInstruction, Screenshot screen, ScreenContextCapture::Snapshot ax);
    void deliver(const ClaudeResult &result, const ScreenContextCapture::Snapshot &ax);
    QList<ClaudeClient::Message> buildHistory() const;
    QCoro::Task<Screenshot> startScreenshot(bool logFailure);
    QCoro::Task<ScreenContextCapture::Snapshot> startSnapshot();
    QCoro::Task<Instruction> transcribe(std::optional<QByteArray> wav);
    void enterVisualMode();
    void startPulseTimer(double rate, double low, double high);
    void startMicLevelPoll();
    void exitVisualMode();
    QDateTime now() const;
    static void postClipboardNotification(QPointer<UserNotificationCenter> center, const QString &preview);
    static void post(QPointer<UserNotificationCenter> center, const QString &identifierPrefix, const QString &title,
                     const QString &body);
    // Once per launch: a browser that keeps its pages off the accessibility bus gave no text.
    void tellWhenBrowserHidesItsPage(const ScreenContextCapture::Snapshot &ax, const QString &windowClass);
    // Once per launch: the desktop has not allowed screenshots, and where the user allows them.
    void tellWhenScreenNotAllowed(const Screenshot &screen);

    Services m_services;
    std::unique_ptr<Recorder> m_ownRecorder;
    Recorder *m_audio;
    QTimer *m_levelTimer;
    enum class LevelSource { Pulse, Microphone } m_levelSource = LevelSource::Pulse;
    double m_pulseRate = 0, m_pulseLow = 0, m_pulseHigh = 0;
    qint64 m_pulseStartMs = 0;
    double m_smoothedLevel = 0;
    bool m_cursorHidden = false;
    std::optional<QCoro::Task<Screenshot>> m_pendingScreenTask;
    std::optional<QCoro::Task<ScreenContextCapture::Snapshot>> m_pendingAXSnapshot;
    std::optional<LastAttempt> m_lastAttempt;
    bool m_toldBrowserHidesPages = false;
    bool m_toldScreenNotAllowed = false;
    Phase m_phase = Phase::Idle;
    // Ends still owed to begins that were ignored because a command ran.
    int m_ignoredBegins = 0;
    // Bumped when a hold's end starts, so a begin still waiting for the microphone stands down.
    quint64 m_holdGeneration = 0;
};
