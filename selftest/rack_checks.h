// The arithmetic of the self test's rack checks, apart from the App so that its limits can be
// tried with plain numbers: the length of a one-bar loop, the macro ramp the movement recorder
// records and the distance on that ramp. Pure functions: any thread.
#pragma once

#include <cstdint>

namespace zol {

// Frames of one 4/4 bar at `bpm` and `sampleRate`: 240 ÷ bpm × rate; 0 without a tempo.
double barFrames(double bpm, double sampleRate);

// A loop matches a bar when its length differs from the expected frames by less than 2.
bool loopLengthMatches(int64_t frames, double expected);

// The macro ramp over every bar of four beats: (beat modulo 4) × 0.25, in 0 ..< 1 (also for
// negative beats, before the first one).
float macroRamp(double beat);

// Distance of two values on a ramp that wraps from 1 to 0: the smaller of |a − b| and 1 − |a − b|.
double rampDistance(double a, double b);

} // namespace zol
