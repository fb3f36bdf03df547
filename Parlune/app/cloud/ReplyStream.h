#pragma once

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>

// The text pieces of one streamed model reply. The request starts when the stream is made and
// pieces queue here until read, so a consumer that starts late loses nothing. The stream ends
// normally when the reply is complete, or with the client's error after the pieces delivered.
class ReplyStream : public QObject
{
    Q_OBJECT

public:
    ReplyStream() = default;

    // Producer side.
    void append(const QString &piece);
    void finish();
    void fail(std::exception_ptr error);
    // How cancel() stops the request under way; set by whoever runs it.
    void setAbort(std::function<void()> abort);

    // Stops the request and ends the stream without an error, keeping the pieces queued so far.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // Consumer side: the pieces as they come, then the end (its error is rethrown).
    // The generator keeps the stream alive while it is read.
    static QCoro::AsyncGenerator<QString> pieces(std::shared_ptr<ReplyStream> stream);
    // Convenience: every piece joined, once the stream has ended; rethrows its error.
    static QCoro::Task<QString> collect(std::shared_ptr<ReplyStream> stream);

    bool isFinished() const { return m_finished; }
    std::exception_ptr error() const { return m_error; }
    // Removes and returns the queued pieces.
    QStringList takePieces();
    bool hasPieces() const { return !m_queue.isEmpty(); }

Q_SIGNALS:
    // A piece was queued or the stream ended.
    void changed();

private:
    // Suspends a reader until the next piece or the end. One reader at a time.
    struct Change {
        ReplyStream *stream;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> reader) noexcept { stream->m_reader = reader; }
        void await_resume() const noexcept {}
    };
    void wakeReader();

    std::coroutine_handle<> m_reader;
    QStringList m_queue;
    bool m_finished = false;
    bool m_cancelled = false;
    std::exception_ptr m_error;
    std::function<void()> m_abort;
};

using ReplyStreamPtr = std::shared_ptr<ReplyStream>;
