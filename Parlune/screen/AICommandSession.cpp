/*
 * Runs one AI command at a time, from key press to delivered answer. A hold goes through begin()
 * and then end() or cancel(), while a tap runs whole in triggerSilent(). Screenshot, accessibility
 * snapshot and recording are gathered, the recording is transcribed, the model is asked, and the
 * answer is pasted or left on the clipboard. m_phase keeps commands from overlapping, and the
 * level timer feeds the indicator meanwhile. The session can be destroyed during an await, so its
 * coroutines check a QPointer before touching members again.
 */
#include "screen/AICommandSession.h"

#include "app/cloud/ClaudeClient.h"
#include "app/cloud/NetworkError.h"
#include "dictation/SystemPaste.h"
#include "dictation/TranscriptPostProcessor.h"
#include "platform/AccessibilityAdvice.h"
#include "platform/Clock.h"
#include "platform/CursorVisibility.h"
#include "platform/FrontmostApplication.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"
#include "platform/SecretPrompts.h"
#include "platform/UserNotificationCenter.h"
#include "screen/AICommandAnswer.h"
#include "screen/CommandIndicator.h"
#include "screen/ScreenCapture.h"
#include "voice/recognition/ClipTranscriber.h"
#include "voice/recording/AudioCaptureManager.h"
#include "voice/recording/WavRecorder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <numbers>

PARLUNE_LOGGING_CATEGORY(lcAICommandSession, "AICommandSession")

namespace {
// Integer division makes these 33 ms and 16 ms.
constexpr int kPulseIntervalMs = 1000 / 30;
constexpr int kMicPollIntervalMs = 1000 / 60;

// The session's own recorder: the microphone at 16 kHz, one channel.
class MicrophoneRecorder final : public AICommandSession::Recorder
{
public:
    // `lost` hears of a microphone that went away mid-recording; the recording ends there and
    // stop() hands back what came before.
    explicit MicrophoneRecorder(std::function<void(const QString &reason)> lost)
    {
        // The capture object is also the connection's context, so the callback, which may hold a
        // pointer to the session, cannot be called once the recorder is gone.
        QObject::connect(&m_capture, &AudioCaptureManager::interrupted, &m_capture, std::move(lost));
    }
    QCoro::Task<void> start() override { return m_capture.start(); }
    std::optional<QByteArray> stop() override
    {
        std::optional<AudioCaptureManager::Clip> clip = m_capture.stop();
        return clip ? std::optional(clip->data) : std::nullopt;
    }
    bool isRecording() const override { return m_capture.recorder() && m_capture.recorder()->isRecording(); }
    std::optional<double> averagePower() override
    {
        WavRecorder *recorder = m_capture.recorder();
        if (!recorder || !recorder->isRecording())
            return std::nullopt;
        // The meters are refreshed right before the reading, so each poll gets the current level
        // and not that of an earlier tick.
        recorder->updateMeters();
        return recorder->averagePower(0);
    }

private:
    AudioCaptureManager m_capture;
};

QString commandFailureText(std::exception_ptr error)
{
    // Rethrowing lets the handlers sort the error by type. The first match wins, so the specific
    // types must stay ahead of std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const ClaudeClient::ClientError &e) {
        return e.description();
    } catch (const NetworkError &e) {
        return e.message;
    } catch (const AudioCaptureManager::CaptureError &e) {
        return e.description();
    } catch (const ScreenCapture::CaptureError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void info(const QString &text)
{
    Log::line(lcAICommandSession(), text);
}

void error(const QString &text)
{
    Log::warning(lcAICommandSession(), text);
}
} // namespace

// Leaves the visual mode and ends the command on every way out of end() and a tap, thrown
// errors included, so the pointer never stays hidden.
class AICommandSession::VisualModeGuard
{
public:
    explicit VisualModeGuard(AICommandSession *session)
        : m_session(session)
    {
    }
    // The session may have been destroyed while the guarded coroutine was suspended; the QPointer
    // is then null and nothing is touched. Otherwise the phase turns Idle last, so a new command
    // is accepted only after the visuals have been taken down.
    ~VisualModeGuard()
    {
        if (!m_session)
            return;
        m_session->exitVisualMode();
        m_session->m_phase = Phase::Idle;
    }
    VisualModeGuard(const VisualModeGuard &) = delete;
    VisualModeGuard &operator=(const VisualModeGuard &) = delete;

private:
    QPointer<AICommandSession> m_session;
};

AICommandSession::AICommandSession(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_levelTimer(new QTimer(this))
{
    // A recorder passed in replaces the session's own, and this notice of a lost microphone is
    // wired up only for the latter. The callback does not end the command: the phase stays Holding
    // until end() or cancel().
    if (!m_services.recorder)
        m_ownRecorder = std::make_unique<MicrophoneRecorder>([this](const QString &reason) {
            info(QStringLiteral("AI Command: the microphone stopped mid-recording: ") + reason);
            QString why = reason;
            if (!why.isEmpty())
                why[0] = why[0].toUpper();
            post(m_services.notifications, QStringLiteral("parlune.ai-command.microphone-lost."), microphoneLostTitle,
                 why + microphoneLostBody);
        });
    m_audio = m_services.recorder ? m_services.recorder : m_ownRecorder.get();
    if (!m_services.random)
        m_services.random = AICommandPrompt::systemRandom();
    m_levelTimer->setTimerType(Qt::PreciseTimer);
    connect(m_levelTimer, &QTimer::timeout, this, &AICommandSession::tickLevel);
}

AICommandSession::~AICommandSession()
{
    // Needed besides the guard: during a hold no guard exists yet, and one that outlives the
    // session does nothing.
    if (m_cursorHidden && m_services.cursor)
        m_services.cursor->unhide();
}

QDateTime AICommandSession::now() const
{
    return (m_services.clock ? *m_services.clock : Clock::system()).now();
}

bool AICommandSession::isRecording() const
{
    return m_audio->isRecording();
}

// MARK: visual mode

void AICommandSession::enterVisualMode()
{
    // m_cursorHidden pairs one hide() with one unhide(), so entering or leaving the visual mode
    // twice does not unbalance the pointer's state.
    if (m_services.cursor && !m_cursorHidden) {
        m_services.cursor->hide();
        m_cursorHidden = true;
    }
    if (m_services.indicator)
        m_services.indicator->commandStarted();
    startPulseTimer(0.5, 0.1, 0.3);
}

// Moves the indicator along a sine between low and high, at rate cycles per second. It replaces
// whichever level source was running, as both share one timer.
void AICommandSession::startPulseTimer(double rate, double low, double high)
{
    m_levelTimer->stop();
    m_levelSource = LevelSource::Pulse;
    m_pulseRate = rate;
    m_pulseLow = low;
    m_pulseHigh = high;
    // Monotonic time, so a change of the wall clock during a command does not make the pulse jump.
    m_pulseStartMs = (m_services.clock ? *m_services.clock : Clock::system()).monotonicMs();
    m_levelTimer->start(kPulseIntervalMs);
}

void AICommandSession::startMicLevelPoll()
{
    m_levelTimer->stop();
    m_levelSource = LevelSource::Microphone;
    m_smoothedLevel = 0.08;
    m_levelTimer->start(kMicPollIntervalMs);
}

int AICommandSession::levelTimerIntervalMs() const
{
    return m_levelTimer->isActive() ? m_levelTimer->interval() : 0;
}

void AICommandSession::tickLevel()
{
    double level = 0;
    if (m_levelSource == LevelSource::Pulse) {
        const double t = ((m_services.clock ? *m_services.clock : Clock::system()).monotonicMs() - m_pulseStartMs) / 1000.0;
        // Midpoint plus half the span times the sine. With rate 0.5 and bounds 0.1 and 0.3, the
        // level is 0.2 at the start, 0.3 after half a second, and repeats every two seconds.
        level = (m_pulseLow + m_pulseHigh) / 2 + (m_pulseHigh - m_pulseLow) / 2 * std::sin(2 * std::numbers::pi * m_pulseRate * t);
    } else {
        const std::optional<double> power = m_audio->averagePower();
        // Maps -50 to 0, -25 to 0.5 and 0 to 1, clamping what lies outside. Without a reading the
        // target is 0, and the indicator sinks gradually.
        const double raw = power ? std::clamp((*power + 50) / 50, 0.0, 1.0) : 0.0;
        // Rises quickly and falls slowly, so that short gaps between words do not make the
        // indicator flicker. From 0.08 with a raw value of 0.5, the smoothed level becomes 0.08 +
        // 0.42 × 0.65 = 0.353, shown as about 0.48 after the gain.
        m_smoothedLevel += (raw - m_smoothedLevel) * (raw > m_smoothedLevel ? 0.65 : 0.2);
        level = std::min(m_smoothedLevel * 1.35, 1.0);
    }
    if (m_services.indicator)
        m_services.indicator->commandLevel(level);
}

void AICommandSession::exitVisualMode()
{
    m_levelTimer->stop();
    if (m_services.indicator)
        m_services.indicator->commandEnded();
    if (m_cursorHidden && m_services.cursor) {
        m_services.cursor->unhide();
        m_cursorHidden = false;
    }
}

// MARK: capture

QCoro::Task<AICommandSession::Screenshot> AICommandSession::startScreenshot(bool logFailure)
{
    QPointer<ScreenCapture> capture = m_services.screenCapture;
    if (!capture)
        co_return Screenshot{};
    QString description;
    bool refused = false;
    bool notAllowed = false;
    try {
        // Awaited into a variable of its own: GCC destroys a temporary awaited inside a braced
        // initialiser before the initialiser copies it.
        CapturedFrame frame = co_await capture->captureCurrent(maxImagePixels, jpegQuality);
        co_return Screenshot{std::move(frame), QString()};
    } catch (const ScreenCapture::CaptureError &e) {
        description = e.description();
        refused = e.kind() == ScreenCapture::CaptureError::Kind::Latched;
        notAllowed = e.kind() == ScreenCapture::CaptureError::Kind::NotAllowed;
    } catch (...) {
        description = commandFailureText(std::current_exception());
    }
    if (logFailure)
        Log::line(lcAICommandSession(), QStringLiteral("Brenvoll AICommandSession: screen capture failed: ") + description);
    // A latched refusal leaves the reason empty, so neither the prompt nor the stock answer
    // mentions it. The log line above still has the description.
    co_return Screenshot{std::nullopt, refused ? QString() : description, notAllowed};
}

QCoro::Task<ScreenContextCapture::Snapshot> AICommandSession::startSnapshot()
{
    // A coroutine of its own, so that a source that fails at once fails where it is awaited.
    if (!m_services.snapshot)
        co_return ScreenContextCapture::Snapshot{};
    co_return co_await m_services.snapshot();
}

// MARK: the three entries

QCoro::Task<void> AICommandSession::begin()
{
    // Counting the refused begin lets the matching end() or cancel() be refused too. Otherwise the
    // release of the second key press could finish or cancel a command it did not start.
    if (m_phase != Phase::Idle) {
        ++m_ignoredBegins;
        info(QStringLiteral("AI Command: begin ignored, a command is running"));
        co_return;
    }
    m_phase = Phase::Holding;
    // Remembered to find out, after the microphone has started, whether this very hold is still
    // on; end() and cancel() both raise the counter.
    const quint64 generation = m_holdGeneration;
    QPointer<AICommandSession> self(this);
    enterVisualMode();
    // Both start before the microphone, which may wait for its permission: they describe the
    // screen and the focused field at the moment the key went down.
    m_pendingScreenTask = startScreenshot(true);
    m_pendingAXSnapshot = startSnapshot();
    ClipTranscriber(m_services.whisper, m_services.speechFallback).prepare();
    try {
        co_await m_audio->start();
        // Starting the microphone poll after the hold has ended would replace the pulse of the
        // finishing stage, or leave the timer running after the visual mode was left.
        if (!self || self->m_holdGeneration != generation)
            co_return; // the hold already ended
        info(QStringLiteral("AI Command: mic capture started"));
        startMicLevelPoll();
    } catch (...) {
        if (!self)
            co_return;
        // The hold goes on without a microphone: the phase stays Holding, the first pulse keeps
        // running, and end() can still ask from the screen and the focused field.
        error(QStringLiteral("AI Command: mic start failed: ") + commandFailureText(std::current_exception()));
    }
}

QCoro::Task<void> AICommandSession::end()
{
    // Comes before the phase check. If a second begin() arrives while a first command is
    // finishing, the counter goes to 1, and the end() that follows takes it back to 0 and leaves
    // the first command alone.
    if (m_ignoredBegins > 0) {
        --m_ignoredBegins;
        info(QStringLiteral("AI Command: end ignored, its begin was ignored"));
        co_return;
    }
    if (m_phase == Phase::Finishing || m_phase == Phase::Cancelling) {
        info(QStringLiteral("AI Command: end ignored, a command is running"));
        co_return;
    }
    // Set before the first await, so that a begin() or a tap arriving while this coroutine is
    // suspended is refused.
    m_phase = Phase::Finishing;
    ++m_holdGeneration;
    QPointer<AICommandSession> self(this);
    VisualModeGuard guard(this);

    startPulseTimer(0.9, 0.25, 0.55);
    const std::optional<QByteArray> wav = m_audio->stop();

    Screenshot frame;
    if (m_pendingScreenTask) {
        // The task moves into this coroutine's frame before it is awaited, so it survives the
        // session's destruction. The reset matters as well: a moved-from optional still holds a
        // value, and the next command would await a spent task.
        auto task = std::move(*m_pendingScreenTask);
        m_pendingScreenTask.reset();
        frame = co_await std::move(task);
        if (!self)
            co_return;
        tellWhenScreenNotAllowed(frame);
    }
    ScreenContextCapture::Snapshot ax;
    if (m_pendingAXSnapshot) {
        auto task = std::move(*m_pendingAXSnapshot);
        m_pendingAXSnapshot.reset();
        ax = co_await std::move(task);
    } else {
        // Without a snapshot from begin(), one is taken now and describes the present focus.
        ax = co_await startSnapshot();
    }
    if (!self)
        co_return;

    const Instruction voice = co_await transcribe(wav);
    if (!self)
        co_return;
    if (voice.unheard) {
        // Asking without the words would answer something the user did not ask.
        info(QStringLiteral("AI Command: no words in the recording, nothing asked"));
        post(m_services.notifications, QStringLiteral("parlune.ai-command.nothing-heard."), nothingHeardTitle, nothingHeardBody);
        co_return;
    }
    const ClaudeResult result = co_await runClaude(voice.text, frame, ax);
    if (!self)
        co_return;
    deliver(result, ax);
}

QCoro::Task<void> AICommandSession::cancel()
{
    if (m_ignoredBegins > 0) {
        --m_ignoredBegins;
        info(QStringLiteral("AI Command: cancel ignored, its begin was ignored"));
        co_return;
    }
    // Only a hold can be cancelled. Once end() has taken over, or when nothing runs, the call has
    // no effect.
    if (m_phase != Phase::Holding)
        co_return;
    m_phase = Phase::Cancelling;
    ++m_holdGeneration;
    info(QStringLiteral("AI Command: hold cancelled, nothing sent"));
    QPointer<AICommandSession> self(this);
    VisualModeGuard guard(this);
    // The returned recording is dropped, so nothing of it reaches a recogniser or the model.
    m_audio->stop();
    // Awaited so that nothing still running refers to the session; their results are dropped.
    if (m_pendingScreenTask) {
        auto task = std::move(*m_pendingScreenTask);
        m_pendingScreenTask.reset();
        co_await std::move(task);
        if (!self)
            co_return;
    }
    if (m_pendingAXSnapshot) {
        auto task = std::move(*m_pendingAXSnapshot);
        m_pendingAXSnapshot.reset();
        co_await std::move(task);
    }
}

QCoro::Task<void> AICommandSession::triggerSilent()
{
    if (m_phase != Phase::Idle) {
        info(QStringLiteral("AI Command: tap ignored, a command is running"));
        co_return;
    }
    // Finishing from the start, since a tap has no holding stage: a stray end() or cancel() during
    // it is ignored.
    m_phase = Phase::Finishing;
    info(QStringLiteral("AI Command: silent trigger (tap)"));
    QPointer<AICommandSession> self(this);
    VisualModeGuard guard(this);
    // Entered after the guard exists, so an exception from here on still brings the pointer back.
    enterVisualMode();

    // Started first and awaited last, so that the screenshot and the snapshot run side by side and
    // show nearly the same moment. Only locals are used between the two awaits, so one check of
    // the session after both is enough.
    auto screenshot = startScreenshot(false);
    const ScreenContextCapture::Snapshot ax = co_await startSnapshot();
    const Screenshot frame = co_await std::move(screenshot);
    if (!self)
        co_return;
    tellWhenScreenNotAllowed(frame);
    startPulseTimer(0.9, 0.25, 0.55);
    const ClaudeResult result = co_await runClaude(QString(), frame, ax);
    if (!self)
        co_return;
    deliver(result, ax);
}

QCoro::Task<AICommandSession::Instruction> AICommandSession::transcribe(std::optional<QByteArray> wav)
{
    // A recording no larger than the minimum is treated like none at all, and no recogniser is
    // called for it.
    if (!wav || wav->size() <= minimumVoiceWavBytes || (!m_services.whisper && !m_services.speechFallback))
        co_return Instruction{};
    const ClipTranscriber transcriber(m_services.whisper, m_services.speechFallback);
    auto beforeFallback = [](const ClipTranscriber::Outcome &outcome) {
        error(QStringLiteral("AI Command: whisper failed — ") + *outcome.modelError);
    };
    // From here on only locals and free functions are used, so this coroutine needs no check that
    // the session still exists.
    const ClipTranscriber::Outcome outcome = co_await transcriber.transcribe(*wav, beforeFallback);
    // The log line relies on the transcriber filling fallbackError whenever it returns no text.
    if (!outcome.text) {
        error(QStringLiteral("AI Command: the fallback recogniser failed too — ") + *outcome.fallbackError);
        co_return Instruction{{}, true};
    }
    const QString text = TranscriptPostProcessor::process(*outcome.text);
    info(QStringLiteral("AI Command: voice transcribed (%1 chars)").arg(text.size()));
    // Words that vanish in post-processing count as unheard, just as a failed recognition does,
    // and end() then stops before asking the model.
    co_return Instruction{text, text.isEmpty()};
}

// MARK: the model

QList<ClaudeClient::Message> AICommandSession::buildHistory() const
{
    if (!m_lastAttempt)
        return {};
    return AICommandPrompt::buildHistory(m_lastAttempt->placeholderPasted, m_lastAttempt->at, now());
}

QCoro::Task<AICommandSession::ClaudeResult> AICommandSession::runClaude(QString voiceInstruction, Screenshot screen,
                                                                        ScreenContextCapture::Snapshot ax)
{
    const std::optional<CapturedFrame> &frame = screen.frame;
    // With no text and no picture there is nothing to ask about, so the model is not called. The
    // stock answer is flagged as a placeholder and remembered for the next command; a known reason
    // for the unreadable screen is preferred over a random text.
    if (voiceInstruction.isEmpty() && ax.focusedValue.isEmpty() && ax.windowText.isEmpty() && !frame) {
        if (!screen.unreadable.isEmpty())
            co_return ClaudeResult{AICommandPrompt::unreadableScreenAnswer(screen.unreadable), true};
        co_return ClaudeResult{AICommandPrompt::randomPlaceholder(m_services.random), true};
    }

    const QString system = AICommandPrompt::buildSystemPrompt(ax, !voiceInstruction.isEmpty(), frame.has_value(),
                                                              m_services.random, screen.unreadable);
    const QString userText = AICommandPrompt::buildUserText(voiceInstruction, ax);
    std::optional<QByteArray> image;
    std::optional<QString> label;
    if (frame) {
        image = frame->jpegData;
        label = AICommandPrompt::imageLabel(frame->imagePixelSize);
    }
    QString text;
    try {
        // Thrown into the handler below, so a missing client is reported in the same way as a
        // failed request.
        if (!m_services.claude)
            throw std::runtime_error("no model client");
        ReplyStreamPtr stream = m_services.claude->streamMessage(system, buildHistory(), userText, image, label,
                                                                 ClaudeClient::Model::Haiku45, maxTokens);
        // The members needed were read before this await; what follows uses locals and free
        // functions only, so a session destroyed in the meantime is not touched.
        text = co_await ReplyStream::collect(stream);
    } catch (...) {
        const QString description = commandFailureText(std::current_exception());
        error(QStringLiteral("AI Command: Claude error — ") + description);
        // The failure is delivered as an ordinary answer. Being flagged as a placeholder, it also
        // becomes the remembered turn for the next command.
        co_return ClaudeResult{QStringLiteral("Something went wrong on my end — ") + description + QStringLiteral(". Try again in a moment."), true};
    }
    const QString cleaned = AICommandAnswer::sanitizeOutput(text.trimmed());
    // Tested on the cleaned text, as that is what the user receives and what the history would
    // repeat.
    co_return ClaudeResult{cleaned, AICommandPrompt::isPlaceholder(cleaned)};
}

// MARK: delivery

void AICommandSession::deliver(const ClaudeResult &result, const ScreenContextCapture::Snapshot &ax)
{
    const QString &answer = result.text;
    // An empty reply leaves the user's clipboard alone.
    if (answer.isEmpty()) {
        info(QStringLiteral("AI Command: empty answer, nothing delivered"));
        return;
    }
    // The snapshot's window class comes first, as it belongs to the moment of the command; the
    // window now in front is asked only when the snapshot has none.
    QString windowClass = ax.appBundleID;
    if (windowClass.isEmpty() && m_services.frontmost) {
        if (const auto app = m_services.frontmost->frontmost())
            windowClass = app->bundleIdentifier;
    }
    // The snapshot was taken before the answer was asked for: a password prompt of the desktop may
    // have come up since.
    const bool promptInFront = m_services.frontmost && SecretPrompts::inFront(*m_services.frontmost);
    // A field of unknown kind (a page kept off the accessibility bus) gets the answer as any
    // other: only a field known to take a password, and the desktop's prompts, do not.
    const AICommandAnswer::Delivery mode = ax.focusedIsSecret || promptInFront
        ? AICommandAnswer::Delivery::ClipboardOnly
        : AICommandAnswer::deliveryFor(ax.focusedRole, windowClass);

    // Both modes put the answer on the clipboard, and before any paste, so the user still has it
    // if the paste does not land.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(answer);

    if (mode == AICommandAnswer::Delivery::Paste) {
        // The paste records the answer in the history under our label; the clipboard already
        // holds the answer, so the restore keeps it there.
        if (m_services.paste)
            m_services.paste(answer, historySource);
        info(QStringLiteral("AI Command: pasted at cursor + clipboard (role=%1)").arg(ax.focusedRole));
    } else {
        if (m_services.keepCopied)
            m_services.keepCopied(answer, historySource);
        // The prompt is tested before the password field, so when both hold, the notification
        // names the prompt that is in front now.
        if (promptInFront) {
            post(m_services.notifications, notificationIdentifierPrefix, SystemPaste::promptInFrontTitle,
                 promptInFrontBody + Graphemes::left(answer, notificationPreviewCharacters));
            info(QStringLiteral("AI Command: a password prompt is in front — clipboard only, nothing pasted"));
        } else if (ax.focusedIsSecret) {
            post(m_services.notifications, notificationIdentifierPrefix, passwordFieldTitle,
                 passwordFieldBody + Graphemes::left(answer, notificationPreviewCharacters));
            info(QStringLiteral("AI Command: the focused field takes a password — clipboard only, nothing pasted"));
        } else {
            postClipboardNotification(m_services.notifications, answer);
            info(QStringLiteral("AI Command: clipboard-only delivery (role=%1)").arg(ax.focusedRole));
        }
    }

    // Keeps at most one earlier turn. A real answer clears it, so a later command does not appear
    // to reply to a question already dealt with; an empty reply returned earlier and leaves it as
    // it was.
    if (result.isPlaceholder)
        m_lastAttempt = LastAttempt{answer, ax.appBundleID, ax.focusedRole, now()};
    else
        m_lastAttempt.reset();
    tellWhenBrowserHidesItsPage(ax, windowClass);
}

void AICommandSession::tellWhenBrowserHidesItsPage(const ScreenContextCapture::Snapshot &ax, const QString &windowClass)
{
    // A snapshot with the application's name was taken with accessibility on; a browser of the
    // Chromium kind whose window showed no page (its title and buttons are no page) keeps its
    // pages off the accessibility bus.
    if (m_toldBrowserHidesPages || ax.appName.isEmpty() || !ax.pageHidden || !ax.focusedValue.isEmpty()
        || !AccessibilityAdvice::isChromium(windowClass))
        return;
    // Set before posting, so the session gives this advice at most once, however many commands
    // meet such a browser.
    m_toldBrowserHidesPages = true;
    info(QStringLiteral("AI Command: %1 gave no text (its page accessibility is off)").arg(ax.appName));
    post(m_services.notifications, QStringLiteral("parlune.ai-command.unreadable-page."), unreadablePageTitle,
         AccessibilityAdvice::chromiumNoText(ax.appName));
}

void AICommandSession::tellWhenScreenNotAllowed(const Screenshot &screen)
{
    // The refusal would recur with each command, so the user hears of it only the first time.
    if (!screen.notAllowed || m_toldScreenNotAllowed)
        return;
    m_toldScreenNotAllowed = true;
    post(m_services.notifications, QStringLiteral("parlune.ai-command.screen-not-allowed."), screenNotAllowedTitle,
         screenNotAllowedBody);
}

void AICommandSession::postClipboardNotification(QPointer<UserNotificationCenter> center, const QString &preview)
{
    post(center, notificationIdentifierPrefix, notificationTitle, Graphemes::left(preview, notificationPreviewCharacters));
}

void AICommandSession::post(QPointer<UserNotificationCenter> center, const QString &identifierPrefix,
                            const QString &title, const QString &body)
{
    if (!center)
        return;
    UserNotificationCenter::Request request;
    // A fresh UUID gives each notification an identifier of its own, while the prefix still tells
    // its kind.
    request.identifier = identifierPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.title = title;
    request.body = body;
    request.playsSound = false;
    // The lambda takes parameters and captures nothing on purpose: parameters are copied into the
    // coroutine's frame, whereas captures would live in the closure, which is gone once this
    // statement ends. Nobody awaits the task, so it finishes by itself, and a notification error
    // ends in the log.
    [](QPointer<UserNotificationCenter> center, UserNotificationCenter::Request request) -> QCoro::Task<void> {
        try {
            if (center)
                co_await center->add(std::move(request));
        } catch (const UserNotificationCenter::Error &e) {
            Log::line(lcAICommandSession(), QStringLiteral("Brenvoll AICommandSession: notification failed: ") + e.message);
        }
    }(center, std::move(request));
}
