#pragma once

#include <QByteArray>

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class MicrophoneSource;
class QIODevice;

// Records the default microphone (MicrophoneSource's default) into a 16-bit PCM WAV file (plain
// 44-byte header whose sizes are filled in when the recording stops), with a level meter over the
// latest audio. A microphone that goes away mid-recording (the sound server ends, the microphone
// is unplugged) ends the recording there: the file keeps what came before, and `interrupted` says why.
class WavRecorder : public QObject
{
    Q_OBJECT

public:
    WavRecorder(QString path, int sampleRate, int channels, QObject *parent = nullptr);
    ~WavRecorder() override;

    // Opens the file. Returns the reason on failure (empty on success); a failure leaves no file behind.
    QString prepare();
    // Starts capturing from the microphone; false when it cannot be recorded from.
    bool record();
    // After record() failed: whether for want of a sound server (none runs, or it has gone away),
    // and what the sound server said.
    bool soundServerMissing() const { return m_soundServerMissing; }
    QString startFailure() const { return m_startFailure; }
    // Records the 16-bit PCM that `input` delivers (in this recorder's format) instead of the
    // default audio input; opens the file when prepare() has not. Returns the reason on failure.
    QString recordFrom(QIODevice *input);
    // Drains what the device still holds, completes the header and closes the file.
    void stop();

    bool isRecording() const { return m_recording; }
    // Seconds of audio written so far.
    double currentTime() const;
    QString path() const { return m_path; }

    void setMeteringEnabled(bool enabled) { m_metering = enabled; }
    // Folds the audio received since the last call into the average power.
    void updateMeters();
    // Average power of the latest metered audio in dB relative to full scale (-160 is silence).
    double averagePower(int channel) const;

    static constexpr int headerSize = 44;
    // A microphone delivers sound (silence too) without pause; one that has sent nothing for this
    // long is gone, though the sound server may not say so (a source unloaded under its stream).
    static constexpr int noSoundTimeoutMs = 3000;

Q_SIGNALS:
    // The first audio of this recording has arrived.
    void firstBuffer();
    // The input went away while recording: the recording has ended and its file is complete with
    // what arrived before. stop() still reads as for any other recording.
    void interrupted(const QString &reason);

private:
    QString openFile();
    void attach(QIODevice *input);
    void readAvailable();
    void sourceFailed(const QString &reason);
    void checkSoundArrives();
    void interrupt(const QString &reason);
    void detach();
    void finishFile();
    void consume(const QByteArray &bytes);
    bool writeHeader(quint32 dataBytes);

    QString m_path;
    int m_sampleRate;
    int m_channels;
    QFile m_file;
    std::unique_ptr<MicrophoneSource> m_source;
    // Audio the source has delivered on its own thread, not yet written.
    QMutex m_arrivedLock;
    QByteArray m_arrived;
    bool m_arrivalPosted = false;
    QPointer<QIODevice> m_input;
    qint64 m_dataBytes = 0;
    bool m_recording = false;
    bool m_metering = false;
    bool m_sawFirstBuffer = false;
    bool m_soundServerMissing = false;
    QString m_startFailure;
    QByteArray m_partialFrame; // bytes of a frame that the device split across two reads
    QTimer m_soundWatch; // runs only while recording from the audio source
    QElapsedTimer m_sinceSound;
    double m_sumSquares = 0;
    qint64 m_meterSamples = 0;
    double m_averagePower = -160.0;
};
