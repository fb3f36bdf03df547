#include "dictation/VoiceSession.h"

#include "companion/OverlayWindowController.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/PersonalVocabulary.h"
#include "dictation/SystemPaste.h"
#include "dictation/TranscriptPostProcessor.h"
#include "dictation/WPMTracker.h"
#include "pill/PillModel.h"
#include "pill/PillPresenter.h"
#include "platform/AccessibilityAdvice.h"
#include "platform/AccessibilityReader.h"
#include "platform/FrontmostApplication.h"
#include "platform/Log.h"
#include "platform/SecretPrompts.h"
#include "voice/recognition/AppleSpeechClient.h"
#include "voice/recognition/ClipTranscriber.h"
#include "voice/recording/AudioCaptureManager.h"
#include "voice/recognition/LocalWhisperClient.h"
#include "voice/keys/PushToTalkMonitor.h"
#include "voice/whisper/ModelHubDownloader.h"
#include "voice/whisper/WhisperEngine.h"
#include "voice/whisper/WhisperRunner.h"
#include "voice/recording/WavRecorder.h"

#include <QCoreApplication>
#include <QTimer>

PARLUNE_LOGGING_CATEGORY(lcVoiceSession, "VoiceSession")

namespace {
void say(const QString &text)
{
    Log::line(lcVoiceSession(), QStringLiteral("Brenvoll VoiceSession: ") + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

QString VoiceSession::State::toString() const
{
    switch (kind) {
    case Kind::Idle:
        return QStringLiteral("idle");
    case Kind::Recording:
        return QStringLiteral("recording");
    case Kind::Transcribing:
        return QStringLiteral("transcribing");
    case Kind::Error:
        return QStringLiteral("error(\"%1\")").arg(message);
    }
    return {};
}

VoiceSession::VoiceSession(PillPresenter *pillController, PillModel *pillModel, OverlayWindowController *overlay,
                           Services services, QObject *parent)
    : QObject(parent)
    , m_capture(new AudioCaptureManager(this))
    , m_localWhisper(new LocalWhisperClient([] { return PersonalVocabulary::shared().whisperPromptHint(); }, this))
    , m_appleFallback(new AppleSpeechClient(this))
    , m_pillController(pillController)
    , m_pillModel(pillModel)
    , m_overlay(overlay)
    , m_frontmost(services.frontmost)
    , m_accessibility(services.accessibility)
{
    if (services.keys) {
        m_ptt = new PushToTalkMonitor(services.keys, KeyCodes::controlFlag | KeyCodes::optionFlag, this);
        QPointer<VoiceSession> self(this);
        m_ptt->onPress = [self] {
            say(QStringLiteral("PTT.onPress fired"));
            if (self)
                self->startRecording();
        };
        m_ptt->onRelease = [self] {
            say(QStringLiteral("PTT.onRelease fired"));
            if (self)
                self->finishRecording();
        };
        m_ptt->onShortcut = [self] {
            say(QStringLiteral("PTT.onShortcut fired"));
            if (self)
                self->abandonRecording();
        };
        m_ptt->install();
    }
    connect(m_capture, &AudioCaptureManager::interrupted, this, &VoiceSession::endOnLostMicrophone);
    say(QStringLiteral("initialised (PTT = ctrl+option, dictation mode)"));
}

VoiceSession::~VoiceSession()
{
    if (m_ptt)
        m_ptt->uninstall();
}

void VoiceSession::setState(State state)
{
    m_state = std::move(state);
}

void VoiceSession::setPillVoiceState(int kind, const QString &message)
{
    if (!m_pillModel)
        return;
    m_pillModel->setVoiceState(VoiceUIState{static_cast<VoiceUIState::Kind>(kind), message});
}

QCoro::Task<void> VoiceSession::startRecording()
{
    if (m_state.kind == State::Kind::Recording) {
        say(QStringLiteral("startRecording ignored, already recording"));
        co_return;
    }
    say(QStringLiteral("startRecording"));
    // A model that could not be had at launch (offline, hub down) is tried again as the user
    // dictates; the downloader's own wait after a failure keeps a dead hub from being asked at
    // every press. This clip still goes to the fallback unless the load is done by its release.
    if (m_localWhisper->status().kind == LocalWhisperClient::Status::Kind::Failed)
        m_localWhisper->ensureLoaded();
    transcriber().prepare();
    const quint64 generation = ++m_generation;
    setPillVoiceState(int(VoiceUIState::Kind::Recording));
    setState({State::Kind::Recording, {}});
    QPointer<VoiceSession> self(this);
    std::optional<QString> failure;
    try {
        co_await m_capture->start();
    } catch (const AudioCaptureManager::CaptureError &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!failure) {
        say(QStringLiteral("capture.start succeeded"));
        // Abandoned while the microphone was being opened: it closes again at once.
        if (generation != m_generation && m_state.kind != State::Kind::Recording && m_capture->recorder()
            && m_capture->recorder()->isRecording())
            m_capture->stop();
        co_return;
    }
    say(QStringLiteral("capture.start failed: ") + *failure);
    // A release or a newer press may have moved on while the microphone was being opened.
    if (generation != m_generation || m_state.kind != State::Kind::Recording)
        co_return;
    setState({State::Kind::Error, *failure});
    setPillVoiceState(int(VoiceUIState::Kind::Error), QStringLiteral("Mic: ") + *failure);
}

void VoiceSession::abandonRecording()
{
    if (m_state.kind != State::Kind::Recording)
        return;
    ++m_generation;
    say(QStringLiteral("recording abandoned: the chord was a shortcut"));
    if (m_capture->recorder() && m_capture->recorder()->isRecording())
        m_capture->stop();
    setState({});
    setPillVoiceState(int(VoiceUIState::Kind::Idle));
}

QCoro::Task<void> VoiceSession::finishRecording()
{
    if (m_state.kind != State::Kind::Recording) {
        say(QStringLiteral("finishRecording ignored, state=") + m_state.toString());
        // Whatever the state says, a release never leaves the microphone open.
        if (m_capture->recorder() && m_capture->recorder()->isRecording())
            m_capture->stop();
        co_return;
    }
    const quint64 generation = m_generation;
    say(QStringLiteral("finishRecording → transcribing"));
    setState({State::Kind::Transcribing, {}});
    setPillVoiceState(int(VoiceUIState::Kind::Transcribing));

    const std::optional<QString> lostMicrophone = std::exchange(m_lostMicrophone, std::nullopt);
    const std::optional<AudioCaptureManager::Clip> clip = m_capture->stop();
    if (lostMicrophone && (!clip || clip->data.size() <= minimumWavBytes)) {
        say(QStringLiteral("nothing usable was recorded before the microphone stopped"));
        setState({});
        setPillVoiceState(int(VoiceUIState::Kind::Error), QStringLiteral("Mic: ") + *lostMicrophone);
        scheduleErrorClear();
        co_return;
    }
    if (!clip) {
        say(QStringLiteral("capture.stop returned nil (no audio)"));
        setState({});
        setPillVoiceState(int(VoiceUIState::Kind::Idle));
        co_return;
    }
    if (clip->data.size() <= minimumWavBytes) {
        say(QStringLiteral("clip too short (%1 bytes)").arg(clip->data.size()));
        setState({});
        setPillVoiceState(int(VoiceUIState::Kind::Error), tooShortMessage);
        scheduleErrorClear();
        co_return;
    }

    QPointer<VoiceSession> self(this);
    // The log lines name the engines as the rest of the system knows them.
    auto beforeFallback = [](const ClipTranscriber::Outcome &outcome) {
        if (outcome.modelNotReady)
            say(QStringLiteral("local whisper model not ready (status=") + outcome.modelStatus + QStringLiteral("), trying Apple Speech"));
        else
            say(QStringLiteral("local whisper threw mid-transcribe (") + *outcome.modelError + QStringLiteral("), trying Apple Speech"));
    };
    const ClipTranscriber::Outcome outcome = co_await transcriber().transcribe(clip->data, beforeFallback);
    if (!self)
        co_return;
    if (!outcome.usedFallback()) {
        // The length only: dictated text (passwords, private messages) stays out of the journal.
        say(QStringLiteral("whisper transcript len=%1").arg(outcome.text->size()));
    } else if (!outcome.text) {
        const bool notReady = outcome.modelNotReady;
        const QString message = notReady ? modelWarmingMessage : *outcome.fallbackError;
        say((notReady ? QStringLiteral("model warming + apple fallback failed: ") : QStringLiteral("both transcribers failed: "))
            + *outcome.fallbackError);
        // A newer recording owns the state now.
        if (generation != m_generation)
            co_return;
        setState({State::Kind::Error, message});
        setPillVoiceState(int(VoiceUIState::Kind::Error), message);
        scheduleErrorClear();
        co_return;
    } else {
        say(QStringLiteral("apple fallback len=%1").arg(outcome.text->size()));
        // Without the model the simpler recogniser can turn a sentence into a word: the user
        // hears why, once.
        if (outcome.modelNotReady && !m_toldWithoutModel) {
            m_toldWithoutModel = true;
            say(QStringLiteral("told that dictation runs without the speech model"));
            Q_EMIT dictatedWithoutModel(withoutModelNotice(*m_localWhisper));
        }
    }
    const QString transcript = *outcome.text;

    if (generation == m_generation) {
        setState({});
        setPillVoiceState(int(VoiceUIState::Kind::Idle));
    }
    const Field field = co_await focusedField();
    if (!self)
        co_return;
    // The words were spoken: an older recording's text is still delivered.
    deliver(transcript, clip->durationSec, field);
}

VoiceSession::Notice VoiceSession::withoutModelNotice(const LocalWhisperClient &whisper)
{
    // One plain sentence: what happened and what to do. The loader's own error (repository, time
    // of the next try) is in the log.
    const QString title = QStringLiteral("Dictation used the simpler recogniser");
    const QString heard = QStringLiteral(", so this dictation was heard by a simpler recogniser that often mishears; ");
    const QString selection = WhisperRunner::selectedModel();
    const bool onDisk = !ModelHubDownloader::cachedFolder(selection).isEmpty();
    if (whisper.status().kind == LocalWhisperClient::Status::Kind::Failed) {
        if (onDisk)
            return {title, QStringLiteral("Parlune could not load its speech model") + heard
                               + QStringLiteral("it tries again when you next dictate.")};
        return {title, QStringLiteral("Parlune could not download its speech model") + heard
                           + QStringLiteral("check the internet connection, and Parlune tries the download again when you "
                                            "next dictate, at most every half hour.")};
    }
    if (onDisk)
        return {title, QStringLiteral("Parlune is still loading its speech model") + heard
                           + QStringLiteral("the next dictations are heard by the model once it is ready.")};
    const QString size = selection == QLatin1String(WhisperEngine::defaultRepository) ? QStringLiteral(", a one-time download of about 1.6 GB,")
                                                                                     : QString();
    return {title, QStringLiteral("Parlune is still downloading its speech model") + size + heard
                       + QStringLiteral("dictation gets better once the download is done.")};
}

VoiceSession::Notice VoiceSession::microphoneLostNotice(const QString &reason)
{
    QString why = reason;
    if (!why.isEmpty())
        why[0] = why[0].toUpper();
    return {QStringLiteral("Dictation stopped: the microphone went away"),
            why + QStringLiteral(" while you were speaking. What was recorded until then is kept and pasted; the next "
                                 "dictation records again once a microphone is back.")};
}

void VoiceSession::endOnLostMicrophone(const QString &reason)
{
    if (m_state.kind != State::Kind::Recording)
        return;
    say(QStringLiteral("the microphone stopped mid-recording: ") + reason);
    Q_EMIT microphoneLost(microphoneLostNotice(reason));
    // The dictation ends here, as on the key's release; the release itself then finds it done.
    m_lostMicrophone = reason;
    finishRecording();
}

QCoro::Task<bool> VoiceSession::focusTakesPassword() const
{
    co_return co_await focusedField() != Field::Ordinary;
}

QCoro::Task<VoiceSession::Field> VoiceSession::focusedField() const
{
    const auto app = m_frontmost ? m_frontmost->frontmost() : std::nullopt;
    if (!m_accessibility || !app || app->pid <= 0 || app->pid == QCoreApplication::applicationPid())
        co_return Field::Ordinary;
    auto secret = std::make_shared<bool>(false);
    // A browser keeps its pages off the accessibility bus unless told to (Chromium by default,
    // Firefox while the bus is off): its focused field may take a password, and the words are
    // kept as if it did.
    const bool hidesFields = AccessibilityAdvice::hidesPages(app->bundleIdentifier, app->pid);
    auto unreadable = std::make_shared<bool>(false);
    // Named, not a temporary inside co_await: GCC destroys such temporaries twice.
    AccessibilityReader::Work read = [secret, unreadable, hidesFields](const AccessibilityReader::Focus &focus) {
        *secret = focus.focusedElement && focus.focusedElement->isSecret();
        *unreadable = hidesFields && (!focus.found || !focus.focusedElement);
    };
    co_await m_accessibility->withFocus(app->pid, std::move(read));
    if (*secret)
        co_return Field::Password;
    if (*unreadable) {
        say(QStringLiteral("the focused field cannot be read (its page is off the accessibility bus) -- kept as a password"));
        co_return Field::Unread;
    }
    co_return Field::Ordinary;
}

void VoiceSession::deliver(const QString &raw, double durationSec, Field field)
{
    if (raw.isEmpty())
        return;
    // Words said while the desktop asks for a password may be that password.
    const bool promptInFront = m_frontmost && SecretPrompts::inFront(*m_frontmost);
    if (field != Field::Ordinary || promptInFront) {
        // Kept nowhere: not counted, logged, learnt, nor put in the history.
        const QString text = TranscriptPostProcessor::stripSelfCorrections(raw).trimmed();
        if (text.isEmpty())
            return;
        if (promptInFront) {
            say(QStringLiteral("a password prompt is in front -- nothing typed, the words wait on the clipboard"));
            SystemPaste::holdForPrompt(text);
            return;
        }
        if (field == Field::Unread) {
            // It may be an ordinary field: words said after words into the same window are spaced
            // from them as anywhere else.
            say(QStringLiteral("the focused field may take a password -- pasting, keeping nothing"));
            SystemPaste::typeSecret(text, SystemPaste::SecretField::Unread);
            return;
        }
        say(QStringLiteral("the focused field takes a password -- pasting, keeping nothing"));
        SystemPaste::typeSecret(text, SystemPaste::SecretField::Password);
        return;
    }
    const QString text = TranscriptPostProcessor::process(raw);
    if (text.isEmpty())
        return;
    WPMTracker::shared().record(text, durationSec);
    DictationLog::shared().append(text, durationSec, frontmostName());

    SystemPaste::copy(text);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text] { ClipboardHistory::shared().record(text, QStringLiteral("Dictation")); },
        Qt::QueuedConnection);

    if (m_pillController && m_pillController->isVisible() && m_pillController->isKeyWindow()) {
        say(QStringLiteral("pill is key -- direct inject"));
        m_pillController->appendDictation(text);
        SystemPaste::insertedIntoNoWindow();
        return;
    }

    bool onDesktopOrSelf = true;
    const QString identifier = frontmostIdentifier(&onDesktopOrSelf);
    const bool pillOpen = m_pillController && m_pillController->isVisible();
    say(QStringLiteral("frontmost='") + identifier + QStringLiteral("' pillOpen=") + boolText(pillOpen)
        + QStringLiteral(" onDesktopOrSelf=") + boolText(onDesktopOrSelf));
    if (onDesktopOrSelf && pillOpen) {
        SystemPaste::insertedIntoNoWindow();
        say(QStringLiteral("pill open, no paste target -- clipboard only"));
    } else if (onDesktopOrSelf) {
        SystemPaste::insertedIntoNoWindow();
        say(QStringLiteral("pill closed, on desktop -- routing to Lune"));
        if (m_pillModel) {
            m_pillModel->setQuery(text);
            m_pillModel->submit();
        }
    } else {
        say(QStringLiteral("external app frontmost -- pasting via SystemPaste"));
        SystemPaste::type(text, true);
    }
}

std::optional<QString> VoiceSession::frontmostName() const
{
    if (!m_frontmost)
        return std::nullopt;
    const auto app = m_frontmost->frontmost();
    if (!app || app->name.isEmpty())
        return std::nullopt;
    return app->name;
}

QString VoiceSession::frontmostIdentifier(bool *desktopOrSelf) const
{
    const auto app = m_frontmost ? m_frontmost->frontmost() : std::nullopt;
    const QString identifier = app ? app->bundleIdentifier : QString();
    // No active window, the desktop, or this very process: there is no other application's
    // field to paste into. Where the source cannot see every window, nothing in front may be a
    // program it cannot see: the words are pasted there rather than asked of the pill.
    if (!app) {
        *desktopOrSelf = !m_frontmost || m_frontmost->seesEveryWindow();
        return identifier;
    }
    *desktopOrSelf = app->isDesktop || app->pid == QCoreApplication::applicationPid() || identifier.isEmpty()
        || identifier == QStringLiteral("com.apple.finder") || identifier.startsWith(QStringLiteral("com.tovrine"));
    return identifier;
}

void VoiceSession::scheduleErrorClear()
{
    const quint64 generation = m_generation;
    QPointer<VoiceSession> self(this);
    QTimer::singleShot(errorClearMs, this, [self, generation] {
        // Only the recording that showed the message may clear it.
        if (!self || self->m_generation != generation || self->m_state.kind == State::Kind::Error)
            return;
        self->setPillVoiceState(int(VoiceUIState::Kind::Idle));
    });
}

std::optional<double> VoiceSession::recorderAveragePower() const
{
    WavRecorder *recorder = m_capture->recorder();
    if (!recorder || !recorder->isRecording())
        return std::nullopt;
    recorder->updateMeters();
    return recorder->averagePower(0);
}
