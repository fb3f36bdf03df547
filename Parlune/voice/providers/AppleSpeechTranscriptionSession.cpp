/*
 * Feeds one utterance to a live recognition task and turns the recogniser's events into partial
 * texts, at most one final text, or an error. create() starts the task, appendAudioBuffer()
 * supplies audio, and requestFinalTranscript() ends it, after which an error can still yield the
 * last text heard. The mutex guards the flags, the latest text and the task pointer; callbacks and
 * cancellation run outside it.
 */
#include "voice/providers/AppleSpeechTranscriptionSession.h"

#include "app/AppBundleConfiguration.h"

AppleSpeechTranscriptionSession::AppleSpeechTranscriptionSession(TextCallback onTranscriptUpdate,
                                                                 TextCallback onFinalTranscriptReady,
                                                                 ErrorCallback onError)
    : m_onTranscriptUpdate(std::move(onTranscriptUpdate))
    , m_onFinalTranscriptReady(std::move(onFinalTranscriptReady))
    , m_onError(std::move(onError))
{
}

std::shared_ptr<AppleSpeechTranscriptionSession>
AppleSpeechTranscriptionSession::create(SpeechRecognizer &speechRecognizer, TextCallback onTranscriptUpdate,
                                        TextCallback onFinalTranscriptReady, ErrorCallback onError)
{
    std::shared_ptr<AppleSpeechTranscriptionSession> session(new AppleSpeechTranscriptionSession(
        std::move(onTranscriptUpdate), std::move(onFinalTranscriptReady), std::move(onError)));
    // Started after construction because weak_from_this() is empty until a shared_ptr owns the
    // object.
    session->start(speechRecognizer);
    if (!session->m_recognitionRequest)
        return nullptr; // a recogniser that cannot take live audio
    return session;
}

void AppleSpeechTranscriptionSession::start(SpeechRecognizer &speechRecognizer)
{
    m_requestSettings.shouldReportPartialResults = true;
    m_requestSettings.dictationHint = true;
    m_requestSettings.addsPunctuation = true;
    if (speechRecognizer.supportsOnDeviceRecognition())
        m_requestSettings.requiresOnDeviceRecognition = true;
    std::weak_ptr<AppleSpeechTranscriptionSession> weak = weak_from_this();
    // The handler holds the session weakly, so it does not prolong its life, and an event that
    // arrives during or after destruction is dropped.
    m_recognitionRequest = speechRecognizer.liveRecognitionTask(m_requestSettings, [weak](const SpeechRecognizer::Event &event) {
        if (std::shared_ptr<AppleSpeechTranscriptionSession> self = weak.lock())
            self->handleRecognitionEvent(event);
    });
    m_recognitionTask = m_recognitionRequest;
}

AppleSpeechTranscriptionSession::~AppleSpeechTranscriptionSession()
{
    std::shared_ptr<SpeechRecognizer::Task> task;
    {
        std::lock_guard lock(m_mutex);
        // The task is taken out under the lock but cancelled outside it, so a cancel that waits
        // for or calls the handler cannot deadlock on m_mutex. After cancel() there is nothing
        // left to take.
        task = std::move(m_recognitionTask);
    }
    if (task)
        task->cancel();
}

void AppleSpeechTranscriptionSession::deliverFinal(const QString &text)
{
    {
        std::lock_guard lock(m_mutex);
        // Test and set happen under one lock, so of two competing endings one delivers. The
        // callback runs unlocked and may call back into the session.
        if (m_hasDeliveredFinalTranscript)
            return;
        m_hasDeliveredFinalTranscript = true;
    }
    if (m_onFinalTranscriptReady)
        m_onFinalTranscriptReady(text);
}

void AppleSpeechTranscriptionSession::handleRecognitionEvent(const SpeechRecognizer::Event &event)
{
    if (!event.isError) {
        {
            std::lock_guard lock(m_mutex);
            m_latestRecognizedText = event.text;
        }
        if (m_onTranscriptUpdate)
            m_onTranscriptUpdate(event.text);
        // A final result goes out as an update first, then as the final text, whether or not it
        // was requested.
        if (event.isFinal)
            deliverFinal(event.text);
        return;
    }
    QString latest;
    bool requested = false;
    {
        std::lock_guard lock(m_mutex);
        latest = m_latestRecognizedText;
        requested = m_hasRequestedFinalTranscript;
    }
    // After the request, text already heard is a better ending than the recogniser's complaint.
    if (requested && !AppBundleConfiguration::trimWhitespaceAndNewlines(latest).isEmpty()) {
        deliverFinal(latest);
        return;
    }
    if (m_onError)
        m_onError(std::make_exception_ptr(SpeechRecognitionError(event.errorText)));
}

void AppleSpeechTranscriptionSession::appendAudioBuffer(const AudioBufferPtr &buffer)
{
    // Held while appending, so no buffer slips in after the request's audio has ended.
    std::lock_guard lock(m_mutex);
    if (m_hasRequestedFinalTranscript || !m_recognitionRequest)
        return;
    m_recognitionRequest->append(buffer);
}

void AppleSpeechTranscriptionSession::requestFinalTranscript()
{
    std::shared_ptr<SpeechRecognizer::LiveTask> request;
    {
        std::lock_guard lock(m_mutex);
        if (m_hasRequestedFinalTranscript)
            return;
        // Set before endAudio(), so an error caused by ending the audio already finds the request
        // recorded.
        m_hasRequestedFinalTranscript = true;
        request = m_recognitionRequest;
    }
    if (request)
        request->endAudio();
}

void AppleSpeechTranscriptionSession::cancel()
{
    std::shared_ptr<SpeechRecognizer::Task> task;
    {
        std::lock_guard lock(m_mutex);
        task = std::move(m_recognitionTask);
        m_recognitionTask = nullptr;
    }
    if (task)
        task->cancel();
}
