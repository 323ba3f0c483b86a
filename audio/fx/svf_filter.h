// State-variable filter (trapezoidal, zero-delay feedback): one second-order section with low-,
// band- and high-pass outputs, shared by the rack effects and the deck colours. Audio-thread code:
// plain data, no allocation; the coefficient set is computed per block (or per frame when the
// cutoff moves) from a cutoff in Hz, a damping and the sample rate.
#pragma once

namespace zol {

// The two integrator states of one channel of the filter.
struct SvfState {
    float ic1 = 0.0f;
    float ic2 = 0.0f;
};

// Coefficients for one cutoff and damping at one rate.
struct SvfCoefs {
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float k = 1.0f;  // damping (2 = critically damped; smaller = more resonant)
};

// Outputs of one step.
struct SvfOut {
    float low = 0.0f;
    float band = 0.0f;
    float high = 0.0f;
};

// Coefficients for cutoff `hz` and damping `k` at `rate`. The cutoff is used as given: callers
// clamp it as their effect requires (most to 10 Hz .. 0.45 × rate). A non-finite result gives a
// set that leaves the states at rest (high-pass output = input), so a bad cutoff never poisons them.
SvfCoefs svfCoefs(double hz, float k, double rate);

// One frame through the filter, updating the state.
inline SvfOut svfTick(SvfState& s, const SvfCoefs& c, float x) {
    float d = x - s.ic2;
    float band = c.a1 * s.ic1 + c.a2 * d;
    float low = s.ic2 + c.a2 * s.ic1 + c.a3 * d;
    s.ic1 = 2.0f * band - s.ic1;
    s.ic2 = 2.0f * low - s.ic2;
    return SvfOut{low, band, x - c.k * band - low};
}

inline float svfLow(SvfState& s, const SvfCoefs& c, float x) { return svfTick(s, c, x).low; }
inline float svfBand(SvfState& s, const SvfCoefs& c, float x) { return svfTick(s, c, x).band; }
inline float svfHigh(SvfState& s, const SvfCoefs& c, float x) { return svfTick(s, c, x).high; }

// Clamps a cutoff to 10 Hz .. 0.45 × rate, the range most effects allow.
double svfClampCutoff(double hz, double rate);

}  // namespace zol
