#include "voice/whisper/WhisperThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <sched.h>

namespace {
std::pair<int, int> part(int index, int parts, int count)
{
    const int step = (count + parts - 1) / parts;
    return {std::min(count, index * step), std::min(count, (index + 1) * step)};
}

// How long an idle thread polls before it sleeps: about the gaps between the jobs of one decoder
// step, far shorter than the gap between two transcriptions. Longer polls win little on an idle
// machine and lose much on a busy one, where a polling thread holds a core that a thread with work
// is waiting for.
constexpr auto kSpin = std::chrono::microseconds(50);

// Polls `done` until it holds or kSpin has passed, offering the core to others between polls;
// true when it holds.
template<typename Done>
bool spinUntil(Done &&done)
{
    const auto deadline = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            __builtin_ia32_pause();
        }
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        sched_yield();
    }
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
        m_job.fetch_add(uint64_t {1} << 40, std::memory_order_release);
    }
    m_wake.notify_all();
    for (auto &worker : m_workers)
        worker.join();
}

void WhisperThreadPool::run(int count, int grain, const std::function<void(int, int)> &body)
{
    const int parts = std::min({threads(), 255, std::max(1, count / std::max(1, grain))});
    std::unique_lock busy(m_busy, std::try_to_lock);
    if (parts <= 1 || !busy.owns_lock()) {
        body(0, count);
        return;
    }
    m_body = &body;
    m_pending.store(parts - 1, std::memory_order_relaxed);
    {
        // Under the lock, so that a worker between its last poll and its sleep cannot miss it.
        std::lock_guard lock(m_mutex);
        const uint64_t generation = (m_job.load(std::memory_order_relaxed) >> 40) + 1;
        m_job.store(generation << 40 | uint64_t(parts) << 32 | uint32_t(count), std::memory_order_release);
    }
    m_wake.notify_all();
    const auto [begin, end] = part(0, parts, count);
    body(begin, end);
    const auto finished = [this] { return m_pending.load(std::memory_order_acquire) == 0; };
    if (!spinUntil(finished)) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, finished);
    }
    m_body = nullptr;
}

void WhisperThreadPool::work(int index)
{
    uint64_t seen = 0;
    for (;;) {
        const auto published = [&] { return m_job.load(std::memory_order_acquire) >> 40 != seen >> 40; };
        if (!spinUntil(published)) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, published);
        }
        seen = m_job.load(std::memory_order_acquire);
        if (m_stop.load(std::memory_order_relaxed))
            return;
        const int parts = static_cast<int>(seen >> 32 & 0xff);
        if (index >= parts)
            continue;
        // A worker of this job holds it up, so its body stays put until the worker is done.
        const auto [begin, end] = part(index, parts, static_cast<int>(seen & 0xffffffffu));
        if (begin < end)
            (*m_body)(begin, end);
        if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(m_mutex);
            m_done.notify_one();
        }
    }
}
