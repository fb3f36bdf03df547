#pragma once

#include "platform/SpeechRecognizer.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

struct SRC_STATE_tag;

// One recognition that follows live audio until the speaker pauses: each buffer is mixed to mono
// and resampled to the model's 16 kHz 16-bit on the appending thread, then waits in a queue for
// the decoding job, which also watches for the cancel.
class PocketSphinxLiveCycle : public SpeechRecognizer::LiveTask
{
public:
    static constexpr double modelSampleRate = 16000;
    static constexpr int maxUnreadSeconds = 60;

    explicit PocketSphinxLiveCycle(SpeechRecognizer::LiveRequest options);
    ~PocketSphinxLiveCycle() override;

    void append(const AudioBufferPtr &buffer) override;
    void endAudio() override;
    void cancel() override;

    const SpeechRecognizer::LiveRequest &options() const { return m_options; }
    bool isCancelled() const { return m_cancelled; }

    // Everything queued so far; waits up to `timeout` when nothing is. `ended` tells whether the
    // audio is over and nothing more will come.
    std::vector<qint16> take(std::chrono::milliseconds timeout, bool *ended);
    // Puts samples taken but not listened to back in front of what is queued.
    void putBack(std::vector<qint16> samples);
    // What is queued, at the model's rate; no audio is taken after it.
    AudioBufferPtr takeUnheard() override;

private:
    bool convert(const AudioBuffer &buffer, std::vector<float> &out);

    const SpeechRecognizer::LiveRequest m_options;
    std::atomic<bool> m_cancelled = false;

    // The converter keeps filter state from buffer to buffer; it is used by one append at a time.
    std::mutex m_convertLock;
    SRC_STATE_tag *m_converter = nullptr;
    AudioFormat m_sourceFormat;
    bool m_converterFailed = false;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;

    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::vector<qint16> m_pending;
    bool m_ended = false;
};
