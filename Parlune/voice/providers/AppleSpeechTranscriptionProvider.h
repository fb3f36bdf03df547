#pragma once

#include "platform/SpeechRecognizer.h"
#include "voice/providers/AppleSpeechTranscriptionSession.h"
#include "voice/providers/RerozTranscriptionProvider.h"

#include <memory>

class AppleSpeechTranscriptionProviderError : public RerozTranscriptionError
{
public:
    using RerozTranscriptionError::RerozTranscriptionError;
};

// The OS speech recogniser as a live provider; a new recogniser for every session.
class AppleSpeechTranscriptionProvider : public RerozTranscriptionProvider
{
public:
    // Without a service the application's installed one is used.
    explicit AppleSpeechTranscriptionProvider(std::shared_ptr<SpeechRecognizer::Service> service = {});

    QString displayName() const override { return QStringLiteral("Apple Speech"); }
    bool requiresSpeechRecognitionPermission() const override { return true; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }

    QCoro::Task<RerozStreamingTranscriptionSessionPtr>
    startStreamingSession(QStringList keyterms, TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady,
                          ErrorCallback onError) override;

    // The current locale's recogniser, else the US-English one, else the system's.
    static std::unique_ptr<SpeechRecognizer> makeBestAvailableSpeechRecognizer(SpeechRecognizer::Service &service);

private:
    std::shared_ptr<SpeechRecognizer::Service> m_service;
};
