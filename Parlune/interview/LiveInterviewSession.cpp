/*
 * Runs an interview session by joining two audio paths into one transcript. Microphone buffers go
 * to a continuous recogniser whose growing text becomes "Me" turns; system audio is cut into
 * utterance files, which are transcribed one by one into "Interviewer" turns. While the
 * interviewer speaks, a gate keeps microphone buffers from the recogniser. Audio callbacks reach
 * the session only through the shared AudioSide, under its lock, and session state is changed by
 * calls queued to the session's own thread. The coroutines check that the session still exists
 * after each wait before they touch it.
 */
#include "interview/LiveInterviewSession.h"

#include "dictation/PersonalVocabulary.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "voice/live/UtteranceChunker.h"
#include "voice/recognition/AppleSpeechClient.h"
#include "voice/recognition/ContinuousSpeechRecognizer.h"
#include "voice/recognition/LocalWhisperClient.h"
#include "voice/recording/MicPermissionGate.h"
#include "voice/whisper/ModelHubDownloader.h"
#include "voice/whisper/WhisperRunner.h"

#include <QFile>
#include <QMutex>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcInterviewSession, "InterviewSession")

namespace {
// The personal vocabulary steers on-device transcription here as in dictation.
QString vocabularyHint()
{
    return PersonalVocabulary::shared().whisperPromptHint();
}

void consoleLine(const QString &text)
{
    Log::line(lcInterviewSession(), QStringLiteral("Brenvoll InterviewSession: ") + text);
}

// Largest magnitude of the first channel.
float peakOf(const AudioBuffer &buffer)
{
    const int channels = buffer.format.channels;
    // Besides having no samples to offer, a count of zero would give the loop a step of zero and
    // it would never end.
    if (channels <= 0)
        return 0;
    float peak = 0;
    // Samples are interleaved, so stepping by the channel count visits the first channel of each
    // frame.
    for (std::size_t i = 0; i < buffer.samples.size(); i += std::size_t(channels))
        peak = std::max(peak, std::fabs(buffer.samples[i]));
    return peak;
}
} // namespace

// The gate and the way back to the session, for the audio threads. `alive` is cleared under
// `targetLock` before the session goes, so a callback already running never reaches a dead one.
struct LiveInterviewSession::AudioSide {
    // Apart from targetLock, so that reading or switching the gate never waits for a buffer being
    // handed to the recogniser.
    QMutex micGateLock;
    bool micGateOpen = true;

    QMutex targetLock;
    bool alive = true;
    // Counts the starts: an utterance keeps the number of the session it was heard in, and its
    // text is dropped when another session has started by the time it is transcribed.
    std::atomic<quint64> generation = 0;
    // These two raw pointers may be used only while targetLock is held and `alive` is true.
    LiveInterviewSession *session = nullptr;
    ContinuousSpeechRecognizer *recognizer = nullptr;
};

VoiceActivityDetector::Config LiveInterviewSession::interviewerVadConfig()
{
    VoiceActivityDetector::Config config = VoiceActivityDetector::Config::defaultConfig();
    config.noiseGate = 0.0015f;
    config.sensitivityRMS = 0.002f;
    config.peakThreshold = 0.006f;
    config.minSpeechHops = 3;
    return config;
}

LiveInterviewSession::LiveInterviewSession(QObject *parent)
    : LiveInterviewSession(Services(), parent)
{
}

// Every service left out of `services` is replaced by the real one. The initialisers read
// m_services, not the parameter, which has been moved from by then.
LiveInterviewSession::LiveInterviewSession(Services services, QObject *parent)
    : InterviewSession(parent)
    , m_services(std::move(services))
    , m_clock(m_services.clock ? *m_services.clock : Clock::system())
    , m_scheduler(m_services.scheduler ? *m_services.scheduler : Scheduler::real())
    , m_liveRecognizer(m_services.speech ? new ContinuousSpeechRecognizer(m_services.speech, this)
                                         : new ContinuousSpeechRecognizer(this))
    , m_localWhisper(m_services.whisperEngine ? new LocalWhisperClient(m_services.whisperEngine, {}, this)
                                              : new LocalWhisperClient(&vocabularyHint, this))
    , m_appleFallback(m_services.speech ? new AppleSpeechClient(m_services.speech, this) : new AppleSpeechClient(this))
    , m_audio(std::make_shared<AudioSide>())
    , m_systemChunker(std::make_unique<UtteranceChunker>(
          m_services.utteranceFolder.isEmpty() ? AppPaths::tempDir() : m_services.utteranceFolder, interviewerVadConfig()))
    , m_systemAudio(std::make_unique<SystemAudioCapture>(m_services.systemAudio))
{
    // The start function stands for the whole microphone: whoever supplies it must supply the
    // other three as well, since they are called without a check. The lambdas hold a plain pointer
    // to the capture that m_ownMic owns.
    if (!m_services.microphone.start) {
        m_ownMic = std::make_unique<SharedMicCapture>();
        SharedMicCapture *mic = m_ownMic.get();
        m_services.microphone = {[mic] { return mic->start(); }, [mic] { mic->stop(); },
                                 [mic](SharedMicCapture::Consumer consumer) { return mic->addConsumer(std::move(consumer)); },
                                 [mic](qint64 token) { mic->removeConsumer(token); }};
    }
    m_audio->session = this;
    // speechModelNote() is derived from this status, so a change of status must be announced as a
    // change of the session.
    connect(m_localWhisper, &LocalWhisperClient::statusChanged, this, &InterviewSession::changed);
    m_audio->recognizer = m_liveRecognizer;

    // Weak, so the callbacks do not keep AudioSide alive; once it is gone, lock() fails and they
    // return.
    const std::weak_ptr<AudioSide> side = m_audio;
    // The gate is switched right here on the calling thread, so it acts on the next microphone
    // buffer without waiting for the event loop. Closing the "Me" turn touches the transcript and
    // is therefore queued to the session.
    m_systemChunker->setOnSpeechStateChange([side](bool speaking) {
        const auto audio = side.lock();
        if (!audio)
            return;
        {
            QMutexLocker gate(&audio->micGateLock);
            audio->micGateOpen = !speaking;
        }
        consoleLine(QStringLiteral("mic gate ")
                    + (speaking ? QStringLiteral("CLOSED (interviewer speaking)") : QStringLiteral("OPEN (interviewer paused)")));
        // Holding the lock keeps the session from being destroyed between the check and the post.
        // A call still queued when the session goes is discarded by Qt, because the session is its
        // context object.
        QMutexLocker target(&audio->targetLock);
        if (audio->alive)
            QMetaObject::invokeMethod(audio->session, [session = audio->session, speaking] {
                session->speechStateChanged(speaking);
            }, Qt::QueuedConnection);
    });
    // The callback owns the file at `path`: it either deletes it or hands it to
    // transcribeInterviewerUtterance(), which does.
    m_systemChunker->setOnUtterance([side](const QString &path) {
        const auto audio = side.lock();
        // A locker given a null mutex does nothing, so one check below covers both a missing
        // AudioSide and a dead session.
        QMutexLocker target(audio ? &audio->targetLock : nullptr);
        if (!audio || !audio->alive) {
            QFile::remove(path);
            return;
        }
        // The generation is read when the utterance is posted; read at delivery, it could already
        // be that of the next session.
        QMetaObject::invokeMethod(audio->session, [session = audio->session, path, generation = audio->generation.load()] {
            session->transcribeInterviewerUtterance(path, generation);
        }, Qt::QueuedConnection);
    });

    connect(m_liveRecognizer, &ContinuousSpeechRecognizer::livePartialTextChanged, this,
            [this] { handleLiveMeText(m_liveRecognizer->livePartialText()); });
}

// `alive` goes first, so that callbacks turn into no-ops before anything they use is torn down.
// The lock is released again before the consumers are removed, which lets a callback waiting for
// it finish.
LiveInterviewSession::~LiveInterviewSession()
{
    {
        QMutexLocker target(&m_audio->targetLock);
        m_audio->alive = false;
    }
    if (m_micConsumerSpeech)
        m_services.microphone.removeConsumer(*m_micConsumerSpeech);
    if (m_micConsumerLevel)
        m_services.microphone.removeConsumer(*m_micConsumerLevel);
    if (m_isRunning)
        m_services.microphone.stop();
    // The callback holds a plain pointer to the chunker, so it has to be dropped before the
    // members are destroyed.
    m_systemAudio->setOnBuffer({});
    if (m_meTurnIdleTimer)
        m_scheduler.cancel(*m_meTurnIdleTimer);
}

bool LiveInterviewSession::micGateOpen() const
{
    // Locked because the chunker's callback may write the flag from an audio thread.
    QMutexLocker gate(&m_audio->micGateLock);
    return m_audio->micGateOpen;
}

// Goes through permission, microphone, recogniser and system audio in that order. Only a refused
// permission or a microphone that does not start ends the attempt; without system audio the
// session runs with the microphone alone and leaves a message in lastError().
QCoro::Task<void> LiveInterviewSession::start()
{
    // A second start while the first still waits for the permission or a device is refused too.
    if (m_isRunning || m_starting)
        co_return;
    consoleLine(QStringLiteral("start()"));
    // The session may be deleted during any co_await below; this pointer turns null then, and no
    // member may be used after that.
    QPointer<LiveInterviewSession> self(this);
    m_starting = true;
    // Clears the flag on every way out, early returns and exceptions included; left set, it would
    // block all later starts.
    const auto done = qScopeGuard([self] {
        if (self)
            self->m_starting = false;
    });

    const bool granted = m_services.microphonePermission ? co_await m_services.microphonePermission()
                                                         : co_await MicPermissionGate::ensureGranted();
    if (!self)
        co_return;
    if (!granted) {
        setLastError(micDeniedMessage);
        co_return;
    }

    // Done only once permission is granted, so a refused start leaves the previous transcript
    // readable.
    m_transcript.reset();
    // Makes utterances still being transcribed from the last session stale: one heard in session 1
    // no longer matches once this start has made it 2.
    ++m_audio->generation;
    m_lastError.reset();
    Q_EMIT changed();

    // The model loads (and on first use downloads) while the session already runs; until it is
    // ready the OS recogniser transcribes the other side.
    m_localWhisper->ensureLoaded();

    if (!m_services.microphone.start()) {
        setLastError(micFailedMessage);
        co_return;
    }

    const std::weak_ptr<AudioSide> side = m_audio;
    // Buffers that arrive while the gate is closed are dropped, not kept for later. Otherwise the
    // interviewer's voice picked up by the microphone would end up in "Me" turns.
    m_micConsumerSpeech = m_services.microphone.addConsumer([side](const AudioBufferPtr &buffer, qint64) {
        const auto audio = side.lock();
        if (!audio)
            return;
        {
            QMutexLocker gate(&audio->micGateLock);
            if (!audio->micGateOpen)
                return;
        }
        // The recogniser is a child of the session, so it is called under the lock that the
        // destructor needs before it can go on.
        QMutexLocker target(&audio->targetLock);
        if (audio->alive)
            audio->recognizer->appendAudio(buffer);
    });
    // A second consumer that does not look at the gate, so the level keeps moving while the
    // interviewer speaks.
    m_micConsumerLevel = m_services.microphone.addConsumer([side](const AudioBufferPtr &buffer, qint64) {
        const auto audio = side.lock();
        if (!audio)
            return;
        // Computed before the lock is taken, to hold it only for the post.
        const float level = peakOf(*buffer);
        QMutexLocker target(&audio->targetLock);
        if (!audio->alive)
            return;
        QMetaObject::invokeMethod(audio->session, [session = audio->session, level] {
            session->m_micLevel = level;
            Q_EMIT session->levelChanged();
        }, Qt::QueuedConnection);
    });

    // Not awaited: the recogniser starts alongside the system audio and reports a failure itself
    // through lastError().
    startRecognizer();

    UtteranceChunker *chunker = m_systemChunker.get();
    // Chunking runs directly in the capture callback; only the counting is queued to the session.
    // The chunker pointer stays valid because stop() and the destructor clear this callback first.
    m_systemAudio->setOnBuffer([chunker, side](AudioBufferPtr buffer) {
        chunker->prepare(buffer->format);
        chunker->ingest(buffer);
        const auto audio = side.lock();
        if (!audio)
            return;
        QMutexLocker target(&audio->targetLock);
        if (audio->alive)
            QMetaObject::invokeMethod(audio->session, [session = audio->session] { session->systemBufferArrived(); },
                                      Qt::QueuedConnection);
    });
    // The outcome is held in locals, since the members may be written only after the check that
    // the session survived the wait.
    bool systemAudioStarted = false;
    QString failure;
    try {
        co_await m_systemAudio->start();
        systemAudioStarted = true;
    } catch (const SystemAudioCapture::CaptureError &error) {
        failure = error.text();
    }
    if (!self)
        co_return;
    if (systemAudioStarted) {
        m_systemAudioActive = true;
        consoleLine(QStringLiteral("systemAudio.start() ✅ — Screen Recording is granted, capture is alive"));
    } else {
        m_systemAudioActive = false;
        m_lastError = micOnlyMessage;
        consoleLine(QStringLiteral("systemAudio.start() ❌ ") + failure + QStringLiteral(" — this is why interviewer is being labelled Me"));
    }
    // Set at the very end; only from here on does isRunning() report true and stop() act.
    m_isRunning = true;
    m_startedAt = now();
    Q_EMIT changed();
}

QCoro::Task<void> LiveInterviewSession::startRecognizer()
{
    QPointer<LiveInterviewSession> self(this);
    const bool started = co_await m_liveRecognizer->start();
    if (!self || started)
        co_return;
    // Appended to the current message, so a microphone-only warning already shown is kept in front
    // of the speech note.
    setLastError(m_lastError.value_or(QString()) + speechNote);
}

// Refused while a session runs or starts, so the client is not swapped underneath it. Call it
// before start().
void LiveInterviewSession::shareWhisper(LocalWhisperClient *client)
{
    if (!client || client == m_localWhisper || m_isRunning || m_starting)
        return;
    // Only a client this session created is its child; a shared one belongs to somebody else and
    // is not deleted.
    if (m_localWhisper && m_localWhisper->parent() == this)
        delete m_localWhisper;
    m_localWhisper = client;
    connect(m_localWhisper, &LocalWhisperClient::statusChanged, this, &InterviewSession::changed);
    Q_EMIT changed();
}

QString LiveInterviewSession::speechModelNote() const
{
    const LocalWhisperClient::Status status = m_localWhisper->status();
    switch (status.kind) {
    case LocalWhisperClient::Status::Kind::Ready: return {};
    case LocalWhisperClient::Status::Kind::Failed:
        // A model already on disk failed to load; otherwise its download failed.
        return ModelHubDownloader::cachedFolder(WhisperRunner::selectedModel()).isEmpty() ? modelNotDownloadedNote
                                                                                          : modelNotLoadedNote;
    // Idle gets the loading note as well, as start() asks for the model to be loaded.
    case LocalWhisperClient::Status::Kind::Idle:
    case LocalWhisperClient::Status::Kind::Loading: break;
    }
    return modelLoadingNote;
}

// Works from the sources inwards: both captures are cut off first, then the chunker is flushed and
// the last "Me" turn closed. Calling it while stopped does nothing.
void LiveInterviewSession::stop()
{
    if (!m_isRunning)
        return;
    if (m_micConsumerSpeech)
        m_services.microphone.removeConsumer(*m_micConsumerSpeech);
    if (m_micConsumerLevel)
        m_services.microphone.removeConsumer(*m_micConsumerLevel);
    m_micConsumerSpeech.reset();
    m_micConsumerLevel.reset();
    m_services.microphone.stop();

    // Cleared before the chunker is finalized, so that no new buffers are directed into it after
    // the flush.
    m_systemAudio->setOnBuffer({});
    m_systemAudio->stop();
    // A pending utterance is still written out and transcribed after stop returns.
    m_systemChunker->finalize();

    m_liveRecognizer->stop();
    if (m_meTurnIdleTimer) {
        m_scheduler.cancel(*m_meTurnIdleTimer);
        m_meTurnIdleTimer.reset();
    }
    {
        QMutexLocker gate(&m_audio->micGateLock);
        // A session stopped while the interviewer was speaking could otherwise leave the gate
        // closed, and the next one would start without the user's voice.
        m_audio->micGateOpen = true;
    }
    finalizeLiveMeTurn();

    m_isRunning = false;
    m_startedAt.reset();
    m_systemAudioActive = false;
    m_micLevel = 0;
    Q_EMIT levelChanged();
    Q_EMIT changed();
    // Queued behind the utterance that finalize() may just have handed over, so that one counts.
    QMetaObject::invokeMethod(this, &LiveInterviewSession::releaseModelsWhenIdle, Qt::QueuedConnection);
}

// Called after stop() and again at the end of each transcription; the call that finds nothing
// running, starting or being transcribed releases the models.
void LiveInterviewSession::releaseModelsWhenIdle()
{
    if (m_isRunning || m_starting || m_transcribing > 0)
        return;
    const std::shared_ptr<SpeechRecognizer::Service> speech = m_services.speech ? m_services.speech : SpeechRecognizer::sharedService();
    if (speech)
        speech->releaseModels();
}

// Each accepted text restarts the idle timer, so the turn closes once meTurnIdleMs pass without
// another one. A rejected text leaves the running timer alone.
void LiveInterviewSession::handleLiveMeText(const QString &text)
{
    if (!m_transcript.handleLiveMeText(text, now()))
        return;
    if (m_meTurnIdleTimer)
        m_scheduler.cancel(*m_meTurnIdleTimer);
    m_meTurnIdleTimer = m_scheduler.after(meTurnIdleMs, this, [this] {
        // The timer has fired, so its handle is dropped before finalizeLiveMeTurn() would try to
        // cancel it.
        m_meTurnIdleTimer.reset();
        finalizeLiveMeTurn();
    });
    Q_EMIT changed();
}

// Shared by the idle timer, the start of interviewer speech and stop(). It passes the recogniser's
// whole text, not just the turn's, because later text is cut after that whole text.
void LiveInterviewSession::finalizeLiveMeTurn()
{
    m_transcript.finalizeLiveMeTurn(m_liveRecognizer->livePartialText());
    if (m_meTurnIdleTimer) {
        m_scheduler.cancel(*m_meTurnIdleTimer);
        m_meTurnIdleTimer.reset();
    }
    Q_EMIT changed();
}

void LiveInterviewSession::speechStateChanged(bool speaking)
{
    // The end of speech needs nothing here; the chunker's callback has already opened the gate.
    if (speaking)
        finalizeLiveMeTurn();
}

void LiveInterviewSession::systemBufferArrived()
{
    ++m_sysAudioBuffers;
    // Logs the 1st, 201st, 401st buffer and so on, as buffers arrive far too often to log each.
    if (m_sysAudioBuffers % 200 == 1)
        consoleLine(QStringLiteral("sysAudio bufs=%1 utterances=%2").arg(m_sysAudioBuffers).arg(m_sysAudioUtterances));
    Q_EMIT countersChanged();
}

// The path is taken by value because the coroutine outlives the call that started it. Without
// `heardIn` the utterance counts as heard in the current session.
QCoro::Task<void> LiveInterviewSession::transcribeInterviewerUtterance(QString wavPath, std::optional<quint64> heardIn)
{
    const quint64 generation = heardIn.value_or(m_audio->generation.load());
    QPointer<LiveInterviewSession> self(this);
    ++m_transcribing;
    // Runs on every exit, so the count cannot stay raised and hold back releaseModelsWhenIdle().
    const auto counted = qScopeGuard([self] {
        if (!self)
            return;
        --self->m_transcribing;
        self->releaseModelsWhenIdle();
    });
    // The file goes whatever happens below.
    const auto cleanup = qScopeGuard([wavPath] { QFile::remove(wavPath); });
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    const QByteArray wav = file.readAll();
    file.close();
    // A recording this short is skipped before it is counted or sent to a model.
    if (wav.size() <= shortestUtteranceBytes)
        co_return;
    ++m_sysAudioUtterances;
    Q_EMIT countersChanged();

    QString text;
    // C++ does not allow co_await inside a catch block, so the handler only sets this flag and the
    // fallback is awaited below.
    bool fallBack = false;
    try {
        text = co_await m_localWhisper->transcribe(wav, QStringLiteral("en"));
    } catch (const LocalWhisperClient::ClientError &error) {
        // Only a model that is not ready leads to the fallback; any other error gives the
        // utterance up.
        if (error.kind() == LocalWhisperClient::ClientError::Kind::ModelNotReady) {
            fallBack = true;
        } else {
            consoleLine(QStringLiteral("Whisper failed: ") + error.description());
            co_return;
        }
    }
    if (!self)
        co_return;
    if (fallBack) {
        try {
            text = co_await m_appleFallback->transcribe(wav);
        } catch (const AppleSpeechClient::ClientError &error) {
            consoleLine(QStringLiteral("Apple fallback failed: ") + error.description());
            co_return;
        }
        if (!self)
            co_return;
    }
    // Checked after the waits, during which a new session may have started. stop() alone does not
    // change the number, so the last utterance of a stopped session still reaches its transcript.
    if (self->m_audio->generation.load() != generation) {
        consoleLine(QStringLiteral("dropped an utterance of an earlier session"));
        co_return;
    }
    // Trimmed here because the transcript checks for empty text without trimming it, and blanks
    // alone would become a turn.
    addInterviewerText(text.trimmed());
}

void LiveInterviewSession::addInterviewerText(const QString &text)
{
    if (!m_transcript.addInterviewerText(text, m_liveRecognizer->livePartialText(), now()))
        return;
    // Accepting the text has already closed the "Me" turn in the transcript, so its idle timer has
    // nothing left to close. A rejected text returns above and leaves both the turn and its timer
    // as they are.
    if (m_meTurnIdleTimer) {
        m_scheduler.cancel(*m_meTurnIdleTimer);
        m_meTurnIdleTimer.reset();
    }
    Q_EMIT changed();
}

void LiveInterviewSession::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    Q_EMIT changed();
}

QDateTime LiveInterviewSession::now() const
{
    return m_clock.now();
}
