// The numbers behind the zoomed waveform, from plain values: the zoom the wheel leaves, the
// scratch speed of a mouse drag, the menu's snapped time, the first beat a "bar starts here"
// gives, and the column levels of one frame. Stateless; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/track.h"

namespace zol::ui {

inline constexpr float kMinZoomSec = 2.0f;
inline constexpr float kMaxZoomSec = 32.0f;

// The stored waveZoomSec as the view uses it: within 2..32 s (8 when not a number).
float usableZoomSec(float stored);
// One wheel step: up (wheel > 0) × 0.8, down × 1.25, then within 2..32; no wheel keeps it.
float zoomAfterWheel(float zoomSec, float wheel);
// Play rate of a mouse scratch: the waveform follows the hand (moving right plays backwards);
// 0 without a usable frame time or scale; within -8..8.
float mouseScratchRate(float dxPixels, float pixelsPerSecond, float frameSeconds, float sensitivity);
// The menu's time: clicked time within 0..duration, snapped to the nearest beat (halves away
// from zero) when quantize is on and there is a tempo.
double menuClickedTime(double t, double duration);
double menuSnappedTime(double clicked, bool quantize, double bpm, double firstBeat);
// First beat that makes a bar start at t: within 0..bar length (0 without a tempo or a usable t).
double barStartFirstBeat(double t, double bpm);

// Largest band bytes under one pixel column; `present` false where no cell lies under it.
struct ZoomColumn {
    uint8_t low = 0, mid = 0, high = 0;
    bool present = false;
};
// Fills out[0..width) for a view whose left edge shows track time leftTime at pps pixels per
// second. out must hold width entries; nothing is allocated.
void zoomColumnLevels(const std::vector<WaveformCell>& cells, double sampleRate, double leftTime, double pps,
                      int32_t width, ZoomColumn* out);

}  // namespace zol::ui
