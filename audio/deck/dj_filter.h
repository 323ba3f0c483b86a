// The DJ filter: one knob from low-pass (left) through a dead zone (centre) to high-pass (right).
// Used by the deck's colour filter (FILTER colour), the deck effect unit's auto filter and the
// rack's filter effect, each with its own DjFilter record. prepare() runs while the device is
// stopped; clear() and process() are audio-thread code (no allocation, no locks).
#pragma once

#include "audio/biquad.h"

namespace zol {

struct DjFilter {
    double sampleRate = 48000.0;
    float position = 0.0f;  // smoothed knob, -1..1
    int side = 0;           // -1 low-pass, +1 high-pass, 0 idle (memories cleared)
    BiquadCoefficients coefficients;
    BiquadState states[2][2];  // [section][channel]

    void prepare(double rate);
    void clear();
    // In place. knob -1..+1 (clamped; NaN reads as 0). The knob glides per chunk of 32 frames,
    // so a caller that runs one frame at a time gets one glide step per frame.
    void process(float* left, float* right, int frames, float knob);
};

// Cut-off of the DJ filter at a smoothed knob position (Hz; 0 inside the dead zone).
double djFilterCutoff(float position, double rate);

}  // namespace zol
