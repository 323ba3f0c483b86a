// The deck's live stem splitter: splits the deck's signal into voice, drums, bass and
// instruments by a transient measure, so each part can be muted, turned up or down or saturated.
// The four parts always add up to the input. prepare() runs while the device is stopped;
// process() is audio-thread code (no allocation, no locks).
#pragma once

namespace zol {

constexpr int kStemParts = 4;  // voice, drums, bass, instruments

struct StemSplitter {
    double sampleRate = 48000.0;
    float attack = 0.0f, release = 0.0f, slow = 0.0f;  // per-frame envelope coefficients
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float previousVolumes[kStemParts] = {1.0f, 1.0f, 1.0f, 1.0f};

    void prepare(double rate);
    // volumes 0..1.5 (0 for a muted part), effect amounts 0..1; levels receives each part's peak.
    void process(float* left, float* right, int frames, const float volumes[kStemParts],
                 const float effectAmounts[kStemParts], float levels[kStemParts]);
};

}  // namespace zol
