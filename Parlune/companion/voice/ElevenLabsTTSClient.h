#pragma once

#include "platform/AudioClipPlayer.h"
#include "platform/CancellationToken.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>

class QNetworkAccessManager;

// Speaks the companion's replies: the text goes to the proxy's speech endpoint, the MP3 that
// comes back is played at once (only an audio/* answer of at most maxAudioBytes). Failures: CompanionError ("ElevenLabsTTS"), NetworkError,
// CompanionCancelled or the player's error; none is logged here.
class ElevenLabsTTSClient : public QObject
{
    Q_OBJECT

public:
    static inline const QString errorDomain = QStringLiteral("ElevenLabsTTS");
    // A spoken reply is well under a megabyte; a larger answer is not speech and is not kept.
    static constexpr qint64 maxAudioBytes = 10 * 1024 * 1024;

    explicit ElevenLabsTTSClient(const QString &proxyURL, AudioClipPlayer::Factory makePlayer = {},
                                 QObject *parent = nullptr);
    ~ElevenLabsTTSClient() override;

    QUrl proxyURL() const { return m_proxyURL; }

    // Returns once the speech has started playing, not when it ends.
    QCoro::Task<void> speakText(QString text, CancellationToken cancel = {});

    // The player of the last reply; the owner stops and drops it before a new turn.
    std::unique_ptr<AudioClipPlayer> audioPlayer;

private:
    QUrl m_proxyURL;
    AudioClipPlayer::Factory m_makePlayer;
    std::unique_ptr<QNetworkAccessManager> m_session;
};
