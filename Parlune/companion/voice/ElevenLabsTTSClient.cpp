/*
 * Posts a text to the speech endpoint, checks that the answer is a successful, reasonably small
 * piece of audio, and starts playing it. The whole reply is downloaded before the player sees it.
 * Cancellation and the size limit both abort the reply, so they are told apart after the wait,
 * before its network error is examined. The player is kept in the public member only once playback
 * has started.
 */
#include "companion/voice/ElevenLabsTTSClient.h"

#include "app/cloud/NetworkError.h"
#include "companion/voice/CompanionError.h"
#include "platform/Log.h"
#include "platform/audio/MediaClipPlayer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <QCoro/QCoroNetworkReply>

#include <nlohmann/json.hpp>

#include <memory>

PARLUNE_LOGGING_CATEGORY(lcElevenLabsTTS, "ElevenLabsTTSClient")

namespace {
constexpr int kSpeechTimeoutMs = 60000;

struct SpeechReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

QString bodyText(const QByteArray &body)
{
    // Bytes that are not valid UTF-8 would put garbage into the error message, so a fixed text
    // replaces them.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(body);
    return decoder.hasError() ? QStringLiteral("Unknown error") : text;
}
// An MP3 stream: an ID3 tag first, or straight away an MPEG audio frame header (eleven sync
// bits, then a layer that is not the reserved 00).
bool looksLikeMp3(const QByteArray &bytes)
{
    if (bytes.startsWith("ID3"))
        return true;
    if (bytes.size() < 4)
        return false;
    // The casts matter because char may be signed. FF FB passes: FB & E0 is E0 and FB & 06 is 02.
    // A JPEG's FF D8 fails the sync test, and an AAC header FF F1 fails the layer test, since F1 &
    // 06 is 0.
    const auto b1 = static_cast<unsigned char>(bytes.at(1));
    return static_cast<unsigned char>(bytes.at(0)) == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x06) != 0;
}

} // namespace

ElevenLabsTTSClient::ElevenLabsTTSClient(const QString &proxyURL, AudioClipPlayer::Factory makePlayer, QObject *parent)
    : QObject(parent)
    , m_proxyURL(QUrl(proxyURL, QUrl::StrictMode))
    , m_makePlayer(makePlayer ? std::move(makePlayer) : MediaClipPlayer::factory())
    , m_session(std::make_unique<QNetworkAccessManager>())
{
    m_session->setTransferTimeout(kSpeechTimeoutMs);
}

ElevenLabsTTSClient::~ElevenLabsTTSClient() = default;

QCoro::Task<void> ElevenLabsTTSClient::speakText(QString text, CancellationToken cancel)
{
    QNetworkRequest request(m_proxyURL);
    request.setTransferTimeout(kSpeechTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "audio/mpeg");
    const nlohmann::json body = {{"text", text.toStdString()},
                                 {"model_id", "eleven_flash_v2_5"},
                                 {"voice_settings", {{"stability", 0.5}, {"similarity_boost", 0.75}}}};

    if (cancel.isCancelled())
        throw CompanionCancelled();
    std::unique_ptr<QNetworkReply, SpeechReplyDeleter> reply(
        m_session->post(request, QByteArray::fromStdString(body.dump())));
    QPointer<QNetworkReply> watched = reply.get();
    const int cancelHandler = cancel.onCancel([watched] {
        if (watched)
            watched->abort();
    });
    // Shared between the coroutine and the progress handler, so the flag lives as long as either
    // of them needs it.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [tooLarge, raw = reply.get()](qint64 received, qint64 total) {
                         // A declared length over the limit stops the download early. Without one,
                         // `total` is -1 and the count of received bytes decides.
                         if (!*tooLarge && (received > maxAudioBytes || total > maxAudioBytes)) {
                             *tooLarge = true;
                             // The flag is set before this call because abort() can emit further
                             // signals before it returns.
                             raw->abort();
                         }
                     });
    co_await reply.get();
    cancel.removeHandler(cancelHandler);
    if (cancel.isCancelled())
        throw CompanionCancelled();
    if (*tooLarge)
        throw CompanionError(errorDomain, -1, QStringLiteral("TTS reply larger than %1 MB").arg(maxAudioBytes / (1024 * 1024)));

    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Read before the status is judged, because for a failed request these bytes are the error
    // text.
    const QByteArray audio = reply->readAll();
    if (!statusValue.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkError(reply->error(), reply->errorString());
        throw CompanionError(errorDomain, -1, QStringLiteral("Invalid response"));
    }
    const int status = statusValue.toInt();
    // Checked ahead of error(), which Qt also sets for HTTP failures, so that the server's
    // explanation is kept.
    if (status < 200 || status > 299)
        throw CompanionError(errorDomain, status, QStringLiteral("TTS API error (%1): %2").arg(status).arg(bodyText(audio)));
    if (reply->error() != QNetworkReply::NoError)
        throw NetworkError(reply->error(), reply->errorString());
    // Only audio goes to the decoder: a page or a document from a misdirected proxy is not played.
    // Some proxies label the MP3 they pass on as bytes of no particular kind; the bytes tell.
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().trimmed().toLower();
    // Either sign is enough: "application/octet-stream" with an ID3 tag is played, while
    // "text/html" holding a page is refused.
    if (!type.startsWith(QLatin1String("audio/")) && !looksLikeMp3(audio))
        throw CompanionError(errorDomain, status, QStringLiteral("TTS API error (%1): the reply is not audio").arg(status));

    std::unique_ptr<AudioClipPlayer> player = m_makePlayer();
    QCoro::Task<void> starting = player->play(audio);
    co_await std::move(starting);
    // The cancel handler was removed after the download, so a cancellation while the player was
    // starting is noticed only here, and the speech has to be stopped by hand.
    if (cancel.isCancelled()) {
        player->stop();
        throw CompanionCancelled();
    }
    // Ownership moves to the member because the local player would be destroyed on return. A
    // player still held there is destroyed by this assignment.
    audioPlayer = std::move(player);
    Log::line(lcElevenLabsTTS(), QStringLiteral("🔊 ElevenLabs TTS: playing %1KB audio").arg(audio.size() / 1024));
}
