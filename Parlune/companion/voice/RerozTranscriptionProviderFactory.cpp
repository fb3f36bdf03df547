/*
 * Turns a build setting into a speech provider object that the caller owns. makeDefaultProvider
 * adds a log line to the resolveProvider without arguments, which reads the setting and passes it
 * to the overload that decides. A missing or unrecognised value ends at AssemblyAI, so the result
 * is never null.
 */
#include "companion/voice/RerozTranscriptionProviderFactory.h"

#include "app/AppBundleConfiguration.h"
#include "platform/Log.h"
#include "voice/providers/AppleSpeechTranscriptionProvider.h"
#include "voice/providers/AssemblyAIStreamingTranscriptionProvider.h"
#include "voice/providers/OpenAIAudioTranscriptionProvider.h"

PARLUNE_LOGGING_CATEGORY(lcProviderFactory, "RerozTranscriptionProviderFactory")

namespace RerozTranscriptionProviderFactory {

std::unique_ptr<RerozTranscriptionProvider> makeDefaultProvider()
{
    std::unique_ptr<RerozTranscriptionProvider> provider = resolveProvider();
    Log::line(lcProviderFactory(), QStringLiteral("🎙️ Transcription: using ") + provider->displayName());
    return provider;
}

std::unique_ptr<RerozTranscriptionProvider> resolveProvider()
{
    return resolveProvider(AppBundleConfiguration::stringValue(QStringLiteral("VoiceTranscriptionProvider")));
}

std::unique_ptr<RerozTranscriptionProvider> resolveProvider(const std::optional<QString> &setting)
{
    // Lowering the case lets "OpenAI" match "openai"; a missing setting matches neither name
    // below.
    const QString choice = setting.value_or(QString()).toLower();
    if (choice == QLatin1String("apple"))
        return std::make_unique<AppleSpeechTranscriptionProvider>();
    if (choice == QLatin1String("openai")) {
        auto openAI = std::make_unique<OpenAIAudioTranscriptionProvider>();
        // Only this provider is asked whether it is configured. If it is not, the object is
        // destroyed with the block and control reaches the last return.
        if (openAI->isConfigured())
            return openAI;
        Log::line(lcProviderFactory(), QStringLiteral("⚠️ Transcription: OpenAI preferred but not configured, falling back"));
        Log::line(lcProviderFactory(), QStringLiteral("⚠️ Transcription: using AssemblyAI as fallback"));
    }
    return std::make_unique<AssemblyAIStreamingTranscriptionProvider>();
}

} // namespace RerozTranscriptionProviderFactory
