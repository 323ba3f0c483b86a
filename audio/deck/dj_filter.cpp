/*
 * Turns a knob position into a two-section low-pass or high-pass filter and blends it into the
 * signal in place. process() glides the position once per chunk, derives cut-off and coefficients
 * from it, then runs both channels. The filter memories carry over between calls and are cleared
 * when the side changes or the dead zone is entered.
 */
#include "audio/deck/dj_filter.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

constexpr int kChunk = 32;
constexpr float kDeadZone = 0.02f;
constexpr double kFilterAlphaDivisor = 1.8;  // Q = 0.9

}  // namespace

double djFilterCutoff(float position, double rate) {
    const float magnitude = std::fabs(position);
    if (magnitude < kDeadZone) return 0.0;
    const double p = (magnitude - kDeadZone) / 0.98;
    // Keeps the cut-off below half the sample rate: at 44100 Hz the limit is 19845 Hz.
    const double cap = 0.45 * rate;
    if (position < 0.0f) return std::min(cap, 20000.0 * std::pow(0.0035, p));
    return std::min(cap, 20.0 * std::pow(450.0, p));
}

void DjFilter::prepare(double rate) {
    sampleRate = rate > 0.0 ? rate : 48000.0;
    position = 0.0f;
    clear();
}

void DjFilter::clear() {
    for (auto& section : states) {
        for (auto& state : section) state.clear();
    }
    side = 0;
}

void DjFilter::process(float* left, float* right, int frames, float knob) {
    if (!(knob == knob)) knob = 0.0f;
    knob = std::clamp(knob, -1.0f, 1.0f);
    for (int start = 0; start < frames; start += kChunk) {
        const int count = std::min(kChunk, frames - start);
        // Closes a quarter of the distance per chunk; the snap below ends the endless approach.
        position += (knob - position) * 0.25f;
        if (std::fabs(knob - position) < 0.0001f) position = knob;
        const float magnitude = std::fabs(position);
        if (magnitude < kDeadZone) {
            if (side != 0) clear();
            continue;
        }
        const int newSide = position < 0.0f ? -1 : 1;
        // A fast turn can skip the dead zone: from -0.5 towards 1 the position goes -0.125, then
        // 0.156.
        if (side != 0 && newSide != side) clear();
        side = newSide;
        const double cutoff = djFilterCutoff(position, sampleRate);
        coefficients = rbjCoefficients(side < 0 ? BiquadKind::LowPass : BiquadKind::HighPass,
                                       cutoff, sampleRate, kFilterAlphaDivisor);
        // The wet share grows from 0 at the dead zone's edge to 1 at 0.08, so the filter enters
        // without a step.
        const float amount = std::min((magnitude - kDeadZone) / 0.06f, 1.0f);
        float* channels[2] = {left + start, right + start};
        for (int c = 0; c < 2; ++c) {
            float* x = channels[c];
            for (int i = 0; i < count; ++i) {
                double y = states[0][c].process(coefficients, x[i]);
                y = states[1][c].process(coefficients, y);
                x[i] = x[i] + (static_cast<float>(y) - x[i]) * amount;
            }
        }
    }
}

}  // namespace zol
