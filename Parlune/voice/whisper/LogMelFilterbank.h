#pragma once

#include <cstddef>
#include <vector>

class WhisperModelConfig;

// Whisper's audio front end: a periodic-Hann STFT (n_fft, hop from the checkpoint), power
// spectrum, mel filter bank, log10 clamped to 8 below the window's maximum, scaled (x + 4) / 4.
// One call turns one window of audio (zero-padded to the window's length) into
// [mel bins][frames] features.
class LogMelFilterbank
{
public:
    explicit LogMelFilterbank(const WhisperModelConfig &config);

    // samples: up to one window of 16 kHz mono audio; shorter input is padded with silence.
    std::vector<float> compute(const float *samples, std::size_t count) const;

    // The Slaney-style filter bank Whisper uses, [n_fft/2+1][nMels] flattened row by row.
    static std::vector<float> slaneyFilters(int samplingRate, int nFft, int nMels);

    int melBins() const { return m_nMels; }
    int frames() const { return m_frames; }
    const std::vector<float> &filters() const { return m_filters; }

private:
    int m_nFft;
    int m_hop;
    int m_nMels;
    int m_nSamples;
    int m_frames;
    int m_bins;
    std::vector<float> m_window;
    std::vector<float> m_dft; // [n_fft][2*bins]: cosine and sine columns of the real DFT
    std::vector<float> m_filters; // [bins][nMels]
};
