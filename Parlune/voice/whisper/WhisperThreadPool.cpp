#include "voice/whisper/WhisperThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <sched.h>

namespace {
std::pair<int, int> part(int index, int parts, int count)
{
    const int step = (count + parts - 1) / parts;
    return {std::min(count, index * step), std::min(count, (index + 1) * step)};
}
} // namespace

int WhisperThreadPool::usableCores()
{
    static const int cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0)
            return std::max(1, CPU_COUNT(&set));
        return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    }();
    return cores;
}

WhisperThreadPool &WhisperThreadPool::shared()
{
    static WhisperThreadPool pool([] {
        // The engine splits its matrix products over these workers itself; BLAS threads of their
        // own would spin on the same cores between calls and slow every decoder step.
        openblas_set_num_threads(1);
        return usableCores();
    }());
    return pool;
}

WhisperThreadPool::WhisperThreadPool(int threads)
{
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back(&WhisperThreadPool::work, this, i);
}

WhisperThreadPool::~WhisperThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto &worker : m_workers)
        worker.join();
}

void WhisperThreadPool::run(int count, int grain, const std::function<void(int, int)> &body)
{
    const int parts = std::min(threads(), std::max(1, count / std::max(1, grain)));
    std::unique_lock busy(m_busy, std::try_to_lock);
    if (parts <= 1 || !busy.owns_lock()) {
        body(0, count);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_body = &body;
        m_count = count;
        m_parts = parts;
        m_pending = parts - 1;
        ++m_generation;
    }
    m_wake.notify_all();
    const auto [begin, end] = part(0, parts, count);
    body(begin, end);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
    m_body = nullptr;
}

void WhisperThreadPool::work(int index)
{
    unsigned seen = 0;
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
        if (m_stop)
            return;
        seen = m_generation;
        if (index >= m_parts)
            continue;
        const auto *body = m_body;
        const auto [begin, end] = part(index, m_parts, m_count);
        lock.unlock();
        if (begin < end)
            (*body)(begin, end);
        lock.lock();
        if (--m_pending == 0)
            m_done.notify_one();
    }
}
