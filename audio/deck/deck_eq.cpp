#include "audio/deck/deck_eq.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

constexpr double kLowCrossover = 250.0;
constexpr double kHighCrossover = 2500.0;
const double kButterworthDivisor = std::sqrt(2.0);  // Q = 1/sqrt(2)

inline float through(BiquadState& state, const BiquadCoefficients& c, float x) {
    return static_cast<float>(state.process(c, x));
}

}  // namespace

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
        low = through(states[LowAllPass][c], allPass2500, low);
        float rest = through(states[Rest1][c], highPass250, x);
        rest = through(states[Rest2][c], highPass250, rest);
        float mid = through(states[Mid1][c], lowPass2500, rest);
        mid = through(states[Mid2][c], lowPass2500, mid);
        float high = through(states[High1][c], highPass2500, rest);
        high = through(states[High2][c], highPass2500, high);
        *channels[c] = low * lowGain + mid * midGain + high * highGain;
    }
}

void DeckEq::processBlock(float* left, float* right, int frames, float knobLow, float knobMid,
                          float knobHigh) {
    if (frames <= 0) return;
    const float newLow = eqKnobGain(knobLow);
    const float newMid = eqKnobGain(knobMid);
    const float newHigh = eqKnobGain(knobHigh);
    const float n = static_cast<float>(frames);
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i + 1) / n;
        process(left[i], right[i], gainLow + (newLow - gainLow) * t,
                gainMid + (newMid - gainMid) * t, gainHigh + (newHigh - gainHigh) * t);
    }
    gainLow = newLow;
    gainMid = newMid;
    gainHigh = newHigh;
}

}  // namespace zol
