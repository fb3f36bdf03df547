#include "pill-ui/kit/MicWaveform.h"

#include <algorithm>
#include <cmath>

double MicWaveform::barValue(int index, double time, int barCount, double audioPowerLevel)
{
    const double middle = (barCount - 1) / 2.0;
    // One bar has no distance to the middle to scale by (0 / 0): it is the middle.
    const double envelope = middle > 0 ? 1.0 - 0.45 * std::abs(index - middle) / middle : 1.0;
    const double ripple = 0.18 * std::sin(4.5 * time + 0.2 * index) + 0.12 * std::sin(2.5 * time - 0.13 * index)
        + 0.1 * std::cos(6.5 * time + 0.07 * index);
    const double level = std::isfinite(audioPowerLevel) ? audioPowerLevel : 0.0;
    const double above = std::max(level - 0.005, 0.0);
    const double power = std::pow(2.4 * above, 0.78);
    const double raw = envelope * (ripple + 0.85 * power + 0.18);
    // An infinite level or time leaves no number to show: the bar rests at its floor.
    if (std::isnan(raw))
        return 0.05;
    return std::max(std::min(raw, 1.0), 0.05);
}
