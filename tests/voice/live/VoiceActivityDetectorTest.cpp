#include "voice/live/VoiceActivityDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
constexpr int hop = VoiceActivityDetector::hopSize;

// One hop of a 440 Hz tone at 16 kHz, or of a constant level, or a single click.
std::vector<float> tone(float amplitude)
{
    std::vector<float> samples(hop);
    for (int i = 0; i < hop; ++i)
        samples[std::size_t(i)] = amplitude * float(std::sin(2 * M_PI * 440 * i / 16000.0));
    return samples;
}
std::vector<float> level(float value) { return std::vector<float>(hop, value); }
std::vector<float> click(float value)
{
    std::vector<float> samples(hop, 0.0f);
    samples[100] = value;
    return samples;
}

struct Segment {
    std::vector<float> hopSamples;
    int hops;
};

// Feeds the segments hop by hop and writes the events as "<hop>:S<preroll hops>" for a start and
// "<hop>:E" for an end; continuing hops are counted in `continuing`.
std::string run(const std::vector<Segment> &segments, int *continuing = nullptr,
                const VoiceActivityDetector::Config &config = VoiceActivityDetector::Config::defaultConfig())
{
    VoiceActivityDetector vad(config);
    std::string out;
    int index = 0;
    int cont = 0;
    for (const auto &segment : segments) {
        for (int i = 0; i < segment.hops; ++i, ++index) {
            for (const auto &event : vad.ingest(segment.hopSamples.data(), segment.hopSamples.size())) {
                using Kind = VoiceActivityDetector::Event::Kind;
                if (event.kind == Kind::speechStarted)
                    out += std::to_string(index) + ":S" + std::to_string(event.preroll.size() / hop) + " ";
                else if (event.kind == Kind::speechEnded)
                    out += std::to_string(index) + ":E ";
                else
                    ++cont;
            }
        }
    }
    if (continuing)
        *continuing = cont;
    return out;
}
} // namespace

TEST(VoiceActivityDetector, GateThresholdsAndHopCounts)
{
    const auto speech = tone(0.1f);
    const auto silence = level(0);
    struct Case {
        const char *name;
        std::vector<Segment> segments;
        std::string events;
    } cases[] = {
        {"silence", {{silence, 100}}, ""},
        // RMS exactly at the threshold is not above it.
        {"steady level at the RMS threshold", {{level(0.005f), 100}}, ""},
        // Samples at the gate count as zero, whatever their number.
        {"steady level at the gate", {{level(0.003f), 100}}, ""},
        {"RMS above but peak not above", {{level(0.011f), 100}}, ""},
        {"level just above both", {{level(0.0121f), 4}}, "3:S4 "},
        // A loud click is a peak, but gated zeros keep the RMS low.
        {"isolated clicks", {{click(0.1f), 100}}, ""},
        {"burst shorter than four hops", {{silence, 5}, {speech, 3}, {silence, 30}}, ""},
        {"onset after two silent hops carries six hops", {{silence, 2}, {speech, 4}}, "5:S6 "},
        {"onset right after creation carries only what was seen", {{speech, 4}}, "3:S4 "},
        {"speech broken by a silent hop restarts the onset count",
         {{silence, 10}, {speech, 3}, {silence, 1}, {speech, 4}},
         "17:S6 "},
        {"fifteen silent hops keep an utterance going",
         {{speech, 10}, {silence, 15}, {speech, 1}, {silence, 16}},
         "3:S4 41:E "},
        {"sixteen silent hops end it", {{speech, 10}, {silence, 16}}, "3:S4 25:E "},
        // 468 hops from the first onset hop (hop 0), then four new speech hops start again.
        {"continuous speech is cut at the maximum", {{speech, 472}}, "3:S4 467:E 471:S4 "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.segments), c.events) << c.name;
}

TEST(VoiceActivityDetector, ReportsEveryHopOfAnUtteranceAndKeepsPartialHops)
{
    int continuing = 0;
    EXPECT_EQ(run({{tone(0.1f), 10}, {level(0), 16}}, &continuing), "3:S4 25:E ");
    EXPECT_EQ(continuing, 6 + 15); // every speaking hop but the start and the end

    // Samples that do not complete a hop wait for the next call; the event index points just past
    // the hop that made it.
    VoiceActivityDetector vad;
    const auto speech = tone(0.1f);
    std::vector<float> stream;
    for (int i = 0; i < 4; ++i)
        stream.insert(stream.end(), speech.begin(), speech.end());
    EXPECT_TRUE(vad.ingest(stream.data(), 3000).empty());
    const auto events = vad.ingest(stream.data() + 3000, stream.size() - 3000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].endIndex, stream.size() - 3000);
    EXPECT_EQ(events[0].preroll, stream);

    vad.reset();
    EXPECT_FALSE(vad.isSpeaking());
    EXPECT_TRUE(vad.ingest(stream.data(), 3 * hop).empty()); // counting starts over
}
