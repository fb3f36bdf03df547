#pragma once

#include "platform/AudioClipPlayer.h"

#include <QObject>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

// AudioClipPlayer on Qt Multimedia. Clips given as bytes go through a private temporary file
// (0600, removed with the player), which every media back end can read.
class MediaClipPlayer final : public QObject, public AudioClipPlayer
{
    Q_OBJECT

public:
    // Longest wait for a clip to load before it counts as unplayable.
    static constexpr int kLoadTimeoutMs = 10000;

    MediaClipPlayer();
    ~MediaClipPlayer() override;

    QCoro::Task<void> play(QByteArray data) override;
    QCoro::Task<void> playFile(QString path) override;
    bool isPlaying() const override;
    void stop() override;
    void setVolume(double volume) override;
    double volume() const override;

    static AudioClipPlayer::Factory factory();

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    QString m_ownFile;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
