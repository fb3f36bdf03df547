/*
 * Hands text pieces from a producer to one suspended coroutine reader through a queue. The
 * producer appends, then finishes or fails; whichever call ends the stream first wins, and later
 * producer calls have no effect. The reader drains the queue before it looks at the end, so an
 * error surfaces only after the pieces queued ahead of it.
 */
#include "app/cloud/ReplyStream.h"

#include <utility>


void ReplyStream::append(const QString &piece)
{
    if (m_finished || piece.isEmpty())
        return;
    m_queue.append(piece);
    wakeReader();
}

void ReplyStream::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_abort = nullptr;
    wakeReader();
}

void ReplyStream::fail(std::exception_ptr error)
{
    if (m_finished)
        return;
    m_error = std::move(error);
    m_finished = true;
    m_abort = nullptr;
    wakeReader();
}

void ReplyStream::setAbort(std::function<void()> abort)
{
    m_abort = m_finished ? nullptr : std::move(abort);
}

void ReplyStream::cancel()
{
    if (m_finished)
        return;
    m_cancelled = true;
    // finish() clears m_abort, so the callback is moved out first. Ending the stream before
    // calling it means a failure reported by the abort is ignored, and the cancelled stream ends
    // without an error.
    std::function<void()> abort = std::exchange(m_abort, {});
    finish();
    if (abort)
        abort();
}

// The handle is cleared before resuming, because the reader may suspend again inside resume() and
// store a new one.
void ReplyStream::wakeReader()
{
    Q_EMIT changed();
    // The reader resumes right here, so a piece reaches it without another trip through the
    // event loop. The producer keeps the stream alive meanwhile.
    if (std::coroutine_handle<> reader = std::exchange(m_reader, {}))
        reader.resume();
}

QStringList ReplyStream::takePieces()
{
    QStringList pieces;
    pieces.swap(m_queue);
    return pieces;
}

QCoro::AsyncGenerator<QString> ReplyStream::pieces(std::shared_ptr<ReplyStream> stream)
{
    while (true) {
        if (!stream->m_queue.isEmpty()) {
            QString piece = stream->m_queue.takeFirst();
            co_yield piece;
            continue;
        }
        if (stream->m_finished) {
            if (stream->m_error)
                std::rethrow_exception(stream->m_error);
            co_return;
        }
        co_await Change{stream.get()};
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
