/*
 * Gathers samples into hops of hopSize, judges each full hop as speech or not, and moves between
 * silence and speaking on those verdicts. ingest() slices its input and evaluateHop() judges and
 * changes state; a partial hop stays in m_hopBuffer for the next call. During silence recent hops
 * collect in a ring, which becomes the preroll once speech starts.
 */
#include "voice/live/VoiceActivityDetector.h"

#include <algorithm>
#include <cmath>

const VoiceActivityDetector::Config &VoiceActivityDetector::Config::defaultConfig()
{
    static const Config config;
    return config;
}

VoiceActivityDetector::VoiceActivityDetector(const Config &config)
    : m_config(config)
{
    m_hopBuffer.reserve(hopSize);
}

std::vector<VoiceActivityDetector::Event> VoiceActivityDetector::ingest(const float *samples, std::size_t count)
{
    std::vector<Event> events;
    std::size_t used = 0;
    while (used < count) {
        const std::size_t take = std::min(count - used, std::size_t(hopSize) - m_hopBuffer.size());
        m_hopBuffer.insert(m_hopBuffer.end(), samples + used, samples + used + take);
        used += take;
        if (m_hopBuffer.size() == std::size_t(hopSize)) {
            // The end index counts within this call's samples even when the hop began in an
            // earlier call: with 1000 samples held over, the hop ends at 24.
            Event event{Event::Kind::speechContinuing, {}, used};
            if (evaluateHop(event))
                events.push_back(std::move(event));
            m_hopBuffer.clear();
        }
    }
    return events;
}

void VoiceActivityDetector::reset()
{
    m_hopBuffer.clear();
    m_preSpeechRing.clear();
    m_isSpeaking = false;
    m_consecSpeechHops = 0;
    m_consecSilenceHops = 0;
    m_hopsInCurrentUtterance = 0;
}

void VoiceActivityDetector::endSpeech()
{
    m_isSpeaking = false;
    m_consecSpeechHops = 0;
    m_consecSilenceHops = 0;
    m_hopsInCurrentUtterance = 0;
}

bool VoiceActivityDetector::evaluateHop(Event &event)
{
    float peak = 0;
    double energy = 0;
    for (const float x : m_hopBuffer) {
        const float magnitude = std::fabs(x);
        if (magnitude > m_config.noiseGate) {
            peak = std::max(peak, magnitude);
            energy += double(x) * x;
        }
    }
    // Gated samples still count in the divisor, so sparse clicks stay below the threshold.
    const double rms = std::sqrt(energy / hopSize);
    // One click of 0.15 in an otherwise gated hop has an RMS of 0.15 / 32, about 0.0047, and fails
    // the default 0.005 despite its peak.
    const bool speech = rms > m_config.sensitivityRMS && peak > m_config.peakThreshold;

    if (m_isSpeaking) {
        ++m_hopsInCurrentUtterance;
        // The length limit ends an utterance even in mid-speech; the default 468 hops last about
        // 30 s.
        bool end = m_hopsInCurrentUtterance >= m_config.maxUtteranceHops;
        if (!end) {
            if (speech) {
                m_consecSilenceHops = 0;
            } else {
                ++m_consecSilenceHops;
                end = m_consecSilenceHops >= m_config.silenceHops;
            }
        }
        if (end) {
            endSpeech();
            event.kind = Event::Kind::speechEnded;
        } else {
            event.kind = Event::Kind::speechContinuing;
        }
        return true;
    }

    if (int(m_preSpeechRing.size()) >= m_config.preSpeechHops && !m_preSpeechRing.empty())
        m_preSpeechRing.pop_front();
    m_preSpeechRing.push_back(m_hopBuffer);

    if (!speech) {
        m_consecSpeechHops = 0;
        return false;
    }
    ++m_consecSpeechHops;
    if (m_consecSpeechHops < m_config.minSpeechHops)
        return false;

    m_isSpeaking = true;
    // Onset hops count towards the limit. They are also in the preroll, current hop included: by
    // default up to 6 hops, the last 4 being the onset.
    m_hopsInCurrentUtterance = m_consecSpeechHops;
    m_consecSpeechHops = 0;
    std::vector<float> preroll;
    preroll.reserve(m_preSpeechRing.size() * hopSize);
    for (const auto &hop : m_preSpeechRing)
        preroll.insert(preroll.end(), hop.begin(), hop.end());
    m_preSpeechRing.clear();
    event.kind = Event::Kind::speechStarted;
    event.preroll = std::move(preroll);
    return true;
}
