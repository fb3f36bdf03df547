#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A named worker thread that runs submitted work one item at a time, in submission order.
// Work still pending when the queue is destroyed is dropped; the item under way finishes first.
class SerialQueue
{
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return m_label; }

    // Queues the work and returns at once; false when the queue is shutting down.
    bool async(std::function<void()> work);
    // Runs the work on the queue and waits for it; runs inline when called from the queue itself.
    void sync(const std::function<void()> &work);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pending;
    bool m_stopping = false;
    std::thread m_thread;
};
