#pragma once

#include "platform/AudioBuffer.h"
#include "voice/live/VoiceActivityDetector.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class SerialQueue;
struct SRC_STATE_tag;

// Cuts a live stream of audio buffers into utterances: every buffer is turned into 16 kHz mono
// on the chunker's own queue and fed to a VoiceActivityDetector; each finished utterance is
// written to "plx-utterance-XXXXXXXX.wav" in the given folder and handed to onUtterance, which
// then owns the file. Both callbacks run on the chunker's queue.
class UtteranceChunker
{
public:
    static constexpr int processingSampleRate = 16000;
    // Shorter utterances (0.2 s) are dropped without a file.
    static constexpr std::size_t minimumUtteranceSamples = 3200;

    explicit UtteranceChunker(QString directory,
                              VoiceActivityDetector::Config vadConfig = VoiceActivityDetector::Config::defaultConfig());
    ~UtteranceChunker();

    UtteranceChunker(const UtteranceChunker &) = delete;
    UtteranceChunker &operator=(const UtteranceChunker &) = delete;

    static const AudioFormat &processingFormat();

    void setOnUtterance(std::function<void(const QString &path)> callback);
    // true while an utterance is being gathered.
    void setOnSpeechStateChange(std::function<void(bool accumulating)> callback);

    // Called with the format of each buffer before it is ingested; waits for the queue.
    // A new format restarts conversion and detection and drops a half-gathered utterance.
    void prepare(AudioFormat sourceFormat);
    // Queues the buffer and returns at once; buffers are processed in the order given.
    void ingest(AudioBufferPtr buffer);
    // Closes an utterance that is still open; waits for the queue.
    void finalize();

private:
    bool convert(const AudioBuffer &buffer, std::vector<float> &out);
    void ingestOnQueue(const AudioBuffer &buffer);
    void flushIfNonEmpty();
    void setAccumulating(bool accumulating);

    QString m_directory;
    std::function<void(const QString &)> m_onUtterance;
    std::function<void(bool)> m_onSpeechStateChange;
    VoiceActivityDetector m_vad;
    SRC_STATE_tag *m_converter = nullptr;
    bool m_hasConverter = false;
    AudioFormat m_sourceFormat;
    bool m_hasSourceFormat = false;
    bool m_isAccumulating = false;
    std::vector<float> m_utteranceSamples;
    std::vector<float> m_mono;
    std::vector<float> m_output;
    // Last member: destroyed first, so no queued work outlives the state it touches.
    std::unique_ptr<SerialQueue> m_queue;
};
