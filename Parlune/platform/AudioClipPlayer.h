#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

// Plays one encoded clip (MP3, WAV, Ogg …) through the default output.
class AudioClipPlayer
{
public:
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &message)
            : std::runtime_error(message.toStdString())
            , m_message(message)
        {
        }
        const QString &message() const { return m_message; }

    private:
        QString m_message;
    };

    using Factory = std::function<std::unique_ptr<AudioClipPlayer>()>;

    virtual ~AudioClipPlayer() = default;

    // Decodes `data` and starts it; returns once it plays. Throws Error when it cannot be played.
    virtual QCoro::Task<void> play(QByteArray data) = 0;
    // Plays the file; throws Error.
    virtual QCoro::Task<void> playFile(QString path) = 0;
    virtual bool isPlaying() const = 0;
    virtual void stop() = 0;
    // 0…1.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
};
