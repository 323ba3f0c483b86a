/*
 * Splits each channel into low, mid and high bands, scales them and adds them up again. prepare()
 * computes the filter coefficients for the rate; processBlock() then turns the knobs into gains
 * and ramps to them while running the frames through the crossover. It has an SSE2 path for both
 * channels at once and a plain path through process(). Both use the same section memories and the
 * same stored gains, so a change to the filter chain has to be made in both.
 */
#include "audio/deck/deck_eq.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zol {

namespace {

constexpr double kLowCrossover = 250.0;
constexpr double kHighCrossover = 2500.0;
// Two equal sections of this Q in series make one Linkwitz-Riley slope, 6 dB down at the
// crossover, so neighbouring bands add up flat. That is why each band filter below runs twice.
const double kButterworthDivisor = std::sqrt(2.0);  // Q = 1/sqrt(2)

// Rounds to float after each section; pairThrough() does the same to keep the two paths in step.
inline float through(BiquadState& state, const BiquadCoefficients& c, float x) {
    return static_cast<float>(state.process(c, x));
}

}  // namespace

// The two curves meet at 1 in the centre. Knob 0.25 gives 0.5³ = 0.125 (−18 dB), 0.75 gives
// 10^0.15 = 1.41 (+3 dB), and 0 gives exactly 0, a full kill.
float eqKnobGain(float knob) {
    if (!(knob == knob)) knob = 0.5f;
    const float v = std::clamp(knob, 0.0f, 1.0f);
    if (v <= 0.5f) {
        const float g = 2.0f * v;
        return g * g * g;
    }
    return std::pow(10.0f, 12.0f * (v - 0.5f) / 20.0f);
}

void DeckEq::prepare(double rate) {
    sampleRate = rate > 0.0 ? rate : 48000.0;
    lowPass250 = rbjCoefficients(BiquadKind::LowPass, kLowCrossover, sampleRate, kButterworthDivisor);
    highPass250 = rbjCoefficients(BiquadKind::HighPass, kLowCrossover, sampleRate, kButterworthDivisor);
    lowPass2500 = rbjCoefficients(BiquadKind::LowPass, kHighCrossover, sampleRate, kButterworthDivisor);
    highPass2500 = rbjCoefficients(BiquadKind::HighPass, kHighCrossover, sampleRate, kButterworthDivisor);
    allPass2500 = rbjCoefficients(BiquadKind::AllPass, kHighCrossover, sampleRate, kButterworthDivisor);
    // Memories built up with the old coefficients do not fit the new ones.
    clear();
}

void DeckEq::clear() {
    for (auto& section : states) {
        for (auto& state : section) state.clear();
    }
}

void DeckEq::process(float& left, float& right, float lowGain, float midGain, float highGain) {
    float* channels[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        const float x = *channels[c];
        float low = through(states[Low1][c], lowPass250, x);
        low = through(states[Low2][c], lowPass250, low);
        // The mid and high bands together carry the phase turn of the 2500 Hz split. The low band
        // gets the same turn from this all-pass; without it the three bands would not sum flat at
        // unity gain.
        low = through(states[LowAllPass][c], allPass2500, low);
        float rest = through(states[Rest1][c], highPass250, x);
        rest = through(states[Rest2][c], highPass250, rest);
        float mid = through(states[Mid1][c], lowPass2500, rest);
        mid = through(states[Mid2][c], lowPass2500, mid);
        // Starts from rest, as the mid band does, so the 250 Hz split is already applied to both.
        float high = through(states[High1][c], highPass2500, rest);
        high = through(states[High2][c], highPass2500, high);
        *channels[c] = low * lowGain + mid * midGain + high * highGain;
    }
}

#if defined(__SSE2__)
namespace {

// One section on both channels at once (lane 0 left, lane 1 right), with the same operations in
// the same order as BiquadState::process, the output rounded to float as through() does.
struct PairSection {
    __m128d b0, b1, b2, a1, a2;
    explicit PairSection(const BiquadCoefficients& c)
        : b0(_mm_set1_pd(c.b0)), b1(_mm_set1_pd(c.b1)), b2(_mm_set1_pd(c.b2)), a1(_mm_set1_pd(c.a1)),
          a2(_mm_set1_pd(c.a2)) {}
};

// z1 takes the old z2, so it has to be updated first. The feedback uses y in double precision,
// before the rounding of the returned value.
inline __m128d pairThrough(__m128d& z1, __m128d& z2, const PairSection& c, __m128d x) {
    const __m128d y = _mm_add_pd(_mm_mul_pd(c.b0, x), z1);
    z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(c.b1, x), _mm_mul_pd(c.a1, y)), z2);
    z2 = _mm_sub_pd(_mm_mul_pd(c.b2, x), _mm_mul_pd(c.a2, y));
    return _mm_cvtps_pd(_mm_cvtpd_ps(y));
}

}  // namespace
#endif

void DeckEq::processBlock(float* left, float* right, int frames, float knobLow, float knobMid,
                          float knobHigh) {
    // Leaves the stored gains alone, so the next real block still ramps from the last gains heard,
    // and avoids dividing by zero below.
    if (frames <= 0) return;
    const float newLow = eqKnobGain(knobLow);
    const float newMid = eqKnobGain(knobMid);
    const float newHigh = eqKnobGain(knobHigh);
    const float n = static_cast<float>(frames);
#if defined(__SSE2__)
    // The same sums as process() frame by frame, both channels in one register, the memories
    // kept in registers for the whole block.
    const PairSection low250(lowPass250), high250(highPass250), low2500(lowPass2500),
        high2500(highPass2500), all2500(allPass2500);
    __m128d z1[kSections], z2[kSections];
    for (int s = 0; s < kSections; ++s) {
        // _mm_set_pd takes the high lane first, so the right channel is written before the left.
        // The input frame below is packed the same way.
        z1[s] = _mm_set_pd(states[s][1].z1, states[s][0].z1);
        z2[s] = _mm_set_pd(states[s][1].z2, states[s][0].z2);
    }
    for (int i = 0; i < frames; ++i) {
        // Runs from 1/n to 1: with 4 frames the ramp is 0.25, 0.5, 0.75, 1. The last frame reaches
        // the new gain and the next block goes on from there without a step.
        const float t = static_cast<float>(i + 1) / n;
        const __m128 lowGain = _mm_set1_ps(gainLow + (newLow - gainLow) * t);
        const __m128 midGain = _mm_set1_ps(gainMid + (newMid - gainMid) * t);
        const __m128 highGain = _mm_set1_ps(gainHigh + (newHigh - gainHigh) * t);
        const __m128d x = _mm_set_pd(double(right[i]), double(left[i]));
        __m128d low = pairThrough(z1[Low1], z2[Low1], low250, x);
        low = pairThrough(z1[Low2], z2[Low2], low250, low);
        low = pairThrough(z1[LowAllPass], z2[LowAllPass], all2500, low);
        __m128d rest = pairThrough(z1[Rest1], z2[Rest1], high250, x);
        rest = pairThrough(z1[Rest2], z2[Rest2], high250, rest);
        __m128d mid = pairThrough(z1[Mid1], z2[Mid1], low2500, rest);
        mid = pairThrough(z1[Mid2], z2[Mid2], low2500, mid);
        __m128d high = pairThrough(z1[High1], z2[High1], high2500, rest);
        high = pairThrough(z1[High2], z2[High2], high2500, high);
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtpd_ps(low), lowGain),
                                                 _mm_mul_ps(_mm_cvtpd_ps(mid), midGain)),
                                      _mm_mul_ps(_mm_cvtpd_ps(high), highGain));
        left[i] = _mm_cvtss_f32(sum);
        // Brings lane 1, the right channel, down to lane 0, the one _mm_cvtss_f32 reads.
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, 1));
    }
    // The memories go back to the state array, or the next block would start from stale ones and
    // click.
    for (int s = 0; s < kSections; ++s) {
        _mm_storel_pd(&states[s][0].z1, z1[s]);
        _mm_storeh_pd(&states[s][1].z1, z1[s]);
        _mm_storel_pd(&states[s][0].z2, z2[s]);
        _mm_storeh_pd(&states[s][1].z2, z2[s]);
    }
#else
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i + 1) / n;
        process(left[i], right[i], gainLow + (newLow - gainLow) * t,
                gainMid + (newMid - gainMid) * t, gainHigh + (newHigh - gainHigh) * t);
    }
#endif
    // Stored after the loop, because the ramp reads the old gains on each frame.
    gainLow = newLow;
    gainMid = newMid;
    gainHigh = newHigh;
}

}  // namespace zol
