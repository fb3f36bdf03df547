#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class WavRecorder;

// Records the default microphone into a temporary 16 kHz mono WAV file while a push-to-talk
// key is held, and hands the whole file back on release (the file is deleted then).
// A microphone lost mid-recording ends the recording early; what came before is kept.
class AudioCaptureManager : public QObject
{
    Q_OBJECT

public:
    class CaptureError : public std::exception
    {
    public:
        // SoundServerMissing: no sound server answered; the next start tries again.
        enum class Kind { CreateRecorder, PermissionDenied, RecorderStart, SoundServerMissing };
        explicit CaptureError(Kind kind, QString underlying = {});
        Kind kind() const { return m_kind; }
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        Kind m_kind;
        QString m_underlying;
        QByteArray m_what;
    };

    struct Clip {
        QByteArray data; // the whole WAV file, header included
        double durationSec = 0;
    };

    explicit AudioCaptureManager(QObject *parent = nullptr);
    ~AudioCaptureManager() override;

    // Starts a recording; does nothing while one runs. Throws CaptureError.
    QCoro::Task<void> start();
    // Ends the recording and returns its bytes, or nothing for no usable recording.
    // Also cancels a start() still waiting for the microphone permission.
    std::optional<Clip> stop();

    // The recording in progress, for level polling; null when idle.
    WavRecorder *recorder() const { return m_recorder.get(); }
    // The owners' level poll: 0…1 from the recorder's average power, 0 when not recording.
    double pollLevel() const;
    static double levelForPower(double decibels);

    const double targetSampleRate = 16000;
    const int targetChannels = 1;
    // How long a start waits for a sound server that is not there (it may be restarting).
    static constexpr int soundServerRetryMs = 250;
    static constexpr int soundServerRetries = 16;

Q_SIGNALS:
    // The microphone went away mid-recording (the sound server ended, the device was unplugged).
    // The recording has ended with what came before; stop() hands it back as usual.
    void interrupted(const QString &reason);

private:
    void deleteFile();

    std::unique_ptr<WavRecorder> m_recorder;
    QString m_fileURL;
    // Bumped by every start() and stop(): a start that resumes to a different value was
    // overtaken while it waited for the permission and must not open the microphone.
    quint64 m_startTicket = 0;
};
