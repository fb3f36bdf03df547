#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The engine's workers for the passes BLAS does not cover (half-precision matrix-vector products,
// attention, layer norms, activations): started once, so that a decoder step does not pay for
// creating threads dozens of times. A decoder step hands out a few dozen short jobs in a row, so
// idle workers spin briefly before they sleep: waking a sleeping thread costs more than most of
// those jobs. One job runs at a time; a caller that finds the pool busy (another transcription)
// does its job on its own thread instead of waiting.
class WhisperThreadPool
{
public:
    // The process-wide pool, one worker per usable core.
    static WhisperThreadPool &shared();

    explicit WhisperThreadPool(int threads);
    ~WhisperThreadPool();
    WhisperThreadPool(const WhisperThreadPool &) = delete;
    WhisperThreadPool &operator=(const WhisperThreadPool &) = delete;

    // Splits [0, count) into contiguous ranges of at least `grain` items and runs body(begin, end)
    // on them in parallel; returns when all are done.
    void run(int count, int grain, const std::function<void(int, int)> &body);

    int threads() const { return static_cast<int>(m_workers.size()) + 1; }

    // The cores this process may run on (a taskset or container limit counts).
    static int usableCores();

private:
    void work(int index);

    std::vector<std::thread> m_workers;
    std::mutex m_busy; // held by the caller whose job is running
    std::mutex m_mutex; // guards the sleeps; the job itself is published through m_job
    std::condition_variable m_wake, m_done;
    const std::function<void(int, int)> *m_body = nullptr; // read only by a job's own workers
    // The job as one word, so that a worker never pairs one job's size with another's number:
    // generation (bits 40..63), parts (32..39), count (0..31).
    std::atomic<uint64_t> m_job {0};
    std::atomic<int> m_pending {0};
    std::atomic<bool> m_stop {false};
};
