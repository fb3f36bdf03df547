#include "voice/providers/OpenAIAudioTranscriptionSession.h"

#include "app/AppBundleConfiguration.h"
#include "app/cloud/NetworkError.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "voice/providers/RerozWAVFileBuilder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroNetworkReply>

#include <nlohmann/json.hpp>

PARLUNE_LOGGING_CATEGORY(lcOpenAITranscription, "OpenAIAudioTranscriptionSession")

using AppBundleConfiguration::trimWhitespaceAndNewlines;

OpenAIAudioTranscriptionSession::OpenAIAudioTranscriptionSession(Settings settings, QString apiKey, QString modelName,
                                                                 QStringList keyterms, TextCallback onTranscriptUpdate,
                                                                 TextCallback onFinalTranscriptReady, ErrorCallback onError)
    : m_settings(std::move(settings))
    , m_apiKey(std::move(apiKey))
    , m_modelName(std::move(modelName))
    , m_keyterms(std::move(keyterms))
    , m_onTranscriptUpdate(std::move(onTranscriptUpdate))
    , m_onFinalTranscriptReady(std::move(onFinalTranscriptReady))
    , m_onError(std::move(onError))
    , m_stateQueue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmarstone.openai.transcription")))
{
    m_uploadThread.setObjectName(QStringLiteral("com.quillmarstone.openai.upload"));
    m_uploadContext = new QObject;
    m_uploadContext->moveToThread(&m_uploadThread);
    m_urlSession = new QNetworkAccessManager;
    m_urlSession->moveToThread(&m_uploadThread);
    m_uploadThread.start();
}

std::shared_ptr<OpenAIAudioTranscriptionSession>
OpenAIAudioTranscriptionSession::create(Settings settings, QString apiKey, QString modelName, QStringList keyterms,
                                        TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady,
                                        ErrorCallback onError)
{
    return adoptReleasingOnMainThread(new OpenAIAudioTranscriptionSession(
        std::move(settings), std::move(apiKey), std::move(modelName), std::move(keyterms),
        std::move(onTranscriptUpdate), std::move(onFinalTranscriptReady), std::move(onError)));
}

OpenAIAudioTranscriptionSession::~OpenAIAudioTranscriptionSession()
{
    m_uploadTaskCancelled = true;
    m_stateQueue.reset();
    QMetaObject::invokeMethod(m_uploadContext, [context = m_uploadContext, network = m_urlSession] {
        delete network; // aborts what is still outstanding
        context->deleteLater();
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    m_uploadThread.wait();
}

// --- collecting ------------------------------------------------------------------------------

void OpenAIAudioTranscriptionSession::appendAudioBuffer(const AudioBufferPtr &buffer)
{
    if (!buffer)
        return;
    const std::optional<QByteArray> bytes = m_audioPCM16Converter.convertToPCM16Data(*buffer);
    if (!bytes || bytes->isEmpty())
        return;
    m_stateQueue->async([self = shared_from_this(), bytes = *bytes] {
        if (self->m_hasRequestedFinalTranscript || self->m_isCancelled)
            return;
        self->m_bufferedPCM16AudioData.append(bytes);
    });
}

void OpenAIAudioTranscriptionSession::requestFinalTranscript()
{
    m_stateQueue->async([self = shared_from_this()] {
        if (self->m_hasRequestedFinalTranscript || self->m_isCancelled)
            return;
        self->m_hasRequestedFinalTranscript = true;
        const QByteArray copy = self->m_bufferedPCM16AudioData;
        std::weak_ptr<OpenAIAudioTranscriptionSession> weak = self;
        QMetaObject::invokeMethod(self->m_uploadContext, [weak, copy] {
            if (std::shared_ptr<OpenAIAudioTranscriptionSession> session = weak.lock())
                transcribeBufferedAudio(std::move(session), copy);
        }, Qt::QueuedConnection);
    });
}

void OpenAIAudioTranscriptionSession::cancel()
{
    m_stateQueue->async([self = shared_from_this()] {
        self->m_isCancelled = true;
        self->m_bufferedPCM16AudioData.clear();
    });
    m_uploadTaskCancelled = true;
    std::weak_ptr<OpenAIAudioTranscriptionSession> weak = weak_from_this();
    QMetaObject::invokeMethod(m_uploadContext, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_urlSessionInvalidated = true;
        if (self->m_currentReply)
            self->m_currentReply->abort();
    }, Qt::QueuedConnection);
}

bool OpenAIAudioTranscriptionSession::isCancelledOnStateQueue()
{
    bool cancelled = true;
    m_stateQueue->sync([&] { cancelled = m_isCancelled; });
    return cancelled;
}

void OpenAIAudioTranscriptionSession::deliverFinal(const QString &text)
{
    if (m_hasDeliveredFinalTranscript.exchange(true))
        return;
    if (m_onFinalTranscriptReady)
        m_onFinalTranscriptReady(text);
}

// --- uploading -------------------------------------------------------------------------------

QCoro::Task<void> OpenAIAudioTranscriptionSession::transcribeBufferedAudio(std::shared_ptr<OpenAIAudioTranscriptionSession> self,
                                                                           QByteArray pcm)
{
    if (self->m_uploadTaskCancelled)
        co_return;
    if (self->isCancelledOnStateQueue() || pcm.isEmpty()) {
        self->deliverFinal(QString());
        co_return;
    }
    const QByteArray wav = RerozWAVFileBuilder::buildWAVData(pcm, 16000, 1, 16);
    std::exception_ptr failure;
    QString text;
    try {
        text = co_await self->requestTranscription(wav);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self->isCancelledOnStateQueue())
        co_return;
    if (failure) {
        Log::line(lcOpenAITranscription(), QStringLiteral("[OpenAI Transcription] ❌ Upload failed (audio size: %1 bytes): %2")
                                               .arg(wav.size())
                                               .arg(RerozTranscriptionProvider::describe(failure)));
        if (self->m_onError)
            self->m_onError(failure);
        co_return;
    }
    if (!text.isEmpty() && self->m_onTranscriptUpdate)
        self->m_onTranscriptUpdate(text);
    self->deliverFinal(text);
}

QCoro::Task<QString> OpenAIAudioTranscriptionSession::requestTranscription(QByteArray wav)
{
    if (m_urlSessionInvalidated)
        throw NetworkError(QNetworkReply::OperationCanceledError, QStringLiteral("cancelled"));
    const QString boundary = QStringLiteral("Boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QNetworkRequest request(m_settings.transcriptionsUrl);
    request.setTransferTimeout(int(m_settings.requestTimeout.count()));
    request.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    QNetworkReply *reply = m_urlSession->post(request, makeMultipartRequestBody(boundary, wav, m_modelName, m_keyterms));
    m_currentReply = reply;
    auto timedOut = std::make_shared<bool>(false);
    QTimer::singleShot(m_settings.resourceTimeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    m_currentReply = nullptr;
    reply->deleteLater();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*timedOut)
        throw NetworkError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    if (!statusAttribute.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkError(reply->error(), reply->errorString());
        throw OpenAIAudioTranscriptionProviderError(QStringLiteral("OpenAI transcription returned an invalid response."));
    }
    const int status = statusAttribute.toInt();
    const QByteArray body = reply->readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString bodyText = decoder(body);
    const bool validText = !decoder.hasError();
    if (status < 200 || status > 299)
        throw OpenAIAudioTranscriptionProviderError(QStringLiteral("OpenAI transcription failed: ")
                                                     + (validText ? bodyText : QStringLiteral("Unknown error")));
    const nlohmann::json answer = nlohmann::json::parse(body.toStdString(), nullptr, false);
    if (answer.is_object() && answer.contains("text") && answer["text"].is_string())
        co_return trimWhitespaceAndNewlines(QString::fromStdString(answer["text"].get<std::string>()));
    const QString plain = validText ? trimWhitespaceAndNewlines(bodyText) : QString();
    if (plain.isEmpty())
        throw OpenAIAudioTranscriptionProviderError(QStringLiteral("OpenAI transcription returned an empty transcript."));
    co_return plain;
}

// --- the form --------------------------------------------------------------------------------

std::optional<QString> OpenAIAudioTranscriptionSession::transcriptionPromptText(const QStringList &keyterms)
{
    QStringList cleaned;
    for (const QString &term : keyterms) {
        const QString trimmed = trimWhitespaceAndNewlines(term);
        if (!trimmed.isEmpty())
            cleaned << trimmed;
    }
    if (cleaned.isEmpty())
        return std::nullopt;
    return QStringLiteral("This is a short push-to-talk transcript for a coding and product app. Expect product names, "
                          "technical terms, and app-specific vocabulary such as: ")
        + cleaned.join(QStringLiteral(", ")) + u'.';
}

void OpenAIAudioTranscriptionSession::appendMultipartFormField(QByteArray &body, const QString &name, const QString &value,
                                                               const QString &boundary)
{
    body += "--" + boundary.toUtf8() + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    body += value.toUtf8() + "\r\n";
}

QByteArray OpenAIAudioTranscriptionSession::makeMultipartRequestBody(const QString &boundary, const QByteArray &wavAudioData,
                                                                     const QString &modelName, const QStringList &keyterms)
{
    QByteArray body;
    body.reserve(wavAudioData.size() + 1024);
    appendMultipartFormField(body, QStringLiteral("model"), modelName, boundary);
    appendMultipartFormField(body, QStringLiteral("language"), QStringLiteral("en"), boundary);
    appendMultipartFormField(body, QStringLiteral("response_format"), QStringLiteral("json"), boundary);
    if (const std::optional<QString> prompt = transcriptionPromptText(keyterms))
        appendMultipartFormField(body, QStringLiteral("prompt"), *prompt, boundary);
    body += "--" + boundary.toUtf8() + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"voice-input.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += wavAudioData;
    body += "\r\n";
    body += "--" + boundary.toUtf8() + "--\r\n";
    return body;
}
