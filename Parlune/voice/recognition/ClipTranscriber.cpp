/*
 * Tries two recognisers in turn on one clip and turns their standard exceptions into texts in the
 * Outcome. The second is asked just when the first is absent or threw; a text from the first, even
 * an empty one, ends the work. Both clients are held weakly, so either may disappear between
 * calls.
 */
#include "voice/recognition/ClipTranscriber.h"

#include "voice/recognition/AppleSpeechClient.h"
#include "voice/recognition/LocalWhisperClient.h"

ClipTranscriber::ClipTranscriber(LocalWhisperClient *whisper, AppleSpeechClient *fallback)
    : m_whisper(whisper)
    , m_fallback(fallback)
{
}

void ClipTranscriber::prepare() const
{
    // Loading counts as not ready too: a clip that ends before the load does will go to the
    // fallback, so that has to be warm.
    if (m_fallback && (!m_whisper || m_whisper->status().kind != LocalWhisperClient::Status::Kind::Ready))
        m_fallback->prepare();
}

QCoro::Task<ClipTranscriber::Outcome> ClipTranscriber::transcribe(QByteArray wav,
                                                                  std::function<void(const Outcome &)> beforeFallback) const
{
    // Copied before the first wait: the transcriber may be gone when it ends.
    QPointer<LocalWhisperClient> whisper = m_whisper;
    QPointer<AppleSpeechClient> fallback = m_fallback;
    Outcome outcome;
    if (whisper) {
        outcome.modelStatus = whisper->statusText();
        try {
            outcome.text = co_await whisper->transcribe(wav, std::nullopt);
            co_return outcome;
        } catch (const LocalWhisperClient::ClientError &error) {
            outcome.modelNotReady = error.kind() == LocalWhisperClient::ClientError::Kind::ModelNotReady;
            outcome.modelError = error.description();
        } catch (const std::exception &error) {
            outcome.modelError = QString::fromUtf8(error.what());
        }
    } else {
        outcome.modelNotReady = true;
        outcome.modelError = QStringLiteral("no on-device model");
    }
    // Each path that gets here has set modelError, so usedFallback() is already true for the
    // callback.
    if (beforeFallback)
        beforeFallback(outcome);
    if (!fallback) {
        outcome.fallbackError = QStringLiteral("no speech recogniser");
        co_return outcome;
    }
    try {
        outcome.text = co_await fallback->transcribe(wav);
    } catch (const AppleSpeechClient::ClientError &error) {
        outcome.fallbackError = error.description();
        outcome.fallbackHeardNothing = error.kind() == AppleSpeechClient::ClientError::Kind::Empty;
    } catch (const std::exception &error) {
        outcome.fallbackError = QString::fromUtf8(error.what());
    }
    co_return outcome;
}
