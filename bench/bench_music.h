// A stand-in for a house track the engine benchmarks play: a kick every half second (120 BPM)
// under a steady tone at `hz`, stereo. Built once per benchmark program, on the calling thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "analysis/track.h"

namespace zol::bench {

inline TrackPtr makeMusic(double seconds, uint32_t rate, double hz) {
    auto t = std::make_shared<Track>();
    t->sampleRate = rate;
    t->frameCount = uint64_t(seconds * rate);
    t->samples.resize(size_t(t->frameCount) * 2);
    for (uint64_t i = 0; i < t->frameCount; ++i) {
        const double s = double(i) / rate;
        const double beat = std::fmod(s, 0.5);
        const float v = float(0.5 * std::exp(-beat * 25.0) * std::sin(6.2831853 * 55.0 * s) +
                              0.2 * std::sin(6.2831853 * hz * s));
        t->samples[size_t(2 * i)] = v;
        t->samples[size_t(2 * i + 1)] = v * 0.9f;
    }
    return t;
}

}  // namespace zol::bench
