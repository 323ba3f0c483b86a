// Offline rendering helpers for the effect tests: run an EffectSlot over whole signals in engine
// blocks with a steady beat clock, and build test signals. Test thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/fx/effect_slot.h"

namespace zol::fxtest {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    Stereo() = default;
    explicit Stereo(size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    size_t frames() const { return left.size(); }
};

// Parameters of a render; `onUntil`/`onFrom` switch the slot on for frames in [onFrom, onUntil).
struct RenderParams {
    int type = 0;
    float amount = 0.5f;
    float mix = 1.0f;
    float beats = 1.0f;
    double bpm = 120.0;
    double rate = 48000.0;
    int block = 256;
    int64_t onFrom = 0;
    int64_t onUntil = INT64_MAX;
    bool send = false;  // render through processSend (send = input, return starts silent)
};

// A steady beat clock: beat position = frame × bpm / 60 / rate (0 beats per frame without tempo).
struct BeatClock {
    double beatsPerFrame = 0.0;
    double position = 0.0;
    BeatClock(double bpm, double rate) : beatsPerFrame(bpm > 0.0 ? bpm / 60.0 / rate : 0.0) {}
};

// Runs `slot` over `in` from the clock's position on and returns the output (insert) or the
// return bus (send). `frameOffset` is the frame number of in[0] for the on window.
Stereo render(EffectSlot& slot, const Stereo& in, const RenderParams& p, BeatClock& clock, int64_t frameOffset = 0);

// The same with a fresh clock at beat 0.
Stereo render(EffectSlot& slot, const Stereo& in, const RenderParams& p);

// Signals.
Stereo silence(size_t frames);
Stereo impulse(size_t frames, size_t at, float value = 1.0f);
Stereo noise(size_t frames, uint32_t seed, float level = 0.5f);
Stereo sine(size_t frames, double hz, double rate, float level = 0.5f);
// Kick, snare-like noise bursts and a chord: a rough stand-in for music at `bpm`.
Stereo musicLike(size_t frames, double bpm, double rate, uint32_t seed);

float peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX);
double rms(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX);
bool allFinite(const Stereo& s);

}  // namespace zol::fxtest
