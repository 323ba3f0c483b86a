// Bass voice synthesis: polyBLEP oscillator, four tanh stages with feedback, drive.
// Audio-thread code: the envelope and glide factors are worked out once per call.
#include "audio/instruments/instrument_bass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zol {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Natural logarithm of 0.001, the level decayFactor() treats as the end of a decay.
constexpr double kLn001 = -6.907755278982137;

// Per-sample multiplier that brings an envelope from 1 to 0.001 after `seconds`; the floor keeps
// the divisor above zero.
float decayFactor(double seconds, double rate) {
    return float(std::exp(kLn001 / std::max(seconds * rate, 0.0001)));
}

float knob(float value, float fallback) {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : fallback;
}

// Sawtooth with the polyBLEP correction of its jump.
double blepSaw(double phase, double inc) {
    double s = 2.0 * phase - 1.0;
    // Without a positive increment there is no jump to smooth, and the divisions below would fail.
    if (inc <= 0.0) return s;
    // Just after the wrap the correction lifts the start of the ramp: at phase 0 the raw -1
    // becomes 0, the middle of the jump.
    if (phase < inc) {
        const double t = phase / inc;
        s -= 2.0 * t - t * t - 1.0;
    } else if (phase > 1.0 - inc) {
        const double t = (phase - 1.0) / inc;
        s -= t * t + 2.0 * t + 1.0;
    }
    return s;
}

} // namespace

void resetBassVoice(BassVoice& voice, double sampleRate) {
    voice.sampleRate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    voice.phase = 0.0;
    voice.amp = voice.filterEnv = voice.accentEnv = 0.0f;
    voice.gate = false;
    voice.feedback = 0.0f;
    voice.stage = {};
}

void bassNoteOn(BassVoice& voice, double frequency, bool accent, bool slide) {
    // Only a held note can be slid from. The early return leaves the envelopes and the accent of
    // the earlier note running; a slide after a release starts like a plain note.
    if (slide && voice.gate) {
        voice.targetFreq = frequency;
        voice.glide = 1.0;
        return;
    }
    voice.glide = 0.0;
    voice.freq = voice.targetFreq = frequency;
    voice.gate = true;
    voice.accent = accent;
    voice.filterEnv = 1.0f;
    voice.accentEnv = accent ? 1.0f : 0.0f;
}

void clearVoiceGate(BassVoice& voice) { voice.gate = false; }

void renderBass(BassVoice& voice, float* out, int frames, const BassKnobs& knobs) {
    if (frames <= 0) return;
    const double X = voice.sampleRate;
    const float cutoff = knob(knobs.cutoff, 0.3f);
    const float resonance = knob(knobs.resonance, 0.6f);
    const float envMod = knob(knobs.envMod, 0.5f);
    const float decay = knob(knobs.decay, 0.35f);
    const float accentKnob = knob(knobs.accent, 0.6f);
    const float drive = knob(knobs.drive, 0.25f);
    const bool square = knobs.wave == 1;

    const double glideCoef = 1.0 - std::exp(-1.0 / (0.035 * X));
    const float attackCoef = float(1.0 - std::exp(-1.0 / (0.002 * X)));
    const float releaseMul = float(std::exp(-1.0 / (0.008 * X)));
    const float filterMul = decayFactor(0.08 + 1.4 * decay, X);
    const float accentMul = decayFactor(0.25, X);
    // The knob spans 7.2 octaves, from 45 Hz to about 6.6 kHz, before the envelopes add theirs.
    const double baseCut = 45.0 * std::exp2(7.2 * cutoff);
    const double maxCut = 0.42 * X;
    const float k = 3.95f * resonance;
    const float d = 1.0f + 5.0f * drive;
    // Scales tanh(d) back to 1, so more drive adds saturation without raising the ceiling; d is at
    // least 1, so the divisor is never zero.
    const float driveNorm = 1.0f / std::tanh(d);

    for (int i = 0; i < frames; ++i) {
        if (voice.glide > 0.0) {
            voice.freq += (voice.targetFreq - voice.freq) * glideCoef;
            // The exponential approach would never quite arrive, so it snaps within 0.01 Hz and
            // ends the glide.
            if (std::fabs(voice.freq - voice.targetFreq) < 0.01) {
                voice.freq = voice.targetFreq;
                voice.glide = 0.0;
            }
        }
        const double inc = voice.freq / X;
        voice.phase += inc;
        if (voice.phase >= 1.0) voice.phase -= 1.0;
        double osc = blepSaw(voice.phase, inc);
        if (square) {
            double p2 = voice.phase + 0.5;
            if (p2 >= 1.0) p2 -= 1.0;
            // Two saws half a cycle apart differ by a constant: at phase 0.25, -0.5 - 0.5 = -1,
            // scaled to -0.6.
            osc = (osc - blepSaw(p2, inc)) * 0.6;
        }

        if (voice.gate) {
            const float target = voice.accent ? 1.0f + 0.3f * accentKnob : 0.72f;
            // Starts from the present level, not zero, so a retriggered note does not click.
            voice.amp += (target - voice.amp) * attackCoef;
        } else {
            voice.amp *= releaseMul;
        }
        voice.filterEnv *= filterMul;
        voice.accentEnv *= accentMul;

        const double fc = std::min(maxCut, baseCut * std::exp2(2.5 * accentKnob * voice.accentEnv +
                                                               5.0 * envMod * voice.filterEnv));
        const float c = float(std::exp(-kTwoPi * fc / X));

        // The feedback is the last stage's output from the previous sample. The input gain grows
        // with k to make up part of the level the feedback takes away.
        float x = (1.0f + 0.5f * k) * float(osc) - k * voice.feedback;
        for (float& s : voice.stage) {
            s += (std::tanh(x) - std::tanh(s)) * (1.0f - c);
            x = s;
        }
        voice.feedback = x;

        const float y = std::tanh(x * d) * driveNorm * voice.amp * 0.8f;
        // A non-finite value in the stages would keep feeding itself, so the filter restarts from
        // zero and this sample is silent.
        if (!std::isfinite(y)) {
            voice.feedback = 0.0f;
            voice.stage = {};
            out[i] = 0.0f;
        } else {
            out[i] = y;
        }
    }
}

} // namespace zol
