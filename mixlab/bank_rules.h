// The numbers the A→B bank works with: blend length in beats and seconds, the length a strip
// stands for and where a click on it puts the point. Pure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zol {

inline constexpr int32_t kBlendBeats[3] = {8, 16, 32};

// Tempo a blend is counted in: the library tempo when above 30, else 126.
inline double bankTempo(double bpm) { return std::isfinite(bpm) && bpm > 30.0 ? bpm : 126.0; }

inline double blendSeconds(int32_t beats, double bpm) { return beats * 60.0 / bankTempo(bpm); }

// Seconds a strip spans: the duration when above 1 s, else 240.
inline double stripLength(double duration) { return std::isfinite(duration) && duration > 1.0 ? duration : 240.0; }

// The point a click at fraction x (0 left edge, 1 right edge) of a strip of length D sets: never
// so late that the blend would run past the end.
inline double stripClickPoint(double D, double x, double blend) {
    return std::clamp(D * x, 0.0, std::max(D - blend, 0.0));
}

} // namespace zol
