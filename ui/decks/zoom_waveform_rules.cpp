/*
 * Plain arithmetic between the view's pixels and the track's seconds and cells. Each function
 * filters unusable input before it divides, clamps or converts, and returns a fallback, so callers
 * can pass stored settings and mouse values unchecked.
 */
#include "ui/decks/zoom_waveform_rules.h"

#include <algorithm>
#include <cmath>

namespace zol::ui {

float usableZoomSec(float stored) {
    // std::clamp would pass NaN through, so it is caught first.
    if (!std::isfinite(stored)) return 8.0f;
    return std::clamp(stored, kMinZoomSec, kMaxZoomSec);
}

float zoomAfterWheel(float zoomSec, float wheel) {
    float z = usableZoomSec(zoomSec);
    if (wheel > 0.0f) z *= 0.8f;
    else if (wheel < 0.0f) z *= 1.25f;
    return std::clamp(z, kMinZoomSec, kMaxZoomSec);
}

float mouseScratchRate(float dxPixels, float pixelsPerSecond, float frameSeconds, float sensitivity) {
    if (!(frameSeconds > 0.0f) || !(pixelsPerSecond > 0.0f)) return 0.0f;
    // With sensitivity 1, 10 pixels to the right at 100 pixels per second within 0.02 s give -5.
    const float v = -dxPixels / pixelsPerSecond / frameSeconds * sensitivity;
    if (!std::isfinite(v)) return 0.0f;
    return std::clamp(v, -8.0f, 8.0f);
}

double menuClickedTime(double t, double duration) {
    if (!std::isfinite(t)) return 0.0;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    return std::clamp(t, 0.0, std::max(0.0, duration));
}

double menuSnappedTime(double clicked, bool quantize, double bpm, double firstBeat) {
    if (!quantize || !(bpm > 0.0) || !std::isfinite(bpm) || !std::isfinite(firstBeat)) return clicked;
    const double beat = 60.0 / bpm;
    const double snapped = std::round((clicked - firstBeat) / beat) * beat + firstBeat;
    return std::isfinite(snapped) ? snapped : clicked;
}

double barStartFirstBeat(double t, double bpm) {
    if (!(bpm > 0.0)) return 0.0;
    const double bar = 240.0 / bpm;
    // fmod keeps the sign of t, so a bar is added and the remainder taken again: t = -0.5 with
    // bars of 2 s gives 1.5.
    double fb = std::fmod(std::fmod(t, bar) + bar, bar);
    if (!std::isfinite(fb) || fb >= bar) fb = 0.0;
    return fb;
}

void zoomColumnLevels(const std::vector<WaveformCell>& cells, double sampleRate, double leftTime, double pps,
                      int32_t width, ZoomColumn* out) {
    const double n = double(cells.size());
    // One cell covers 128 sample frames.
    const double perCell = sampleRate / 128.0;
    for (int32_t i = 0; i < width; ++i) {
        ZoomColumn& col = out[i];
        col = ZoomColumn{};
        const double t = leftTime + double(i) / pps;
        double first = std::floor(t * perCell);
        double end = std::floor((t + 1.0 / pps) * perCell);
        // Tested while still double, since converting infinity or NaN to size_t is undefined.
        if (!std::isfinite(first) || !std::isfinite(end)) continue;
        // A column narrower than a cell still reads one, so close zooms repeat cells instead of
        // leaving holes.
        if (end < first + 1.0) end = first + 1.0;
        if (end <= 0.0 || first >= n) continue;
        first = std::max(first, 0.0);
        end = std::min(end, n);
        const size_t a = size_t(first), b = size_t(end);
        uint8_t l = 0, m = 0, h = 0;
        for (size_t c = a; c < b; ++c) {
            const WaveformCell& cell = cells[c];
            l = std::max(l, cell.low);
            m = std::max(m, cell.mid);
            h = std::max(h, cell.high);
        }
        col.low = l;
        col.mid = m;
        col.high = h;
        col.present = a < b;
    }
}

}  // namespace zol::ui
