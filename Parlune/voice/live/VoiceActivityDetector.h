#pragma once

#include <cstddef>
#include <deque>
#include <vector>

// Energy-based speech detection over hops of 1024 samples (64 ms at 16 kHz). Reports when speech
// starts (with the audio of the few hops before it), continues and ends.
// Not thread-safe: its owner uses it from one queue only.
class VoiceActivityDetector
{
public:
    static constexpr int hopSize = 1024;

    struct Config {
        float noiseGate = 0.003f;       // samples whose magnitude is not above this count as zero
        float sensitivityRMS = 0.005f;  // a hop is speech only if its gated RMS is above this
        float peakThreshold = 0.012f;   // ... and its gated peak is above this
        int silenceHops = 16;           // non-speech hops in a row that end an utterance
        int minSpeechHops = 4;          // speech hops in a row that start one
        int preSpeechHops = 6;          // most hops kept for the preroll, onset hops included
        int maxUtteranceHops = 468;     // hops after which an utterance ends regardless

        static const Config &defaultConfig();
    };

    struct Event {
        enum class Kind { speechStarted, speechContinuing, speechEnded };
        Kind kind;
        std::vector<float> preroll; // speechStarted only
        // Index in the ingested samples just past the hop that produced the event, so that a
        // caller can tell which of its samples the event covers.
        std::size_t endIndex = 0;
    };

    explicit VoiceActivityDetector(const Config &config = Config::defaultConfig());

    // Events of the hops completed by these samples, in order; a partial hop waits for more.
    std::vector<Event> ingest(const float *samples, std::size_t count);
    void reset();
    // Returns to silence without an event, keeping the partial hop and the preroll ring.
    void endSpeech();

    bool isSpeaking() const { return m_isSpeaking; }
    const Config &config() const { return m_config; }

private:
    bool evaluateHop(Event &event);

    Config m_config;
    std::vector<float> m_hopBuffer;
    std::deque<std::vector<float>> m_preSpeechRing;
    bool m_isSpeaking = false;
    int m_consecSpeechHops = 0;
    int m_consecSilenceHops = 0;
    int m_hopsInCurrentUtterance = 0;
};
