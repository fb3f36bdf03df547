#include "platform/audio/MediaClipPlayer.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroSignal>

namespace {
// Opened once the player has loaded its clip or given up on it.
class LoadGate : public QObject
{
    Q_OBJECT

public:
    bool loaded = false;
    QString failure;

Q_SIGNALS:
    void settled();
};
} // namespace

MediaClipPlayer::MediaClipPlayer()
    : m_output(std::make_unique<QAudioOutput>())
    , m_player(std::make_unique<QMediaPlayer>())
{
    m_player->setAudioOutput(m_output.get());
}

MediaClipPlayer::~MediaClipPlayer()
{
    *m_alive = false;
    m_player->stop();
    m_player.reset();
    if (!m_ownFile.isEmpty())
        QFile::remove(m_ownFile);
}

AudioClipPlayer::Factory MediaClipPlayer::factory()
{
    return [] { return std::unique_ptr<AudioClipPlayer>(new MediaClipPlayer()); };
}

QCoro::Task<void> MediaClipPlayer::play(QByteArray data)
{
    const QString path = AppPaths::tempFile(
        QStringLiteral("plx-speech-%1.audio").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QString error;
    if (!AtomicFile::replace(path, data, &error))
        throw Error(QStringLiteral("Could not keep the audio: %1").arg(error));
    if (!m_ownFile.isEmpty())
        QFile::remove(m_ownFile);
    m_ownFile = path;
    QCoro::Task<void> playing = playFile(path);
    co_await std::move(playing);
}

QCoro::Task<void> MediaClipPlayer::playFile(QString path)
{
    // The player may be destroyed while the clip loads; then nothing of it is touched again.
    const std::shared_ptr<bool> alive = m_alive;
    m_player->stop();
    LoadGate gate;
    auto settle = [&gate](bool loaded, const QString &failure) {
        if (gate.loaded || !gate.failure.isEmpty())
            return;
        gate.loaded = loaded;
        gate.failure = failure;
        Q_EMIT gate.settled();
    };
    const QMetaObject::Connection status =
        connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, &gate, [&, settle](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::BufferingMedia)
                settle(true, {});
            else if (s == QMediaPlayer::InvalidMedia)
                settle(false, QStringLiteral("The audio could not be decoded"));
        });
    const QMetaObject::Connection error =
        connect(m_player.get(), &QMediaPlayer::errorOccurred, &gate,
                [settle](QMediaPlayer::Error, const QString &message) {
                    settle(false, message.isEmpty() ? QStringLiteral("The audio could not be played") : message);
                });
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &gate, [settle] { settle(false, QStringLiteral("The audio did not load")); });
    timeout.start(kLoadTimeoutMs);

    m_player->setSource(QUrl::fromLocalFile(path));
    if (m_player->mediaStatus() == QMediaPlayer::LoadedMedia)
        settle(true, {});
    if (!gate.loaded && gate.failure.isEmpty())
        co_await qCoro(&gate, &LoadGate::settled);
    if (!*alive)
        throw Error(QStringLiteral("The player was stopped"));
    disconnect(status);
    disconnect(error);
    if (!gate.loaded)
        throw Error(gate.failure);
    m_player->play();
}

bool MediaClipPlayer::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void MediaClipPlayer::stop()
{
    m_player->stop();
}

void MediaClipPlayer::setVolume(double volume)
{
    m_output->setVolume(float(volume));
}

double MediaClipPlayer::volume() const
{
    return m_output->volume();
}

#include "MediaClipPlayer.moc"
