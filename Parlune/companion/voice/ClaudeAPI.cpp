/*
 * Sends one question with labelled screenshots as a streaming JSON POST and gathers the answer
 * from server-sent event lines. analyzeImage() is the streaming call with an empty callback, so
 * both share one path: messagesFor() builds the body, readAvailable feeds arriving bytes to the
 * line parser, and textDelta() picks out the text that is added to the result. Cancellation, an
 * overlong line and the [DONE] marker all end the wait by aborting the reply. The checks after the
 * wait therefore run in a fixed order to tell those aborts from real transport errors.
 */
#include "companion/voice/ClaudeAPI.h"

#include "app/cloud/NetworkError.h"
#include "app/cloud/SseLineParser.h"
#include "companion/voice/CompanionError.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <nlohmann/json.hpp>

PARLUNE_LOGGING_CATEGORY(lcClaudeAPI, "ClaudeAPI")

namespace {
// Guards the flag below, which all instances in the process share.
QMutex tlsWarmupLock;
bool hasStartedTLSWarmup = false;

constexpr int kRequestTimeoutMs = 120000;
constexpr int kWarmupTimeoutMs = 10000;

struct LaterDeleter
{
    // A reply must not be deleted outright while one of its own signals may still be running, and
    // the coroutine can resume from such a signal. Deletion therefore waits for the event loop.
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// The error body as its lines joined with line feeds (a final line break adds no empty line).
QString joinedLines(const QByteArray &body)
{
    // Splitting "a\r\nb\n" gives "a\r", "b" and "". The empty tail is dropped and the carriage
    // return is cut off, which leaves "a\nb".
    QList<QByteArray> lines = body.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList texts;
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        texts << QString::fromUtf8(line);
    }
    return texts.join(QLatin1Char('\n'));
}

nlohmann::json messagesFor(const QList<ClaudeAPI::Image> &images, const QList<ClaudeAPI::Exchange> &history,
                           const QString &userPrompt)
{
    nlohmann::json messages = nlohmann::json::array();
    // Earlier turns go out as text only, in user and assistant pairs, oldest first if the caller's
    // list is in that order. Images are attached to the new question alone.
    for (const ClaudeAPI::Exchange &exchange : history) {
        messages.push_back({{"role", "user"}, {"content", exchange.userPlaceholder.toStdString()}});
        messages.push_back({{"role", "assistant"}, {"content", exchange.assistantResponse.toStdString()}});
    }
    nlohmann::json blocks = nlohmann::json::array();
    for (const ClaudeAPI::Image &image : images) {
        blocks.push_back({{"type", "image"},
                          {"source",
                           {{"type", "base64"},
                            {"media_type", ClaudeAPI::detectImageMediaType(image.data).toStdString()},
                            {"data", image.data.toBase64().toStdString()}}}});
        // Each label directly follows its image, and the prompt comes after all of them, so two
        // images give five blocks: image, label, image, label, prompt.
        blocks.push_back({{"type", "text"}, {"text", image.label.toStdString()}});
    }
    blocks.push_back({{"type", "text"}, {"text", userPrompt.toStdString()}});
    messages.push_back({{"role", "user"}, {"content", blocks}});
    return messages;
}

// The text of a "content_block_delta" event with a "text_delta", else nothing.
bool textDelta(QByteArrayView payload, QString &text)
{
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
    // and so fails the next check. A missing or non-text "type" compares unequal instead of
    // throwing, so unexpected events are skipped and the stream goes on.
    const nlohmann::json event = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
    if (!event.is_object() || event.value("type", nlohmann::json()) != "content_block_delta")
        return false;
    const auto delta = event.find("delta");
    if (delta == event.end() || !delta->is_object() || delta->value("type", nlohmann::json()) != "text_delta")
        return false;
    const auto piece = delta->find("text");
    if (piece == delta->end() || !piece->is_string())
        return false;
    text = QString::fromStdString(piece->get<std::string>());
    return true;
}
} // namespace

ClaudeAPI::ClaudeAPI(const QString &proxyURL, QString model, QObject *parent)
    : QObject(parent)
    , m_apiURL(QUrl(proxyURL, QUrl::StrictMode))
    , m_model(std::move(model))
    , m_session(std::make_unique<QNetworkAccessManager>())
{
    m_session->setTransferTimeout(kRequestTimeoutMs);
    m_session->setCache(nullptr);
    warmUpTLSConnectionIfNeeded();
}

ClaudeAPI::~ClaudeAPI() = default;

QString ClaudeAPI::detectImageMediaType(const QByteArray &data)
{
    static const QByteArray png("\x89PNG", 4);
    return data.startsWith(png) ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

void ClaudeAPI::warmUpTLSConnectionIfNeeded()
{
    {
        QMutexLocker lock(&tlsWarmupLock);
        if (hasStartedTLSWarmup)
            return;
        // Raised under the lock before anything is sent, so two clients built at the same moment
        // cannot both start a warm-up, and a failed attempt is not repeated.
        hasStartedTLSWarmup = true;
    }
    // Keeps the scheme, host and port, which decide whether the later POST can reuse the
    // connection. The path, query and fragment do not matter for that.
    QUrl root = m_apiURL;
    root.setPath(QStringLiteral("/"));
    root.setQuery(QString());
    root.setFragment(QString());
    if (!root.isValid() || root.isRelative())
        return;
    QNetworkRequest request(root);
    request.setTransferTimeout(kWarmupTimeoutMs);
    QNetworkReply *reply = m_session->head(request);
    // The outcome is ignored; the reply only has to free itself when it ends.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QCoro::Task<ClaudeAPI::Result> ClaudeAPI::analyzeImageStreaming(QList<Image> images, QString systemPrompt,
                                                                QList<Exchange> conversationHistory, QString userPrompt,
                                                                TextChunk onTextChunk, CancellationToken cancel)
{
    QElapsedTimer started;
    started.start();

    QNetworkRequest request(m_apiURL);
    request.setTransferTimeout(kRequestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Cookies are neither attached to the request nor stored from the answer.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    const nlohmann::json body = {{"model", m_model.toStdString()},
                                 {"max_tokens", 1024},
                                 {"stream", true},
                                 {"system", systemPrompt.toStdString()},
                                 {"messages", messagesFor(images, conversationHistory, userPrompt)}};
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    Log::line(lcClaudeAPI(), QStringLiteral("🌐 Claude streaming request: %1MB, %2 image(s)")
                                 .arg(QString::asprintf("%.1f", double(payload.size()) / 1048576.0))
                                 .arg(images.size()));

    // Last check before anything is sent; a token cancelled by now costs no request.
    if (cancel.isCancelled())
        throw CompanionCancelled();
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(m_session->post(request, payload));
    // The handler holds a guarded pointer, so a cancellation that arrives after the reply is gone
    // does nothing.
    QPointer<QNetworkReply> watched = reply.get();
    const int cancelHandler = cancel.onCancel([watched] {
        if (watched)
            watched->abort();
    });

    SseLineParser parser;
    QString accumulated;
    bool done = false;
    bool isError = false;
    QByteArray errorBody;
    // Runs for each readyRead and once more after the wait. It works on the coroutine's locals by
    // reference, and `done` turns later calls into no-ops.
    auto readAvailable = [&] {
        if (done)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Zero means that no status is known yet. For a status outside 200 to 299 the bytes are an
        // error document, not events, so they are collected raw and kept away from the parser.
        if (status != 0 && (status < 200 || status > 299)) {
            isError = true;
            errorBody += reply->readAll();
            return;
        }
        QList<QByteArray> lines;
        parser.feed(reply->readAll(), lines);
        if (parser.overflowed()) {
            done = true;
            // Queued because abort() can emit finished before it returns, which could resume the
            // coroutine while this lambda is still running.
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        // Only a finished reply lets the parser close its input; before that, an incomplete last
        // line may still be continued by the next bytes.
        if (reply->isFinished())
            parser.finish(lines);
        for (const QByteArray &line : std::as_const(lines)) {
            if (!line.startsWith("data: "))
                continue;
            // Six is the length of "data: ", which the check above has already found.
            const QByteArrayView data = QByteArrayView(line).sliced(6);
            if (data == QByteArrayView("[DONE]")) {
                done = true;
                // The rest of the stream is not read; the abort ends the wait below.
                QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
                return;
            }
            QString piece;
            if (!textDelta(data, piece))
                continue;
            accumulated += piece;
            // Pieces "Hel" and "lo" give calls with "Hel" and then "Hello", so a receiver replaces
            // its text and does not append.
            if (onTextChunk)
                onTextChunk(accumulated);
        }
    };
    connect(reply.get(), &QNetworkReply::readyRead, reply.get(), readAvailable);
    co_await reply.get();
    // Takes bytes that no readyRead delivered and lets the parser finish. After [DONE] or an
    // overflow it returns at once.
    readAvailable();
    cancel.removeHandler(cancelHandler);

    // Comes first because an aborted reply also carries a network error, which would otherwise be
    // reported as a failure.
    if (cancel.isCancelled())
        throw CompanionCancelled();
    // Must precede the `done` check, since an overflow sets `done` as well and would pass for a
    // complete answer.
    if (parser.overflowed())
        throw NetworkError(QNetworkReply::ProtocolFailure, SseLineParser::overflowMessage());
    // The abort after [DONE] leaves an error on the reply, so success is returned before that
    // error is looked at.
    if (done)
        co_return Result{accumulated, double(started.nsecsElapsed()) / 1e9};

    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP response arrived, so the transport error, if there is one, is the
    // best explanation.
    if (!statusValue.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkError(reply->error(), reply->errorString());
        throw CompanionError(errorDomain, -1, QStringLiteral("Invalid HTTP response"));
    }
    const int status = statusValue.toInt();
    // Qt also reports HTTP failures through error(). Testing the status first keeps the server's
    // own text in the message.
    if (isError || status < 200 || status > 299) {
        errorBody += reply->readAll();
        throw CompanionError(errorDomain, status,
                             QStringLiteral("API Error (%1): %2").arg(status).arg(joinedLines(errorBody)));
    }
    // Reached with a good status, for example when the connection broke partway through the body.
    // The partial text is then dropped from the result, though the callback may already have shown
    // it.
    if (reply->error() != QNetworkReply::NoError)
        throw NetworkError(reply->error(), reply->errorString());
    // A stream that ends normally without [DONE] counts as complete too.
    co_return Result{accumulated, double(started.nsecsElapsed()) / 1e9};
}

QCoro::Task<ClaudeAPI::Result> ClaudeAPI::analyzeImage(QList<Image> images, QString systemPrompt,
                                                       QList<Exchange> conversationHistory, QString userPrompt,
                                                       CancellationToken cancel)
{
    QCoro::Task<Result> asking = analyzeImageStreaming(std::move(images), std::move(systemPrompt),
                                                       std::move(conversationHistory), std::move(userPrompt), {},
                                                       std::move(cancel));
    co_return co_await std::move(asking);
}
