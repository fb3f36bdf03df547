/*
 * Carries a reply's text from a producer, which appends pieces and then finishes or fails once, to
 * a reader that drains the queue in a coroutine or in batches. The changed signal wakes a waiting
 * reader.
 */
#include "app/ReplyStream.h"

#include <QCoro/QCoroSignal>

void ReplyStream::append(const QString &piece)
{
    if (m_finished || piece.isEmpty())
        return;
    m_queue.append(piece);
    Q_EMIT changed();
}

void ReplyStream::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT changed();
}

void ReplyStream::fail(std::exception_ptr error)
{
    if (m_finished)
        return;
    m_error = std::move(error);
    m_finished = true;
    Q_EMIT changed();
}

QStringList ReplyStream::takePieces()
{
    QStringList pieces;
    pieces.swap(m_queue);
    return pieces;
}

// The by-value shared_ptr keeps the stream alive in the coroutine frame.
QCoro::AsyncGenerator<QString> ReplyStream::pieces(std::shared_ptr<ReplyStream> stream)
{
    while (true) {
        if (!stream->m_queue.isEmpty()) {
            co_yield stream->m_queue.takeFirst();
            continue;
        }
        // Checked only with the queue empty, so pieces that arrived before a failure are yielded
        // before it is rethrown.
        if (stream->m_finished) {
            if (stream->m_error)
                std::rethrow_exception(stream->m_error);
            co_return;
        }
        co_await qCoro(stream.get(), &ReplyStream::changed);
    }
}

QCoro::Task<QString> ReplyStream::collect(std::shared_ptr<ReplyStream> stream)
{
    QString text;
    auto generator = pieces(stream);
    auto it = co_await generator.begin();
    while (it != generator.end()) {
        text += *it;
        co_await ++it;
    }
    co_return text;
}
