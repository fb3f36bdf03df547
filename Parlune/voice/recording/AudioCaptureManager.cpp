/*
 * Records the microphone into a temporary WAV file and, when stopped, returns its bytes and
 * duration and deletes the file. start() waits for permission and, while no sound server is there,
 * tries again; the recorder becomes a member only once it is recording. stop(), and each start()
 * that finds no recording under way, raises m_startTicket, and a start whose number is outdated
 * after a wait gives up. m_recorder and m_fileURL belong together: the path names the file that
 * recorder writes.
 */
#include "voice/recording/AudioCaptureManager.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "voice/recording/MicPermissionGate.h"
#include "voice/recording/WavRecorder.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTimer>

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcAudioCapture, "AudioCapture")

namespace {
// Shortest decimal text of a double that still reads as one: 2 is written "2.0".
QString decimalText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    bool integral = !text.isEmpty();
    // A point, an exponent or the letters of "nan" and "inf" rule out a whole number: 0.25 and
    // 1e+20 stay as they are, -3 becomes "-3.0".
    for (const QChar c : text)
        integral = integral && (c.isDigit() || c == u'-');
    if (integral)
        text += QStringLiteral(".0");
    return text;
}
} // namespace

// description() reads m_kind and m_underlying, so both have to be declared before m_what.
AudioCaptureManager::CaptureError::CaptureError(Kind kind, QString underlying)
    : m_kind(kind)
    , m_underlying(std::move(underlying))
    , m_what(description().toUtf8())
{
}

QString AudioCaptureManager::CaptureError::description() const
{
    switch (m_kind) {
    case Kind::CreateRecorder:
        return QStringLiteral("couldn't create recorder: ") + m_underlying;
    case Kind::PermissionDenied:
        return QStringLiteral("microphone permission denied");
    case Kind::RecorderStart:
        return m_underlying.isEmpty() ? QStringLiteral("the sound server did not start the recording")
                                      : QStringLiteral("the sound server did not start the recording: ") + m_underlying;
    // The server's own words are left out of this message; start() writes them to the log.
    case Kind::SoundServerMissing:
        return QStringLiteral("no sound server is running; recording works again once it is back");
    }
    return {};
}

AudioCaptureManager::AudioCaptureManager(QObject *parent)
    : QObject(parent)
{
}

AudioCaptureManager::~AudioCaptureManager()
{
    // A recording still held here is discarded; the recorder goes first, so nothing is writing
    // when the file is removed.
    if (m_recorder) {
        m_recorder->stop();
        m_recorder.reset();
        deleteFile();
    }
}

QCoro::Task<void> AudioCaptureManager::start()
{
    if (m_recorder && m_recorder->isRecording())
        co_return;
    // If this start draws 5 and stop() raises the counter to 6 during a wait, the comparison after
    // that wait fails and nothing is recorded.
    const quint64 ticket = ++m_startTicket;
    QPointer<AudioCaptureManager> self(this);
    const bool granted = co_await MicPermissionGate::ensureGranted();
    if (!self)
        co_return;
    if (ticket != m_startTicket) {
        // The key was released (or another start came) while the permission was pending.
        Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: start cancelled before recording"));
        co_return;
    }
    // Comes after the ticket check, so a cancelled start ends quietly instead of reporting a
    // denial.
    if (!granted)
        throw CaptureError(CaptureError::Kind::PermissionDenied);

    const QString path = AppPaths::tempFile(QStringLiteral("brenvoll-ptt-")
                                            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                            + QStringLiteral(".wav"));
    // Local until record() succeeds, so stop() and pollLevel() never meet a recorder that is not
    // running yet, and each early exit destroys it.
    std::unique_ptr<WavRecorder> recorder;
    // A sound server that is restarting is there a moment later: a key pressed meanwhile waits for
    // it rather than failing. Every attempt connects anew, so a server back after any time is used.
    for (int attempt = 0;; ++attempt) {
        recorder = std::make_unique<WavRecorder>(path, int(targetSampleRate), targetChannels);
        const QString failure = recorder->prepare();
        if (!failure.isEmpty())
            throw CaptureError(CaptureError::Kind::CreateRecorder, failure);
        recorder->setMeteringEnabled(true);
        if (recorder->record())
            break;
        // Both answers have to be read before reset() destroys the recorder.
        const bool serverMissing = recorder->soundServerMissing();
        const QString said = recorder->startFailure();
        recorder.reset();
        QFile::remove(path);
        // Only a missing server is worth another try. Attempts count from 0, so if
        // soundServerRetries were 3, the error would come after the fourth attempt.
        if (!serverMissing || attempt >= soundServerRetries) {
            Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: recorder.record() returned false"));
            if (!said.isEmpty())
                Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: the sound server said: ") + said);
            if (serverMissing)
                throw CaptureError(CaptureError::Kind::SoundServerMissing, said);
            throw CaptureError(CaptureError::Kind::RecorderStart, said);
        }
        if (attempt == 0)
            Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: no sound server yet, waiting for it"));
        co_await QCoro::sleepFor(std::chrono::milliseconds(soundServerRetryMs));
        // The sleep is a wait like the one for permission: the object may be gone or the start
        // cancelled, so both checks are repeated.
        if (!self)
            co_return;
        if (ticket != m_startTicket) {
            Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: start cancelled before recording"));
            co_return;
        }
    }
    if (m_recorder) {
        // A finished recorder that was never collected: its file must not linger.
        m_recorder.reset();
        // Has to run before m_fileURL takes the new path, or it would delete the new recording.
        deleteFile();
    }
    m_recorder = std::move(recorder);
    m_fileURL = path;
    // An interruption is only logged and passed on here; what was recorded so far can still be
    // collected with stop().
    connect(m_recorder.get(), &WavRecorder::interrupted, this, [this](const QString &reason) {
        Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: interrupted after %1s: %2")
                                        .arg(decimalText(m_recorder ? m_recorder->currentTime() : 0), reason));
        Q_EMIT interrupted(reason);
    });
    const QString name = QFileInfo(path).fileName();
    qCInfo(lcAudioCapture, "recording to %s", qUtf8Printable(name));
    Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: started -> ") + name);
}

std::optional<AudioCaptureManager::Clip> AudioCaptureManager::stop()
{
    // Raised even when nothing is recording, since this is what cancels a start() that is still
    // waiting.
    ++m_startTicket;
    if (!m_recorder)
        return std::nullopt;
    if (m_fileURL.isEmpty())
        return std::nullopt;
    const double duration = m_recorder->currentTime();
    m_recorder->stop();
    // Stopping drains the device, so the clip may hold a little more than `duration` said.
    m_recorder.reset();
    qCInfo(lcAudioCapture, "stopped duration=%fs", duration);
    Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: stopped after ")
                                    + decimalText(duration) + QStringLiteral("s"));
    // The negated comparison refuses NaN along with zero and negative durations.
    if (!(duration > 0)) {
        Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: zero-duration clip"));
        deleteFile();
        return std::nullopt;
    }
    QFile file(m_fileURL);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: read failed ") + file.errorString());
        deleteFile();
        return std::nullopt;
    }
    Clip clip{file.readAll(), duration};
    file.close();
    Log::line(lcAudioCapture(), QStringLiteral("Brenvoll AudioCapture: read ") + QString::number(clip.data.size())
                                    + QStringLiteral(" bytes"));
    deleteFile();
    return clip;
}

double AudioCaptureManager::levelForPower(double decibels)
{
    // Maps -50 dB to 0 and 0 dB to 1 in a straight line: -25 gives 0.5, while -80 would give -0.6
    // and is clamped to 0.
    return std::clamp((decibels + 50.0) / 50.0, 0.0, 1.0);
}

double AudioCaptureManager::pollLevel() const
{
    // No running recorder reads the same as silence.
    if (!m_recorder || !m_recorder->isRecording())
        return 0;
    m_recorder->updateMeters();
    return levelForPower(m_recorder->averagePower(0));
}

void AudioCaptureManager::deleteFile()
{
    if (!m_fileURL.isEmpty())
        QFile::remove(m_fileURL);
    // With the path cleared, a second call does nothing.
    m_fileURL.clear();
}
