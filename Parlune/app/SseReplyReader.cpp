/*
 * Feeds the body of a network reply through a line parser to a hook, which fills the reply stream
 * and says when the answer is complete. The reader is a child of the reply and is destroyed with
 * it. Outcomes go through end(), which settles the stream once; destruction before that reports a
 * cancellation.
 */
#include "app/SseReplyReader.h"

#include "app/NetworkError.h"

void SseReplyReader::start(QNetworkReply *reply, ReplyStreamPtr stream, Hooks hooks)
{
    new SseReplyReader(reply, std::move(stream), std::move(hooks));
}

SseReplyReader::SseReplyReader(QNetworkReply *reply, ReplyStreamPtr stream, Hooks hooks)
    : QObject(reply)
    , m_reply(reply)
    , m_stream(std::move(stream))
    , m_hooks(std::move(hooks))
{
    connect(reply, &QNetworkReply::readyRead, this, &SseReplyReader::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &SseReplyReader::onFinished);
}

SseReplyReader::~SseReplyReader()
{
    if (!m_done)
        m_stream->fail(std::make_exception_ptr(
            NetworkError(QNetworkReply::OperationCanceledError, QStringLiteral("The request was cancelled."))));
}

void SseReplyReader::end(std::exception_ptr error)
{
    if (m_done)
        return;
    // Set before the stream is told or the reply aborted, because both emit signals that can lead
    // back here.
    m_done = true;
    if (error)
        m_stream->fail(std::move(error));
    else
        m_stream->finish();
    disconnect(m_reply, nullptr, this, nullptr);
    // The reply may be mid-body (a completed reply need not be read to its end).
    if (m_reply->isRunning())
        m_reply->abort();
    m_reply->deleteLater();
}

// True means that the stream has ended and the caller must stop; the remaining lines go unhandled.
// An exception from the hook ends it as a failure.
bool SseReplyReader::handleLines(QList<QByteArray> &lines)
{
    for (const QByteArray &line : std::as_const(lines)) {
        try {
            if (m_hooks.onLine(line, m_status, *m_stream) == Verdict::Complete) {
                end(nullptr);
                return true;
            }
        } catch (...) {
            end(std::current_exception());
            return true;
        }
    }
    lines.clear();
    return false;
}

void SseReplyReader::onReadyRead()
{
    if (m_done)
        return;
    if (m_status == 0)
        m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray chunk = m_reply->readAll();
    // An error status makes the body an explanation, kept whole for httpError instead of parsed as
    // lines.
    if (m_status >= 400) {
        m_errorBody += chunk;
        return;
    }
    m_parser.feed(chunk, m_lines);
    handleLines(m_lines);
}

void SseReplyReader::onFinished()
{
    if (m_done)
        return;
    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_status == 0)
        m_status = statusAttribute.toInt();
    const QByteArray rest = m_reply->readAll();
    if (statusAttribute.isValid() && m_status >= 400) {
        m_errorBody += rest;
        end(m_hooks.httpError(m_status, m_errorBody));
        return;
    }
    m_parser.feed(rest, m_lines);
    if (handleLines(m_lines))
        return;
    // Tested after the last lines: a reply already judged complete stands even if the connection
    // then failed.
    if (m_reply->error() != QNetworkReply::NoError) {
        end(std::make_exception_ptr(NetworkError(m_reply->error(), m_reply->errorString())));
        return;
    }
    m_parser.finish(m_lines);
    if (handleLines(m_lines))
        return;
    // The body ended before the reply said it was complete: not a whole answer.
    end(m_hooks.incomplete());
}
