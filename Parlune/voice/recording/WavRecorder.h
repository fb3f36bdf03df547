#pragma once

#include <QByteArray>

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>

class QAudioSource;
class QIODevice;

// Records the default audio input into a 16-bit PCM WAV file (plain 44-byte header whose sizes
// are filled in when the recording stops), with a level meter over the latest audio.
class WavRecorder : public QObject
{
    Q_OBJECT

public:
    WavRecorder(QString path, int sampleRate, int channels, QObject *parent = nullptr);
    ~WavRecorder() override;

    // Opens the file and the input device. Returns the reason on failure (empty on success);
    // a failure leaves no file behind.
    QString prepare();
    // Starts capturing; false when the device refuses.
    bool record();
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

Q_SIGNALS:
    // The first audio of this recording has arrived.
    void firstBuffer();

private:
    QString openFile();
    void attach(QIODevice *input);
    void readAvailable();
    void consume(const QByteArray &bytes);
    bool writeHeader(quint32 dataBytes);

    QString m_path;
    int m_sampleRate;
    int m_channels;
    QFile m_file;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_input = nullptr;
    qint64 m_dataBytes = 0;
    bool m_recording = false;
    bool m_metering = false;
    bool m_sawFirstBuffer = false;
    QByteArray m_partialFrame; // bytes of a frame that the device split across two reads
    double m_sumSquares = 0;
    qint64 m_meterSamples = 0;
    double m_averagePower = -160.0;
};
