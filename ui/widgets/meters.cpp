/*
 * Draws segmented level meters from linear amplitudes. A level is converted to decibels and then
 * to a 0..1 position on a scale from -48 to +3 dB, which decides the lit segments and where the
 * peak mark goes. Segment counts follow the meter's size within fixed limits, and colour depends
 * on a segment's place on the scale, not on the current level. No peak hold or smoothing happens
 * here: levels, peaks and clip flags are drawn as passed in.
 */
#include "ui/widgets/meters.h"

#include <algorithm>
#include <cmath>

#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

namespace {

// Position of 0 dB on the scale, about 0.941.
constexpr float kZeroDb = 48.0f / 51.0f;

float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// NaN needs its own test because std::clamp would pass it through; infinities end at 0 or 1. -6 dB
// gives 42 / 51 = 0.824.
float dbToMeter(float db) {
    if (std::isnan(db)) return 0.0f;
    return std::clamp((db + 48.0f) / 51.0f, 0.0f, 1.0f);
}

// The sign is dropped, so a negative sample counts by its size. The floor of 1e-6 (-120 dB) keeps
// zero out of log10. A level of 0.5 is -6.02 dB, position 0.823.
float meterPosition(float level) {
    level = std::fabs(finiteOr0(level));
    if (level <= 1e-6f) return 0.0f;
    return dbToMeter(20.0f * std::log10(level));
}

Color meterSegmentColor(int i, int n) {
    // Judges a segment by the decibels at its middle; n must be above 0. With n = 40, segment 37
    // sits at -0.19 dB (caution) and 38 at +1.09 dB (danger).
    const float db = 51.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 48.0f;
    if (db > 0.0f) return palette.danger;
    if (db > -6.0f) return palette.caution;
    return palette.good;
}

bool meterSegmentLit(float position, int i, int n) {
    // A segment lights once the level reaches its middle, so 0 lights none and 1 lights all. With
    // n = 10, position 0.5 lights segments 0 to 4.
    return std::min(position, 1.0f) >= (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
}

int stereoMeterSegments(float areaHeight, float u) {
    // One segment per 3.5 u of height, so 105 px at u = 1 gives 30. u must be positive.
    return std::clamp(static_cast<int>(areaHeight / (3.5f * u)), 10, 40);
}

int verticalMeterSegments(float height) { return std::clamp(static_cast<int>(height / 5.0f), 8, 32); }

int horizontalMeterSegments(float width) {
    return std::clamp(static_cast<int>(0.25f * width), 8, 48);
}

float stereoMeterLampHeight(float u) { return std::max(3.0f, 4.0f * u); }

void stereoMeter(ImDrawList* dl, ImVec2 min, ImVec2 max, float left, float right, float leftPeak,
                 float rightPeak, bool clip) {
    const float u = unit();
    const float width = max.x - min.x;
    const float lampH = stereoMeterLampHeight(u);
    // Drawn before the height check below, so the clip lamp shows even when no room is left for
    // the columns.
    dl->AddRectFilled(min, ImVec2(max.x, min.y + lampH), clip ? palette.danger : withAlpha(palette.danger, 40), u);

    const float areaTop = min.y + lampH + 2.0f * u;
    const float bottom = max.y;
    const float areaH = bottom - areaTop;
    if (areaH <= 0.0f) return;
    const float gap = std::max(1.0f, 1.5f * u);
    const float colW = (width - gap) * 0.5f;
    const int n = stereoMeterSegments(areaH, u);
    const float pitch = areaH / static_cast<float>(n);
    const float segGap = std::max(1.0f, 0.8f * u);
    const float levels[2] = {left, right};
    const float peaks[2] = {leftPeak, rightPeak};
    for (int col = 0; col < 2; ++col) {
        const float x0 = min.x + static_cast<float>(col) * (colW + gap);
        const float x1 = x0 + colW;
        dl->AddRectFilled(ImVec2(x0, areaTop), ImVec2(x1, bottom),
                          lerpColor(palette.windowBg, 0xFF000000u, 0.3f), 1.0f);
        const float d = meterPosition(levels[col]);
        for (int i = 0; i < n; ++i) {
            const float segBottom = bottom - static_cast<float>(i) * pitch;
            // Segments count up from the bottom while y grows downwards; adding segGap lowers the
            // top edge and opens the gap to the next one.
            const float segTop = bottom - static_cast<float>(i + 1) * pitch + segGap;
            const Color c = meterSegmentColor(i, n);
            dl->AddRectFilled(ImVec2(x0, segTop), ImVec2(x1, segBottom),
                              meterSegmentLit(d, i, n) ? c : withAlpha(c, 22), 0.0f);
        }
        const float peak = std::fabs(finiteOr0(peaks[col]));
        // This threshold is -80 dB, below the scale's -48 dB, so a very quiet peak still leaves a
        // mark resting on the column's bottom.
        if (peak > 1e-4f) {
            const float p = meterPosition(peak);
            const float y = bottom - p * areaH;
            dl->AddRectFilled(ImVec2(x0, y - u), ImVec2(x1, y + 0.5f * u),
                              p > kZeroDb ? palette.danger : palette.text);
        }
    }
}

void verticalMeter(ImDrawList* dl, ImVec2 min, ImVec2 max, float level, float peak, bool clip) {
    const float h = max.y - min.y;
    if (h <= 0.0f) return;
    dl->AddRectFilled(min, max, palette.windowBg, 2.0f);
    const int n = verticalMeterSegments(h);
    const float pitch = h / static_cast<float>(n);
    const float d = meterPosition(level);
    for (int i = 0; i < n; ++i) {
        const float segBottom = max.y - static_cast<float>(i) * pitch;
        const float segTop = max.y - static_cast<float>(i + 1) * pitch + 1.0f;
        const Color c = meterSegmentColor(i, n);
        dl->AddRectFilled(ImVec2(min.x, segTop), ImVec2(max.x, segBottom),
                          meterSegmentLit(d, i, n) ? c : withAlpha(c, 26));
    }
    const float p = meterPosition(peak);
    // Unlike in stereoMeter, a peak at or below -48 dB draws no line.
    if (p > 0.0f) {
        const float y = max.y - p * h;
        dl->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), palette.text, 1.5f);
    }
    // The clip bar lies 1 to 5 px above min.y, outside the given rectangle, so the caller has to
    // leave room there.
    if (clip) dl->AddRectFilled(ImVec2(min.x, min.y - 5.0f), ImVec2(max.x, min.y - 1.0f), palette.danger, 1.0f);
}

void horizontalMeter(ImDrawList* dl, ImVec2 min, ImVec2 max, float level, float peak, bool clip) {
    const float w = max.x - min.x;
    if (w <= 0.0f) return;
    // About one segment per 4 px; 200 px would give 50 and is capped at 48.
    const int n = horizontalMeterSegments(w);
    const float pitch = w / static_cast<float>(n);
    const float d = meterPosition(level);
    for (int i = 0; i < n; ++i) {
        const float segLeft = min.x + static_cast<float>(i) * pitch;
        const float segRight = min.x + static_cast<float>(i + 1) * pitch - 1.0f;
        const Color c = meterSegmentColor(i, n);
        dl->AddRectFilled(ImVec2(segLeft, min.y), ImVec2(segRight, max.y),
                          meterSegmentLit(d, i, n) ? c : withAlpha(c, 30));
    }
    const float p = meterPosition(peak);
    if (p > 0.0f) {
        const float x = min.x + p * w;
        dl->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), palette.text, 1.5f);
    }
    // Also outside the rectangle, 2 to 5 px beyond its right edge.
    if (clip) dl->AddRectFilled(ImVec2(max.x + 2.0f, min.y), ImVec2(max.x + 5.0f, max.y), palette.danger);
}

}  // namespace zol::ui
