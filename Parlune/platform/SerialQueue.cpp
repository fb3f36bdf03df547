/*
 * Runs queued work on one thread, which sleeps on a condition variable until there is work or the
 * queue stops. The mutex guards the pending items and the stop flag, and is released while an item
 * runs, so work may queue more work.
 */
#include "platform/SerialQueue.h"

#include <pthread.h>

#include <future>

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    // Started in the body, once the mutex, the condition variable and the flag that the thread
    // uses exist.
    m_thread = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; the end of a reverse-DNS label is the telling part.
    const QByteArray name = m_label.toUtf8().right(15);
    pthread_setname_np(m_thread.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_pending.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_pending.push_back(std::move(work));
    }
    m_wake.notify_one();
    return true;
}

void SerialQueue::sync(const std::function<void()> &work)
{
    // Waiting here from the queue's own thread would never end, since that thread would have to
    // run the item.
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    const bool queued = async([&] {
        try {
            work();
        } catch (...) {
        }
        // Reached even when the work threw, so the caller wakes; the exception is not passed on.
        done.set_value();
    });
    // A stopping queue refuses the item, and the call then returns without having run it.
    if (queued)
        finished.wait();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            if (m_stopping)
                return;
            work = std::move(m_pending.front());
            m_pending.pop_front();
        }
        // Nothing may escape into the thread's entry point; work reports its own failures.
        try {
            work();
        } catch (...) {
        }
    }
}
