/*
 * Opens live dictation sessions on the OS speech recogniser. startStreamingSession() picks a
 * recogniser by locale, lets AppleSpeechTranscriptionSession::create() start it with the caller's
 * callbacks, and returns the running session; the key terms are ignored.
 */
#include "voice/providers/AppleSpeechTranscriptionProvider.h"

AppleSpeechTranscriptionProvider::AppleSpeechTranscriptionProvider(std::shared_ptr<SpeechRecognizer::Service> service)
    : m_service(service ? std::move(service) : SpeechRecognizer::sharedService())
{
}

std::unique_ptr<SpeechRecognizer> AppleSpeechTranscriptionProvider::makeBestAvailableSpeechRecognizer(SpeechRecognizer::Service &service)
{
    // QLocale() is the application's default locale, which may differ from the system's, so the
    // system locale is still worth a try at the end.
    for (const QLocale &locale : {QLocale(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        if (std::unique_ptr<SpeechRecognizer> recognizer = service.makeRecognizer(locale))
            return recognizer;
    }
    return service.makeRecognizer(QLocale::system());
}

QCoro::Task<RerozStreamingTranscriptionSessionPtr>
AppleSpeechTranscriptionProvider::startStreamingSession(QStringList, TextCallback onTranscriptUpdate,
                                                        TextCallback onFinalTranscriptReady, ErrorCallback onError)
{
    std::unique_ptr<SpeechRecognizer> recognizer = m_service ? makeBestAvailableSpeechRecognizer(*m_service) : nullptr;
    // Inside a coroutine the exception is kept in the task and reaches the caller when it awaits
    // the result.
    if (!recognizer)
        throw AppleSpeechTranscriptionProviderError(QStringLiteral("dictation is not available on this mac."));
    std::shared_ptr<AppleSpeechTranscriptionSession> session = AppleSpeechTranscriptionSession::create(
        *recognizer, std::move(onTranscriptUpdate), std::move(onFinalTranscriptReady), std::move(onError));
    if (!session)
        throw AppleSpeechTranscriptionProviderError(QStringLiteral("dictation is not available on this mac."));
    co_return RerozStreamingTranscriptionSessionPtr(session);
}
