// The deck's three-band EQ: a Linkwitz-Riley crossover at 250 Hz and 2500 Hz whose bands are
// summed with the three knob gains (0 = kill, 0.5 = unity, 1 = +6 dB). prepare() runs while the
// device is stopped; everything else is audio-thread code (no allocation, no locks).
#pragma once

#include "audio/biquad.h"

namespace zol {

// Knob 0..1 to linear gain: (2v)^3 up to the centre, then up to +6 dB (NaN reads as 0.5).
float eqKnobGain(float knob);

struct DeckEq {
    enum Section { Low1, Low2, LowAllPass, Rest1, Rest2, Mid1, Mid2, High1, High2, kSections };

    double sampleRate = 48000.0;
    BiquadCoefficients lowPass250, highPass250, lowPass2500, highPass2500, allPass2500;
    BiquadState states[kSections][2];  // [section][channel]
    // Gains of the previous block: each block ramps from these to the new ones.
    float gainLow = 1.0f, gainMid = 1.0f, gainHigh = 1.0f;

    void prepare(double rate);
    // Clears the filter memories (load and unload); the gains keep their values.
    void clear();
    // One stereo frame through the crossover, summed with the given gains.
    void process(float& left, float& right, float lowGain, float midGain, float highGain);
    // A block in place with the gains of the knobs, ramped linearly from the previous block's.
    void processBlock(float* left, float* right, int frames, float knobLow, float knobMid,
                      float knobHigh);
};

}  // namespace zol
