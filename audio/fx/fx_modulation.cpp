/*
 * Reshapes the input by filtering, short modulated delays or a moving gain, with the running state
 * kept in the slot. The flanger, phaser, gate and chorus step a stored phase frame by frame, so
 * their motion runs on from block to block. The sidechain, tremolo and auto-pan derive their phase
 * from the block's beat position and smooth the target they get from it. sharedGain serves both
 * the sidechain and the tremolo.
 */
#include "audio/fx/fx_modulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zol {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Subtracting the floor from a tiny negative number can round to exactly 1.0, and a non-finite
// input gives NaN. Both return 0, so the result stays at least 0 and below 1.
double frac(double x) {
    double f = x - std::floor(x);
    return (f >= 0.0 && f < 1.0) ? f : 0.0;
}

// Phase step per frame of the phaser and the gate: one cycle per period of the division.
double lfoStep(const EffectSlot& s, const FxBlock& b) {
    const double tempo = b.bpm > 0.0 ? b.bpm : 120.0;
    const double period = std::max(static_cast<double>(b.beats), 0.0625);
    // One beat at 120 bpm and 48000 Hz gives 120 / 2880000, a cycle of 24000 frames.
    return tempo / (period * 60.0 * s.lfoRate);
}

void advanceLfo(EffectSlot& s, double step) {
    s.lfoPhase += step;
    s.lfoPhase -= std::floor(s.lfoPhase);
    // A NaN would otherwise stay in the phase for good, since no later step can bring it back.
    if (!(s.lfoPhase >= 0.0 && s.lfoPhase < 1.0)) s.lfoPhase = 0.0;
}

// The beat-locked shapes follow the beat position, so they stay in time across blocks.
double beatPeriod(const FxBlock& b, bool sidechain) {
    if (sidechain) return std::clamp(static_cast<double>(b.beats), 0.25, 4.0);
    return std::max(static_cast<double>(b.beats), 0.0625);
}

}  // namespace

void fxFilter(EffectSlot& s, const FxBlock& b) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(b.frames);
    std::memcpy(s.wet[0], s.wetIn[0], bytes);
    std::memcpy(s.wet[1], s.wetIn[1], bytes);
    // An amount of 0.5 is the centre position: 0 maps to -1, 0.5 to 0 and 1 to 1.
    const float position = std::clamp(2.0f * b.amountEnd - 1.0f, -1.0f, 1.0f);
    s.djFilter.process(s.wet[0], s.wet[1], b.frames, position);
}

void fxFlanger(EffectSlot& s, const FxBlock& b) {
    // A sweep lasts at least one beat, even for shorter divisions.
    const double period = std::max(static_cast<double>(b.beats), 1.0);
    const double step = 1.0 / (period * b.secondsPerBeat * s.shortRate);
    const float feedback = b.amountEnd * 0.55f + 0.3f;
    const double depth = b.amountEnd * 0.7 + 0.3;
    float* lines[2] = {s.shortLine[0].data(), s.shortLine[1].data()};
    for (int i = 0; i < b.frames; ++i) {
        s.shortPhase += step;
        if (s.shortPhase >= 1.0) s.shortPhase -= 1.0;
        // Catches an infinite or NaN step, such as a beat length of zero would give.
        if (!(s.shortPhase >= 0.0 && s.shortPhase < 1.0)) s.shortPhase = 0.0;
        // Swings from 0.7 to 5.7 ms at full depth, about 34 to 274 frames at 48000 Hz. The 0.7 ms
        // floor keeps the read behind the write head.
        const double delay = ((0.5 - 0.5 * std::cos(kTwoPi * s.shortPhase)) * 0.005 * depth + 0.0007) * s.shortRate;
        const int64_t w = s.shortWrite;
        const double r = static_cast<double>(w) - delay;
        for (int c = 0; c < 2; ++c) {
            const float x = s.wetIn[c][i];
            const float delayed = readLine(lines[c], s.shortMask, r);
            // The feedback runs from 0.3 to 0.85 and must stay below 1, as nothing else limits
            // this loop.
            lines[c][w & s.shortMask] = feedback * delayed + x;
            s.wet[c][i] = x * 0.5f + delayed * 0.7f;
        }
        ++s.shortWrite;
    }
}

void fxPhaser(EffectSlot& s, const FxBlock& b) {
    const double step = lfoStep(s, b);
    const double depth = b.amountEnd * 0.7 + 0.3;
    // tan grows without bound towards half the sample rate, so f is capped below it.
    const double top = 0.45 * s.lfoRate;
    for (int i = 0; i < b.frames; ++i) {
        advanceLfo(s, step);
        // At full depth f runs from 300 to 3500 Hz, at the smallest depth of 0.3 from 1420 to 2380
        // Hz.
        const double f = std::min(top, (std::sin(kTwoPi * s.lfoPhase) * depth + 1.0) * 1600.0 + 300.0);
        const float g = std::tan(static_cast<float>(std::numbers::pi * f / s.lfoRate));
        const float coef = (1.0f - g) / (1.0f + g);
        for (int c = 0; c < 2; ++c) {
            float x = s.wetIn[c][i];
            for (int stage = 0; stage < 4; ++stage) {
                float& z = s.allPass[c][stage];
                // A first-order all-pass with memory z: the level stays, the phase turns by 90
                // degrees at f. Four in a row, mixed with the dry sound, cancel at two points
                // around f; 1900 Hz puts them near 790 and 4500 Hz at a rate of 48000 Hz.
                const float y = z - coef * x;
                z = x + coef * y;
                x = y;
            }
            s.wet[c][i] = (s.wetIn[c][i] + x) * 0.5f;
        }
    }
}

void fxGate(EffectSlot& s, const FxBlock& b) {
    const double step = lfoStep(s, b);
    const float low = 1.0f - b.amountEnd;
    // Smooths the square wave with a 2 ms time constant, so its edges do not click.
    const float k = static_cast<float>(1.0 - std::exp(-1.0 / (0.002 * s.lfoRate)));
    for (int i = 0; i < b.frames; ++i) {
        advanceLfo(s, step);
        const float target = s.lfoPhase < 0.5 ? 1.0f : low;
        s.gateGain += (target - s.gateGain) * k;
        s.wet[0][i] = s.wetIn[0][i] * s.gateGain;
        s.wet[1][i] = s.wetIn[1][i] * s.gateGain;
    }
}

void fxSidechain(EffectSlot& s, const FxBlock& b) {
    const double p = beatPeriod(b, true);
    const float c = static_cast<float>(1.0 - std::exp(-1.0 / (0.0015 * s.sampleRate)));
    // The 6 ms drop as a fraction of the period: 0.012 for one beat of 0.5 s. The cap leaves room
    // for the recovery at short periods.
    const double edge = std::min(0.006 / (p * b.secondsPerBeat), 0.25);
    for (int i = 1; i <= b.frames; ++i) {
        const double phase = frac(b.beatAt(i) / p);
        const double depth = b.amountAt(i) * 0.95;
        double target;
        if (phase < edge) {
            // Ramps down from 1 to meet the start of the recovery curve at edge, so the target has
            // no jump.
            target = 1.0 - depth * phase / edge;
        } else {
            const double u = 1.0 - (phase - edge) / (1.0 - edge);
            // The square makes the gain rise fast and then ease into 1: at full amount it starts
            // from 0.05 and reaches 0.7625 halfway.
            target = 1.0 - depth * u * u;
        }
        s.sharedGain += (static_cast<float>(target) - s.sharedGain) * c;
        s.wet[0][i - 1] = s.wetIn[0][i - 1] * s.sharedGain;
        s.wet[1][i - 1] = s.wetIn[1][i - 1] * s.sharedGain;
    }
}

void fxTremolo(EffectSlot& s, const FxBlock& b) {
    const double p = beatPeriod(b, false);
    const float c = static_cast<float>(1.0 - std::exp(-1.0 / (0.0015 * s.sampleRate)));
    for (int i = 1; i <= b.frames; ++i) {
        const double phase = frac(b.beatAt(i) / p);
        // Full level at the start of the period, lowest half a period later, at 1 minus the
        // amount.
        const float target = 1.0f - b.amountAt(i) * 0.5f * static_cast<float>(1.0 - std::cos(kTwoPi * phase));
        s.sharedGain += (target - s.sharedGain) * c;
        s.wet[0][i - 1] = s.wetIn[0][i - 1] * s.sharedGain;
        s.wet[1][i - 1] = s.wetIn[1][i - 1] * s.sharedGain;
    }
}

void fxAutoPan(EffectSlot& s, const FxBlock& b) {
    const double p = beatPeriod(b, false);
    const float c = static_cast<float>(1.0 - std::exp(-1.0 / (0.0015 * s.sampleRate)));
    const float sqrt2 = std::numbers::sqrt2_v<float>;
    for (int i = 1; i <= b.frames; ++i) {
        const double phase = frac(b.beatAt(i) / p);
        const float target = b.amountAt(i) * static_cast<float>(std::sin(kTwoPi * phase));
        s.pan += (target - s.pan) * c;
        // Maps pan from -1..1 to a quarter turn. At the centre both factors are 1, so mid and side
        // add up to the input again; at full right they are 0 and 1.41, which keeps the power of
        // mid constant.
        const float angle = (s.pan + 1.0f) * std::numbers::pi_v<float> / 4.0f;
        const float l = s.wetIn[0][i - 1];
        const float r = s.wetIn[1][i - 1];
        const float mid = (l + r) * 0.5f;
        // The side part shrinks to half at the extremes, so some of it remains on the far side.
        const float side = (l - r) * 0.5f * (1.0f - std::fabs(s.pan) * 0.5f);
        s.wet[0][i - 1] = std::cos(angle) * sqrt2 * mid + side;
        s.wet[1][i - 1] = std::sin(angle) * sqrt2 * mid - side;
    }
}

void fxChorus(EffectSlot& s, const FxBlock& b) {
    const double oscRate = 0.3 + 0.5 * b.amountEnd;
    // Between 1.5 and 6 ms. With base1 at 12 ms the shortest tap delay is 6 ms, so the taps stay
    // behind the write head.
    const double depth = (0.0015 + 0.0045 * b.amountEnd) * s.sampleRate;
    const double base1 = 0.012 * s.sampleRate;
    const double base2 = 1.33 * base1;
    const double step = kTwoPi * oscRate / s.sampleRate;
    float* lineL = s.longLine[0].data();
    float* lineR = s.longLine[1].data();
    for (int i = 0; i < b.frames; ++i) {
        const int64_t w = s.longWrite;
        const float inL = s.wetIn[0][i];
        const float inR = s.wetIn[1][i];
        lineL[w & s.longMask] = inL;
        lineR[w & s.longMask] = inR;
        s.chorusAngle += step;
        if (s.chorusAngle > kTwoPi) s.chorusAngle -= kTwoPi;
        const double a = s.chorusAngle;
        const double wd = static_cast<double>(w);
        // The taps follow one sine at offsets of 0, 120, 90 and 210 degrees, so they do not move
        // together. The lines hold the plain input, with no feedback.
        const float tapA = readLine(lineL, s.longMask, wd - (std::sin(a) * depth + base1));
        const float tapB = readLine(lineL, s.longMask, wd - (std::sin(a + 2.0944) * depth + base2));
        const float tapC = readLine(lineR, s.longMask, wd - (std::sin(a + 1.5708) * depth + base1));
        const float tapD = readLine(lineR, s.longMask, wd - (std::sin(a + 3.6652) * depth + base2));
        // One of the two taps comes from the opposite channel's line, which widens the image.
        s.wet[0][i] = 0.72f * inL + 0.42f * (tapA + tapD);
        s.wet[1][i] = 0.72f * inR + 0.42f * (tapC + tapB);
        ++s.longWrite;
    }
}

}  // namespace zol
