// Drum voice synthesis: sines, square banks, xorshift noise and cookbook biquads per voice.
// Audio-thread code: decay factors and filter coefficients are worked out once per call.
#include "audio/instruments/instrument_drums.h"
#include "audio/dsp_util.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zol {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLn001 = -6.907755278982137;  // ln(0.001): a decay time falls by 60 dB
constexpr float kVoiceEnd = 0.0001f;

// Multiplier per sample that takes an envelope down by 60 dB in `seconds`.
float decayFactor(double seconds, double rate) {
    return float(std::exp(kLn001 / std::max(seconds * rate, 0.0001)));
}

float noise(uint32_t& x) { return float(xorshiftSigned(x)); }

void wrap(double& phase) {
    if (phase >= 1.0) phase -= std::floor(phase);
}

struct Biquad {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float run(float x, std::array<float, 2>& s) const {
        const float y = b0 * x + s[0];
        s[0] = b1 * x - a1 * y + s[1];
        s[1] = b2 * x - a2 * y;
        return y;
    }
};

Biquad bandPass(double fc, double q, double rate) {
    const double w0 = kTwoPi * fc / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = float(alpha / a0);
    f.b1 = 0.0f;
    f.b2 = float(-alpha / a0);
    f.a1 = float(-2.0 * std::cos(w0) / a0);
    f.a2 = float((1.0 - alpha) / a0);
    return f;
}

Biquad highPass(double fc, double q, double rate) {
    const double w0 = kTwoPi * fc / rate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = float((1.0 + c) / 2.0 / a0);
    f.b1 = float(-(1.0 + c) / a0);
    f.b2 = f.b0;
    f.a1 = float(-2.0 * c / a0);
    f.a2 = float((1.0 - alpha) / a0);
    return f;
}

void kick(DrumVoiceState& v, double X, float* l, float* r, int n, float g) {
    const float kEnv = decayFactor(0.15 + 0.9 * v.decay, X);
    const float kClick = decayFactor(0.004, X);
    const float kPitch = decayFactor(0.045, X);
    const double base = 38.0 + 34.0 * v.tune;
    for (int i = 0; i < n; ++i) {
        const float nz = noise(v.noiseState);
        const float out = (nz * 0.25f * v.env2 + float(std::sin(kTwoPi * v.phase)) * v.env) * g;
        v.phase += (1.0 + 3.5 * v.pitchEnv) * base / X;
        wrap(v.phase);
        v.env *= kEnv;
        v.env2 *= kClick;
        v.pitchEnv *= kPitch;
        l[i] += out;
        r[i] += out;
    }
    if (v.env < kVoiceEnd && v.env2 < kVoiceEnd) v.active = false;
}

void snare(DrumVoiceState& v, double X, float* l, float* r, int n, float g) {
    const float kTone = decayFactor(0.12, X);
    const float kNoise = decayFactor(0.1 + 0.35 * v.decay, X);
    const float lpCoef = float(1.0 - std::exp(-7539.822368615503 / X));  // one pole at 1200 Hz
    const double f = 160.0 + 90.0 * v.tune;
    for (int i = 0; i < n; ++i) {
        const float nz = noise(v.noiseState);
        v.noiseLp += (nz - v.noiseLp) * lpCoef;
        const float hp = nz - v.noiseLp;
        const float tone = float(std::sin(kTwoPi * v.phase) + 0.6 * std::sin(kTwoPi * v.phase2));
        const float out = (tone * 0.42f * v.env + 0.62f * hp * v.env2) * g;
        v.phase += f / X;
        v.phase2 += 1.73 * f / X;
        wrap(v.phase);
        wrap(v.phase2);
        v.env *= kTone;
        v.env2 *= kNoise;
        l[i] += out;
        r[i] += out;
    }
    if (v.env < kVoiceEnd && v.env2 < kVoiceEnd) v.active = false;
}

void clap(DrumVoiceState& v, double X, float* l, float* r, int n, float g) {
    const double K = 0.08 + 0.3 * v.decay;
    const Biquad bp = bandPass(std::min(0.45 * X, 950.0 + 500.0 * v.tune), 1.8, X);
    const double tail = K / 6.9;
    float e = v.env;
    for (int i = 0; i < n; ++i) {
        const double t = v.elapsed;
        double sum = 0.0;
        if (t >= 0.0) sum += 0.8 * std::exp(-t / 0.0045);
        if (t >= 0.0105) sum += 0.8 * std::exp(-(t - 0.0105) / 0.0045);
        if (t >= 0.021) sum += std::exp(-(t - 0.021) / 0.0045) + 0.55 * std::exp(-(t - 0.021) / tail);
        e = float(sum);
        const float y = bp.run(noise(v.noiseState), v.filterState);
        const float out = y * 2.2f * e * g;
        v.elapsed += 1.0 / X;
        l[i] += out;
        r[i] += out;
    }
    v.env = e;
    if (v.elapsed > 1.2 * K + 0.03) {
        v.env = 0.0f;
        v.active = false;
    } else if (v.elapsed > 0.03 && e < kVoiceEnd) {
        v.active = false;
    }
}

constexpr double kMetalRatios[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};

void metal(DrumVoiceState& v, int voice, double X, float* l, float* r, int n, float g) {
    const bool cymbal = voice == DrumCymbal;
    const double ratio = (0.85 + 0.3 * v.tune) * (cymbal ? 1.7 : 1.0);
    const Biquad hp = highPass(std::min(0.45 * X, cymbal ? 4500.0 : 7000.0), 0.7071067811865476, X);
    const double seconds = voice == DrumClosedHat ? 0.03 + 0.1 * v.decay
                           : voice == DrumOpenHat ? 0.18 + 0.7 * v.decay
                                                  : 0.7 + 2.2 * v.decay;
    const float k = decayFactor(seconds, X);
    const float noiseShare = cymbal ? 0.5f : 0.3f;
    const float outShare = cymbal ? 0.55f : 0.6f;
    const float left = 0.9f;
    double inc[6];
    for (int o = 0; o < 6; ++o) inc[o] = ratio * kMetalRatios[o] / X;
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int o = 0; o < 6; ++o) {
            sum += v.oscPhase[size_t(o)] < 0.5 ? 1.0f : -1.0f;
            v.oscPhase[size_t(o)] += inc[o];
            wrap(v.oscPhase[size_t(o)]);
        }
        const float x = sum / 6.0f * 0.7f + noise(v.noiseState) * noiseShare;
        const float y = hp.run(x, v.filterState);
        const float out = y * v.env * outShare * g;
        v.env *= k;
        l[i] += out * left;
        r[i] += out;
    }
    if (v.env < kVoiceEnd) v.active = false;
}

void tom(DrumVoiceState& v, double X, float* l, float* r, int n, float g) {
    const float kEnv = decayFactor(0.2 + 0.6 * v.decay, X);
    const float kPitch = decayFactor(0.08, X);
    const double base = 80.0 + 130.0 * v.tune;
    for (int i = 0; i < n; ++i) {
        const float out = float(std::sin(kTwoPi * v.phase)) * 0.8f * v.env * g;
        v.phase += (1.0 + 0.6 * v.pitchEnv) * base / X;
        wrap(v.phase);
        v.env *= kEnv;
        v.pitchEnv *= kPitch;
        l[i] += out * 0.85f;
        r[i] += out;
    }
    if (v.env < kVoiceEnd) v.active = false;
}

void rim(DrumVoiceState& v, double X, float* l, float* r, int n, float g) {
    const float kEnv = decayFactor(0.025 + 0.05 * v.decay, X);
    const float kClick = decayFactor(0.002, X);
    const double inc1 = (0.8 + 0.4 * v.tune) * 1700.0 / X;
    const double inc2 = 520.0 / X;
    for (int i = 0; i < n; ++i) {
        const float nz = noise(v.noiseState);
        const float tone = float(0.45 * std::sin(kTwoPi * v.phase) + 0.35 * std::sin(kTwoPi * v.phase2));
        const float out = (tone * v.env + nz * 0.3f * v.env2) * g;
        v.phase += inc1;
        v.phase2 += inc2;
        wrap(v.phase);
        wrap(v.phase2);
        v.env *= kEnv;
        v.env2 *= kClick;
        l[i] += out;
        r[i] += out * 0.85f;
    }
    if (v.env < kVoiceEnd && v.env2 < kVoiceEnd) v.active = false;
}

} // namespace

void initDrumVoices(DrumVoiceBank& bank, double sampleRate) {
    bank.sampleRate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    for (int v = 0; v < kDrumVoiceCount; ++v) {
        DrumVoiceState s;
        s.noiseState = uint32_t((uint64_t(v) + 1) * 2654435769ull);
        bank.voices[size_t(v)] = s;
    }
}

void triggerDrum(DrumVoiceBank& bank, int index, float velocity, float tune, float decay) {
    if (index < 0 || index >= kDrumVoiceCount) return;
    DrumVoiceState& v = bank.voices[size_t(index)];
    const uint32_t noiseState = v.noiseState;
    v = DrumVoiceState{};
    v.noiseState = noiseState;
    v.active = true;
    v.velocity = velocity;
    v.tune = std::isfinite(tune) ? std::clamp(tune, 0.0f, 1.0f) : 0.5f;
    v.decay = std::isfinite(decay) ? std::clamp(decay, 0.0f, 1.0f) : 0.5f;
    v.env = v.env2 = v.pitchEnv = 1.0f;
    DrumVoiceState& open = bank.voices[DrumOpenHat];
    if (index == DrumClosedHat && open.active) open.env *= 0.02f;
}

void renderDrums(DrumVoiceBank& bank, float* left, float* right, int frames, const float* levels,
                 const bool* mutes) {
    if (frames <= 0) return;
    const double X = bank.sampleRate;
    for (int index = 0; index < kDrumVoiceCount; ++index) {
        DrumVoiceState& v = bank.voices[size_t(index)];
        if (!v.active) continue;
        const float level = levels[index];
        const float g = mutes[index] ? 0.0f : level * level * 1.3f * v.velocity;
        switch (index) {
        case DrumKick: kick(v, X, left, right, frames, g); break;
        case DrumSnare: snare(v, X, left, right, frames, g); break;
        case DrumClap: clap(v, X, left, right, frames, g); break;
        case DrumClosedHat:
        case DrumOpenHat:
        case DrumCymbal: metal(v, index, X, left, right, frames, g); break;
        case DrumTom: tom(v, X, left, right, frames, g); break;
        case DrumRim: rim(v, X, left, right, frames, g); break;
        default: break;
        }
    }
}

bool anyDrumActive(const DrumVoiceBank& bank) {
    for (const DrumVoiceState& v : bank.voices)
        if (v.active) return true;
    return false;
}

} // namespace zol
