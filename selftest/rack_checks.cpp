/*
 * Computes the expected loop length and macro value that measured ones are compared with.
 */
#include "selftest/rack_checks.h"

#include <algorithm>
#include <cmath>

namespace zol {

double barFrames(double bpm, double sampleRate) {
    if (!(bpm > 0.0) || !std::isfinite(bpm)) return 0.0;
    return 240.0 / bpm * sampleRate;
}

bool loopLengthMatches(int64_t frames, double expected) { return std::fabs(double(frames) - expected) < 2.0; }

// Capped just below 1 because rounding to float could turn 0.99999999 into 1.
float macroRamp(double beat) {
    if (!std::isfinite(beat)) return 0.0f;
    double inBar = std::fmod(beat, 4.0);
    if (inBar < 0.0) inBar += 4.0;
    return std::min(float(inBar * 0.25), std::nextafter(1.0f, 0.0f));
}

// Both inputs must lie in 0 to 1: 0.98 and 0.03 are 0.05 apart.
double rampDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

} // namespace zol
