// The pieces both waveform views share: the three band colours of a waveform style, the colour
// arithmetic, the level curve that turns a summary byte into a height fraction, and the reduction
// of a track's summary to one column per pixel. UI thread only (the level curve is filled once).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "analysis/track.h"

namespace zol {

// Packed colours (0xAABBGGRR) for the low, mid and high bands.
struct WaveformBandColors {
    uint32_t low = 0;
    uint32_t mid = 0;
    uint32_t high = 0;
};

// Style 1: the theme's waveLow / waveMid / waveHigh. Any other style: three shades of the deck
// colour (18 % towards black, 45 % and 85 % towards white), with the deck colour's alpha.
WaveformBandColors waveformBandColors(int32_t style, uint32_t deckColour);

// Red, green and blue times factor, clamped to 0..255 and truncated; alpha kept.
uint32_t scaleColor(uint32_t colour, float factor);

// One blended colour for band levels 0..1 (after the level curve): the theme's band colours
// weighted by each band against the strongest, stretched so the brightest channel lands on
// 255 × brightness. Alpha 255; all levels 0 give opaque black.
uint32_t waveformColor(float low, float mid, float high, float brightness);

// The level curve: entry i = (i / 255)^0.72. Filled on first use.
const std::array<float, 256>& waveformGamma();

// One reduction of a summary to `width` pixel columns: band means and the largest band byte.
struct WaveformColumns {
    int32_t width = 0;  // 0 when never built
    std::vector<uint8_t> low, mid, high, peak;
};

// Rebuilds `out` for `width` columns over `cells` (empty lists for width <= 0 or no cells).
void buildWaveformColumns(WaveformColumns& out, const std::vector<WaveformCell>& cells, int32_t width);

}  // namespace zol
