/*
 * Two jobs meet here: arithmetic on packed colours, and the reduction of summary cells to byte
 * columns. scaleColor and waveformColor take a colour apart with channel(), compute in floating
 * point and go through clampChannel() before packing again, so one channel cannot spill into its
 * neighbour. The reduction keeps plain bytes, and such a byte can index the waveformGamma() table
 * directly.
 */
#include "ui/decks/waveform_levels.h"

#include <algorithm>
#include <cmath>

#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"

namespace zol {

namespace {

uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 0xFFu; }

uint32_t clampChannel(double v) {
    // The negated test also sends NaN to 0; converting NaN to an integer would be undefined.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint32_t(v);
}

}  // namespace

WaveformBandColors waveformBandColors(int32_t style, uint32_t deckColour) {
    const ui::Palette& pal = ui::palette;
    if (style == 1) return WaveformBandColors{pal.waveLow, pal.waveMid, pal.waveHigh};
    return WaveformBandColors{ui::lerpColor(deckColour, 0xFF000000u, 0.18f), ui::lerpColor(deckColour, 0xFFFFFFFFu, 0.45f),
                              ui::lerpColor(deckColour, 0xFFFFFFFFu, 0.85f)};
}

uint32_t scaleColor(uint32_t colour, float factor) {
    const double f = double(factor);
    const uint32_t r = clampChannel(channel(colour, 0) * f);
    const uint32_t g = clampChannel(channel(colour, 8) * f);
    const uint32_t b = clampChannel(channel(colour, 16) * f);
    return (colour & 0xFF000000u) | (b << 16) | (g << 8) | r;
}

uint32_t waveformColor(float low, float mid, float high, float brightness) {
    const ui::Palette& pal = ui::palette;
    // The tiny floor keeps the divisions below defined when all three levels are 0.
    const float m = std::max({low, mid, high, 0.0001f});
    const float wl = low / m, wm = mid / m, wh = high / m;
    float v[3];
    for (int k = 0; k < 3; ++k) {
        const int shift = 8 * k;
        v[k] = wl * float(channel(pal.waveLow, shift)) + wm * float(channel(pal.waveMid, shift)) +
               wh * float(channel(pal.waveHigh, shift));
    }
    // A largest channel sum of 510 at brightness 0.62 gives s = 0.31, so that channel ends at 158.
    // The inner 1.0 avoids a division by zero when the sums are black.
    const float s = 255.0f / std::max(1.0f, std::max({v[0], v[1], v[2]})) * brightness;
    return 0xFF000000u | (clampChannel(double(v[2] * s)) << 16) | (clampChannel(double(v[1] * s)) << 8) |
           clampChannel(double(v[0] * s));
}

const std::array<float, 256>& waveformGamma() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[size_t(i)] = float(std::pow(double(i) / 255.0, 0.72));
        return t;
    }();
    return table;
}

void buildWaveformColumns(WaveformColumns& out, const std::vector<WaveformCell>& cells, int32_t width) {
    out.low = {};
    out.mid = {};
    out.high = {};
    out.peak = {};
    out.width = width;
    if (cells.empty() || width <= 0) return;
    const double n = double(cells.size());
    const size_t w = size_t(width);
    out.low.resize(w);
    out.mid.resize(w);
    out.high.resize(w);
    out.peak.resize(w);
    for (size_t i = 0; i < w; ++i) {
        size_t first = size_t(double(i) / double(width) * n);
        // The next column computes its first cell with the same expression, so columns meet
        // without gaps: 3 cells over 2 columns split into [0,1) and [1,3).
        size_t end = size_t(double(i + 1) / double(width) * n);
        // With more columns than cells a range can come out empty; widening it to one cell makes
        // neighbouring columns repeat that cell.
        if (end < first + 1) end = first + 1;
        if (end > cells.size()) end = cells.size();
        if (first >= end) {
            out.low[i] = out.mid[i] = out.high[i] = out.peak[i] = 0;
            continue;
        }
        double sl = 0, sm = 0, sh = 0;
        uint8_t p = 0;
        for (size_t c = first; c < end; ++c) {
            const WaveformCell& cell = cells[c];
            sl += cell.low;
            sm += cell.mid;
            sh += cell.high;
            p = std::max({p, cell.low, cell.mid, cell.high});
        }
        const double count = double(end - first);
        out.low[i] = uint8_t(sl / count);
        out.mid[i] = uint8_t(sm / count);
        out.high[i] = uint8_t(sh / count);
        out.peak[i] = p;
    }
}

}  // namespace zol
