/*
 * Computes log-mel features with two matrix products instead of an FFT. The constructor prepares
 * the window, a DFT matrix and the mel filters, which come from the checkpoint's configuration or,
 * when it has none, from slaneyFilters(). compute() pads and frames the samples, multiplies them
 * by the DFT matrix, squares the result into power, applies the filters and compresses to a log
 * scale. It works in local buffers and leaves the prepared tables unchanged.
 */
#include "voice/whisper/LogMelFilterbank.h"

#include "voice/whisper/WhisperModelConfig.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

namespace {
// Linear up to 1000 Hz at 200/3 Hz per mel, logarithmic above: 1000 Hz is mel 15 and 6400 Hz is
// mel 15 + 27 = 42.
double hzToMel(double hz)
{
    constexpr double fSp = 200.0 / 3.0;
    constexpr double minLogHz = 1000.0;
    const double minLogMel = minLogHz / fSp;
    const double logStep = std::log(6.4) / 27.0;
    return hz >= minLogHz ? minLogMel + std::log(hz / minLogHz) / logStep : hz / fSp;
}

// Inverse of hzToMel(), so the constants of both must stay equal: mel 42 gives 6400 Hz again.
double melToHz(double mel)
{
    constexpr double fSp = 200.0 / 3.0;
    constexpr double minLogHz = 1000.0;
    const double minLogMel = minLogHz / fSp;
    const double logStep = std::log(6.4) / 27.0;
    return mel >= minLogMel ? minLogHz * std::exp(logStep * (mel - minLogMel)) : fSp * mel;
}
} // namespace

std::vector<float> LogMelFilterbank::slaneyFilters(int samplingRate, int nFft, int nMels)
{
    // The spectrum of real input is mirrored, so nFft / 2 + 1 bins hold all of it: 201 for an nFft
    // of 400.
    const int bins = nFft / 2 + 1;
    std::vector<double> fftFreqs(bins);
    for (int k = 0; k < bins; ++k)
        fftFreqs[k] = static_cast<double>(k) * samplingRate / nFft;
    const double minMel = hzToMel(0.0);
    const double maxMel = hzToMel(samplingRate / 2.0);
    std::vector<double> melF(nMels + 2);
    // Two more edges than filters, because triangle m rises from edge m to a peak at m + 1 and
    // falls to m + 2.
    for (int i = 0; i < nMels + 2; ++i)
        melF[i] = melToHz(minMel + (maxMel - minMel) * i / (nMels + 1));
    std::vector<float> filters(static_cast<size_t>(bins) * nMels, 0.0f);
    for (int m = 0; m < nMels; ++m) {
        const double lowerWidth = melF[m + 1] - melF[m];
        const double upperWidth = melF[m + 2] - melF[m + 1];
        // Gives each triangle an area of 1 over frequency: one that is 100 Hz wide peaks at 0.02.
        const double norm = 2.0 / (melF[m + 2] - melF[m]);
        for (int k = 0; k < bins; ++k) {
            const double lower = (fftFreqs[k] - melF[m]) / lowerWidth;
            const double upper = (melF[m + 2] - fftFreqs[k]) / upperWidth;
            // The lower of the two slopes forms the triangle; outside it one slope is negative and
            // the weight becomes 0.
            const double weight = std::max(0.0, std::min(lower, upper));
            filters[static_cast<size_t>(k) * nMels + m] = static_cast<float>(weight * norm);
        }
    }
    return filters;
}

LogMelFilterbank::LogMelFilterbank(const WhisperModelConfig &config)
    : m_nFft(config.nFft)
    , m_hop(config.hopLength)
    , m_nMels(config.numMelBins)
    , m_nSamples(config.nSamples)
    , m_frames(config.nbMaxFrames)
    , m_bins(config.nFft / 2 + 1)
{
    m_window.resize(m_nFft);
    for (int i = 0; i < m_nFft; ++i)
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / m_nFft));
    m_dft.resize(static_cast<size_t>(m_nFft) * 2 * m_bins);
    for (int n = 0; n < m_nFft; ++n) {
        for (int k = 0; k < m_bins; ++k) {
            // The remainder keeps the angle below one turn, which preserves precision, and long
            // long keeps the product from overflowing. With m_nFft 400, n = 399 and k = 200 give
            // 79800 % 400 = 200, an angle of pi.
            const double angle = 2.0 * M_PI * static_cast<double>((static_cast<long long>(n) * k) % m_nFft) / m_nFft;
            m_dft[static_cast<size_t>(n) * 2 * m_bins + k] = static_cast<float>(std::cos(angle));
            m_dft[static_cast<size_t>(n) * 2 * m_bins + m_bins + k] = static_cast<float>(-std::sin(angle));
        }
    }
    if (!config.melFilters.empty()) {
        m_filters.reserve(static_cast<size_t>(m_bins) * m_nMels);
        // Needs one row per frequency bin with m_nMels values each, the layout slaneyFilters()
        // returns, since compute() uses m_nMels as the row stride.
        for (const auto &row : config.melFilters)
            m_filters.insert(m_filters.end(), row.begin(), row.end());
    } else {
        m_filters = slaneyFilters(config.samplingRate, m_nFft, m_nMels);
    }
}

std::vector<float> LogMelFilterbank::compute(const float *samples, size_t count) const
{
    // Audio beyond one window is ignored.
    count = std::min(count, static_cast<size_t>(m_nSamples));
    const int pad = m_nFft / 2;
    // Reflect-padded copy of the zero-padded window, as a centred STFT frames it.
    std::vector<float> padded(static_cast<size_t>(m_nSamples) + 2 * pad, 0.0f);
    std::copy(samples, samples + count, padded.begin() + pad);
    for (int i = 0; i < pad; ++i) {
        // The edge sample itself is not repeated: with a pad of 200, padded[199] copies
        // padded[201].
        padded[pad - 1 - i] = padded[pad + 1 + i];
        padded[pad + m_nSamples + i] = padded[pad + m_nSamples - 2 - i];
    }

    // Frames as rows, windowed, then one matrix product gives the real and imaginary parts.
    const int frames = m_frames;
    std::vector<float> framed(static_cast<size_t>(frames) * m_nFft);
    for (int f = 0; f < frames; ++f) {
        // The padding centres frame f on sample f * m_hop. The last frame must still end inside
        // padded, which limits m_frames for a given m_nSamples and m_hop.
        const float *src = padded.data() + static_cast<size_t>(f) * m_hop;
        float *dst = framed.data() + static_cast<size_t>(f) * m_nFft;
        for (int n = 0; n < m_nFft; ++n)
            dst[n] = src[n] * m_window[n];
    }
    std::vector<float> spectrum(static_cast<size_t>(frames) * 2 * m_bins);
    // Each output row holds m_bins real parts followed by m_bins imaginary parts.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, frames, 2 * m_bins, m_nFft, 1.0f, framed.data(), m_nFft,
                m_dft.data(), 2 * m_bins, 0.0f, spectrum.data(), 2 * m_bins);
    std::vector<float> power(static_cast<size_t>(frames) * m_bins);
    for (int f = 0; f < frames; ++f) {
        const float *row = spectrum.data() + static_cast<size_t>(f) * 2 * m_bins;
        for (int k = 0; k < m_bins; ++k)
            power[static_cast<size_t>(f) * m_bins + k] = row[k] * row[k] + row[m_bins + k] * row[m_bins + k];
    }
    // mel[m][f] = sum_k filters[k][m] * power[f][k]
    std::vector<float> mel(static_cast<size_t>(m_nMels) * frames);
    // Transposing both inputs yields [mel][frame] order directly.
    cblas_sgemm(CblasRowMajor, CblasTrans, CblasTrans, m_nMels, frames, m_bins, 1.0f, m_filters.data(), m_nMels,
                power.data(), m_bins, 0.0f, mel.data(), frames);
    float maxValue = -INFINITY;
    for (float &v : mel) {
        // The floor keeps log10 finite; pure silence becomes -10.
        v = std::log10(std::max(v, 1e-10f));
        maxValue = std::max(maxValue, v);
    }
    // Needs a second pass because the limit depends on the maximum of the whole window. A maximum
    // of 0 maps to 1 and the lowest value kept, -8, to -1.
    for (float &v : mel)
        v = (std::max(v, maxValue - 8.0f) + 4.0f) / 4.0f;
    return mel;
}
