// Synthetic waveform summaries for the waveform tests: a track whose summary is described bar by
// bar (kick = low band byte, loudness = rms byte) at 12 800 frames a second, so one second is
// exactly 100 cells and, at 120 BPM, one bar is 200 cells. No samples are held.
#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include "analysis/track.h"

namespace zol::wavetest {

inline constexpr uint32_t kRate = 12800;  // 100 cells per second
inline constexpr double kBpm = 120.0;     // 2 s bars

struct BarLevel {
    uint8_t kick = 200;
    uint8_t loud = 200;
};

// `seconds` of track; every cell takes the level of the 2 s bar it falls in (from 0 s).
inline std::shared_ptr<Track> summaryTrack(double seconds, const std::function<BarLevel(int bar)>& level) {
    auto t = std::make_shared<Track>();
    t->path = L"/nonexistent/sintetica.wav";
    t->title = "Sintética";
    t->sampleRate = kRate;
    const size_t cells = size_t(std::llround(seconds * 100.0));
    t->frameCount = uint64_t(cells) * 128;
    t->duration = seconds;
    t->waveform.resize(cells);
    for (size_t c = 0; c < cells; ++c) {
        const BarLevel l = level(int(c / 200));
        WaveformCell& w = t->waveform[c];
        w.peak = 255;
        w.rms = l.loud;
        w.low = l.kick;
        w.mid = uint8_t(l.kick / 2);
        w.high = uint8_t(l.loud / 3);
    }
    return t;
}

// Normal bars everywhere except where `kickless(bar)` holds (kick 20, same loudness).
inline std::shared_ptr<Track> withBreaks(int bars, const std::function<bool(int)>& kickless) {
    return summaryTrack(bars * 2.0, [&](int b) { return kickless(b) ? BarLevel{20, 200} : BarLevel{}; });
}

}  // namespace zol::wavetest
