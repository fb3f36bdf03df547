#pragma once

// The bar formula of the mic waveform, shared with the cursor companion's waveform.
namespace MicWaveform {

// Height fraction (0.05…1) of bar `index` of `barCount` at `time` seconds since 2001-01-01,
// for an input level of about 0…1. Tallest in the middle, 0.55 of that at both ends; a single
// bar is the middle one. A level that is not a number counts as silence.
double barValue(int index, double time, int barCount, double audioPowerLevel);

} // namespace MicWaveform
