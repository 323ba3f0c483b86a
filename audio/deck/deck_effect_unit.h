// The deck effect unit: runs the deck effects 1..9 ("Eco", "Flanger", "Reverberación",
// "Echo Out", "Gate / Trance", "Auto Filter", "Phaser", "Bitcrusher", "Distorsión") on a deck's
// block in place, added to the dry sound at one smoothed level, with a tail of at most 6 s for
// the echoes and the reverb. prepare() runs while the device is stopped (it sizes the lines);
// process() is audio-thread code (no allocation, no locks).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/deck/dj_filter.h"
#include "audio/fx/reverb_network.h"

namespace zol {

struct DeckEffectUnit {
    double sampleRate = 48000.0;
    double phase = 0.0;          // beat-synced phase of the effects 5..9
    float gateGain = 1.0f;
    float phaserStages[2][4] = {};
    float heldLeft = 0.0f, heldRight = 0.0f;
    int32_t holdCounter = 0;
    DjFilter filter;             // auto filter
    float echoOutFade = 0.0f;
    float level = 0.0f;
    bool wasOn = false;
    double bpm = 0.0;

    // Echo line (Eco, Echo Out)
    std::vector<float> echoLeft, echoRight;
    int64_t echoMask = 0;
    int64_t echoWrite = 0;
    double echoDelay = 0.0;      // smoothed, frames
    float echoColour[2] = {0.0f, 0.0f};

    // Flanger line
    std::vector<float> flangerLeft, flangerRight;
    int64_t flangerMask = 0;
    int64_t flangerWrite = 0;
    double flangerPhase = 0.0;

    ReverbNetwork reverb;
    int32_t type = 0;            // deck effect in use, 0..9
    int32_t tailRemaining = 0;

    // Per-rate constants.
    float gateCoefficient = 0.0f;

    void prepare(double rate);
    // type: the deck effect 0..20 (anything outside 1..9 runs as 0, which clears the unit);
    // amount is clamped here; beats is the effect length; bpm the deck's current tempo.
    void process(float* left, float* right, int frames, int type, bool on, float amount,
                 float beats, double bpm);
    // The effects 5..9 at `level`, with `depth` 1 from process().
    void processLfoGroup(float* left, float* right, int frames, int type, float level, float beats,
                         double bpm, float depth);

private:
    void clearState();
    void runEcho(float* left, float* right, int frames, float beats, bool feed);
    void runEchoOut(float* left, float* right, int frames, float beats, bool on);
    void runFlanger(float* left, float* right, int frames, float beats);
    double echoTarget(float beats, double secondsPerBeat) const;
};

}  // namespace zol
