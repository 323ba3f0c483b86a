/*
 * Drives an EffectSlot over a whole signal block by block, builds the test signals to feed it and
 * measures the result. Rendering works on a copy of the input, telling the slot for each block
 * whether it is on and which span of beats it covers. The slot and the clock belong to the caller,
 * so one render can continue another. Signals depend on their arguments alone, which keeps renders
 * comparable.
 */
#include "tests/audio/fx/effects_test_util.h"

#include <algorithm>
#include <numbers>

namespace zol::fxtest {

// p.block must be above 0, or the loop never advances. To continue an earlier render, pass the
// same clock and the frames already rendered as frameOffset, which shifts the on window but not
// the beat.
Stereo render(EffectSlot& slot, const Stereo& in, const RenderParams& p, BeatClock& clock, int64_t frameOffset) {
    Stereo out = in;
    Stereo ret(in.frames());
    const size_t total = in.frames();
    for (size_t start = 0; start < total; start += static_cast<size_t>(p.block)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(p.block), total - start));
        const int64_t frame = frameOffset + static_cast<int64_t>(start);
        // Decided once per block from its first frame: with onFrom 30017 and blocks of 100, the
        // slot switches on at 30100.
        const bool on = frame >= p.onFrom && frame < p.onUntil;
        const double b0 = clock.position;
        // Counts n, not p.block, so a short last block leaves the clock where the signal ends.
        const double b1 = b0 + clock.beatsPerFrame * n;
        clock.position = b1;
        if (p.send) {
            slot.processSend(out.left.data() + start, out.right.data() + start, ret.left.data() + start,
                             ret.right.data() + start, n, p.type, on, p.amount, p.mix, p.beats, p.bpm, b0, b1);
        } else {
            slot.processInsert(out.left.data() + start, out.right.data() + start, n, p.type, on, p.amount, p.mix,
                               p.beats, p.bpm, b0, b1);
        }
    }
    if (p.send) return ret;
    return out;
}

Stereo render(EffectSlot& slot, const Stereo& in, const RenderParams& p) {
    BeatClock clock(p.bpm, p.rate);
    return render(slot, in, p, clock, 0);
}

Stereo silence(size_t frames) { return Stereo(frames); }

Stereo impulse(size_t frames, size_t at, float value) {
    Stereo s(frames);
    if (at < frames) s.left[at] = s.right[at] = value;
    return s;
}

Stereo noise(size_t frames, uint32_t seed, float level) {
    Stereo s(frames);
    // Xorshift cannot leave state 0, so seed 0 gives the same noise as seed 1.
    uint32_t x = seed ? seed : 1u;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The factor is 2^-31, which brings the signed 32-bit range to -1..1.
        return static_cast<float>(static_cast<int32_t>(x)) * 4.656612873077393e-10f;
    };
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = next() * level;
        s.right[i] = next() * level;
    }
    return s;
}

Stereo sine(size_t frames, double hz, double rate, float level) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) {
        float v = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        s.left[i] = s.right[i] = v;
    }
    return s;
}

Stereo musicLike(size_t frames, double bpm, double rate, uint32_t seed) {
    Stereo s(frames);
    Stereo hiss = noise(frames, seed, 1.0f);
    const double beat = 60.0 / bpm * rate;
    const double chord[3] = {220.0, 277.18, 329.63};
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double inBeat = std::fmod(static_cast<double>(i), beat) / rate;
        const int beatIndex = static_cast<int>(static_cast<double>(i) / beat);
        float kick = static_cast<float>(std::sin(2.0 * std::numbers::pi * (50.0 + 80.0 * std::exp(-inBeat * 30.0)) * inBeat) *
                                        std::exp(-inBeat * 8.0)) * 0.8f;
        // Beats count from 0, so bursts fall on odd ones: at 120 bpm and 48000 Hz the first starts
        // at frame 24000.
        float snare = (beatIndex % 2 == 1) ? hiss.left[i] * static_cast<float>(std::exp(-inBeat * 20.0)) * 0.4f : 0.0f;
        float pad = 0.0f;
        for (double hz : chord) pad += static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * t)) * 0.08f;
        s.left[i] = kick + snare + pad;
        s.right[i] = kick + snare * 0.7f + pad * 0.9f + hiss.right[i] * 0.01f;
    }
    return s;
}

float peak(const std::vector<float>& v, size_t from, size_t to) {
    float p = 0.0f;
    to = std::min(to, v.size());
    // A NaN sample loses this comparison and is skipped, so a normal peak does not prove finite
    // output; allFinite does.
    for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
    to = std::min(to, v.size());
    // Keeps the unsigned to - from from wrapping and an empty range from dividing by zero.
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

bool allFinite(const Stereo& s) {
    for (size_t i = 0; i < s.frames(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
    return true;
}

}  // namespace zol::fxtest
