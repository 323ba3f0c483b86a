// The deck's FILTER knob with its four colours: FILTER (the DJ filter), SPACE (reverb send with
// a filtered return), NOISE (filtered white noise for build-ups) and CRUSH (fewer bits, held
// samples, then saturation or a high-pass). A colour change fades the old colour out and the new
// one in over 10 ms each. prepare() runs while the device is stopped (it sizes the reverb);
// clear() and process() are audio-thread code (no allocation, no locks).
#pragma once

#include <cstdint>

#include "audio/deck/dj_filter.h"
#include "audio/fx/reverb_network.h"
#include "audio/fx/svf_filter.h"

namespace zol {

enum ColourFxKind : int32_t { ColourFilterKind = 0, ColourSpace = 1, ColourNoise = 2, ColourCrush = 3 };

// Names shown in the mixer's colour menu, and the tooltips of the four colours.
const char* colourFxName(int kind);
const char* colourFxTooltip(int kind);

struct ColourFilter {
    static constexpr int kMaxBlock = 256;

    double sampleRate = 48000.0;
    int32_t activeColour = ColourFilterKind;
    float colourMix = 1.0f;
    float knobSmoothing = 0.0f;  // 1 − exp(−1 / (0.015 × rate))

    // FILTER
    DjFilter filter;

    // SPACE
    ReverbNetwork reverb;
    float spaceKnob = 0.0f;
    int spaceSide = 1;
    float spaceLastSend = 0.15f;
    bool spaceRinging = false;   // the reverb holds sound (or the knob is open)
    int32_t spaceTailFrames = 0;  // frames rung out since the knob came back to the centre
    int32_t spaceQuietFrames = 0;
    SvfState spaceFilter[2];

    // NOISE
    float noiseKnob = 0.0f;
    uint32_t noiseSeed = 1;
    uint32_t noiseState = 1;
    SvfState noiseFilter[2];

    // CRUSH
    float crushKnob = 0.0f;
    float crushHeld[2] = {0.0f, 0.0f};
    float crushHoldCounter = 0.0f;
    SvfState crushFilter[2];

    // Work buffers of one block.
    float dryLeft[kMaxBlock] = {}, dryRight[kMaxBlock] = {};
    float sendLeft[kMaxBlock] = {}, sendRight[kMaxBlock] = {};

    // seed: non-zero per deck (0 becomes 1).
    void prepare(double rate, uint32_t seed);
    // Clears every colour's state (load, unload, colour change); the knob smoothing restarts.
    void clear();
    // In place; frames of any count (handled in blocks of 256). colour 0..3, knob −1..+1.
    void process(float* left, float* right, int frames, int colour, float knob);

private:
    void processBlock(float* left, float* right, int frames, int colour, float knob);
    void runColour(float* left, float* right, int frames, float knob);
    void runSpace(float* left, float* right, int frames, float knob);
    void runNoise(float* left, float* right, int frames, float knob);
    void runCrush(float* left, float* right, int frames, float knob);
};

}  // namespace zol
