#include "app/cloud/SseReplyReader.h"

#include "app/cloud/NetworkError.h"

#include <utility>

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
    m_stream->setAbort([reply = QPointer<QNetworkReply>(reply)] {
        if (reply)
            reply->abort();
    });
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

bool SseReplyReader::handleLines(QList<QByteArray> &lines)
{
    // A piece resumes its reader at once, and that reader may tear the client (and this reader)
    // down; so work on a local copy and stop as soon as this object is gone.
    const QList<QByteArray> batch = std::exchange(lines, {});
    QPointer<SseReplyReader> self(this);
    for (const QByteArray &line : batch) {
        try {
            if (m_hooks.onLine(line, m_status, *m_stream) == Verdict::Complete) {
                if (self)
                    end(nullptr);
                return true;
            }
        } catch (...) {
            if (self)
                end(std::current_exception());
            return true;
        }
        if (!self)
            return true;
    }
    return false;
}

void SseReplyReader::onReadyRead()
{
    if (m_done)
        return;
    if (m_status == 0)
        m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray chunk = m_reply->readAll();
    if (m_status >= 400) {
        keepErrorBody(chunk);
        return;
    }
    m_parser.feed(chunk, m_lines);
    if (!handleLines(m_lines) && m_parser.overflowed())
        end(std::make_exception_ptr(NetworkError(QNetworkReply::ProtocolFailure, SseLineParser::overflowMessage())));
}

void SseReplyReader::keepErrorBody(QByteArrayView bytes)
{
    // An error body is shown, not streamed: its start is all anyone reads.
    m_errorBody += bytes.first(qMin(bytes.size(), qMax<qsizetype>(0, SseLineParser::maxLineLength - m_errorBody.size())));
}

void SseReplyReader::onFinished()
{
    if (m_done)
        return;
    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_status == 0)
        m_status = statusAttribute.toInt();
    // An aborted reply is already closed: reading it only makes Qt complain.
    const QByteArray rest = m_reply->isOpen() ? m_reply->readAll() : QByteArray();
    if (statusAttribute.isValid() && m_status >= 400) {
        keepErrorBody(rest);
        end(m_hooks.httpError(m_status, m_errorBody));
        return;
    }
    m_parser.feed(rest, m_lines);
    if (handleLines(m_lines))
        return;
    if (m_parser.overflowed()) {
        end(std::make_exception_ptr(NetworkError(QNetworkReply::ProtocolFailure, SseLineParser::overflowMessage())));
        return;
    }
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
