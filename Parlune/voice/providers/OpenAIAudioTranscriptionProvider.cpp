#include "voice/providers/OpenAIAudioTranscriptionProvider.h"

#include "app/AppBundleConfiguration.h"

#include "BuildConfig.h"

OpenAIAudioTranscriptionProvider::OpenAIAudioTranscriptionProvider()
    : OpenAIAudioTranscriptionProvider(Options())
{
}

OpenAIAudioTranscriptionProvider::OpenAIAudioTranscriptionProvider(Options options)
    : m_options(std::move(options))
{
    if (m_options.transcriptionsUrl.isEmpty())
        m_options.transcriptionsUrl = defaultTranscriptionsUrl();
    if (m_options.apiKey) {
        m_apiKey = m_options.apiKey();
    } else {
        m_apiKey = AppBundleConfiguration::secret(QStringLiteral("OPENAI_API_KEY"));
        if (!m_apiKey)
            m_apiKey = AppBundleConfiguration::stringValue(QStringLiteral("OpenAIAPIKey"));
    }
    if (m_apiKey && m_apiKey->trimmed().isEmpty())
        m_apiKey.reset();
    const std::optional<QString> model = m_options.stringValue
        ? m_options.stringValue(QStringLiteral("OpenAITranscriptionModel"))
        : AppBundleConfiguration::stringValue(QStringLiteral("OpenAITranscriptionModel"));
    m_modelName = model.value_or(QStringLiteral("gpt-4o-transcribe"));
}

QUrl OpenAIAudioTranscriptionProvider::defaultTranscriptionsUrl()
{
    return QUrl(QStringLiteral("https://") + QString::fromUtf8(BuildConfig::openAIApiHost)
                + QStringLiteral("/v1/audio/transcriptions"));
}

std::optional<QString> OpenAIAudioTranscriptionProvider::unavailableExplanation() const
{
    if (m_apiKey)
        return std::nullopt;
    return notConfiguredMessage;
}

QCoro::Task<RerozStreamingTranscriptionSessionPtr>
OpenAIAudioTranscriptionProvider::startStreamingSession(QStringList keyterms, TextCallback onTranscriptUpdate,
                                                        TextCallback onFinalTranscriptReady, ErrorCallback onError)
{
    if (!m_apiKey)
        throw OpenAIAudioTranscriptionProviderError(notConfiguredMessage);
    OpenAIAudioTranscriptionSession::Settings settings;
    settings.transcriptionsUrl = m_options.transcriptionsUrl;
    settings.resourceTimeout = m_options.resourceTimeout;
    co_return RerozStreamingTranscriptionSessionPtr(OpenAIAudioTranscriptionSession::create(
        std::move(settings), *m_apiKey, m_modelName, std::move(keyterms), std::move(onTranscriptUpdate),
        std::move(onFinalTranscriptReady), std::move(onError)));
}
