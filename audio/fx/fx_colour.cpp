/*
 * Renders six rack effects that colour the sound: saturation, distortion, bit crushing, a noise
 * riser, worn vinyl and a telephone band. Each function reads stereo input from the slot's wetIn
 * and writes b.frames samples to wet. Whatever must last from one block to the next, such as
 * filter states, counters, angles and gains, is kept in the EffectSlot. The amount is mostly
 * followed sample by sample, while vinyl and telephone derive their filters once per block from
 * its end value.
 */
#include "audio/fx/fx_colour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zol {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Filter slots inside EffectSlot::svf, per type.
enum RiserFilters { kRiserNoiseL, kRiserNoiseR, kRiserInputL, kRiserInputR };
// These enums all start at 0, so the types reuse the same filter memory and a slot can run just
// one of them at a time. Vinyl needs six entries.
enum VinylFilters { kVinylToneLpL, kVinylToneLpR, kVinylToneHpL, kVinylToneHpR, kVinylCrackle, kVinylHiss };
enum PhoneFilters { kPhoneHp1, kPhoneHp2, kPhoneLp1, kPhoneLp2 };

}  // namespace

void fxSaturation(EffectSlot& s, const FxBlock& b) {
    for (int i = 0; i < b.frames; ++i) {
        const float a = b.amountAt(i + 1);
        // Dividing by k cancels the drive for quiet signals, leaving only the makeup gain. Peaks
        // cannot pass makeup / k, which is 1.6 / 6, or about 0.27, at full amount.
        const float k = a * 5.0f + 1.0f;
        const float makeup = a * 0.6f + 1.0f;
        for (int c = 0; c < 2; ++c) s.wet[c][i] = std::tanh(s.wetIn[c][i] * k) / k * makeup;
    }
}

void fxDistortion(EffectSlot& s, const FxBlock& b) {
    // One-pole low-pass at 6500 Hz, applied after the shaper to soften the harmonics it adds.
    const float lpCoef = static_cast<float>(1.0 - std::exp(-kTwoPi * 6500.0 / s.sampleRate));
    for (int i = 0; i < b.frames; ++i) {
        const float g = b.amountAt(i + 1) * 28.0f + 2.0f;
        for (int c = 0; c < 2; ++c) {
            // Both curves divide by at least 1, whichever sign y has, so the shaper stays bounded
            // at any gain.
            const float y = s.wetIn[c][i] * g;
            // Asymmetric: the negative half reaches further (toward -0.786) than the positive (0.55).
            const float shaped = y >= 0.0f ? y / (y + 1.0f) * 0.55f : y / (1.0f - 0.7f * y) * 0.55f;
            s.distortionLowPass[c] += (shaped - s.distortionLowPass[c]) * lpCoef;
            s.wet[c][i] = s.distortionLowPass[c];
        }
    }
}

void fxBitcrusher(EffectSlot& s, const FxBlock& b) {
    for (int i = 0; i < b.frames; ++i) {
        const float a = b.amountAt(i + 1);
        // Steps per unit of signal: 4096 at amount 0 and 8 at amount 1, where an input of 0.3
        // becomes 0.25.
        const float levels = std::exp2(12.0f - 9.0f * a);
        const float hold = 1.0f + 23.0f * a * a;
        s.crushCounter += 1.0f;
        if (s.crushCounter >= hold) {
            // Subtracting keeps the fraction, so a hold of 1.5 alternates between one and two
            // samples. Resetting to 0 would round it up to 2.
            s.crushCounter -= hold;
            for (int c = 0; c < 2; ++c) s.crushHold[c] = std::round(s.wetIn[c][i] * levels) / levels;
        }
        s.wet[0][i] = s.crushHold[0];
        s.wet[1][i] = s.crushHold[1];
    }
}

double fxRiserSeconds(float beats, double bpm) {
    const double tempo = bpm > 1.0 ? bpm : 120.0;
    // The shortest divisions give one beat; longer ones count bars of four beats. At 120 BPM, 0.25
    // lasts 0.5 s and 4 lasts 8 s.
    if (beats <= 0.25f) return 60.0 / tempo;
    return beats * 4.0 * 60.0 / tempo;
}

void fxRiser(EffectSlot& s, const FxBlock& b) {
    const double length = fxRiserSeconds(b.beats, b.bpm);
    const double step = 1.0 / std::max(length * s.sampleRate, 1.0);
    for (int i = 0; i < b.frames; ++i) {
        // Progress moves only on samples where the on level is above 0, and it stops at 1, so the
        // sweep stays at its top once the chosen length has passed.
        if (s.onLevels[i] > 0.0f) s.riserProgress = std::min(s.riserProgress + step, 1.0);
        const float p = static_cast<float>(s.riserProgress);
        const float a = b.amountAt(i + 1);
        // The band climbs exponentially from 300 Hz to 12 kHz, passing about 1900 Hz halfway, and
        // narrows as its damping falls from 1.4 to 0.5.
        const SvfCoefs noiseBand = svfCoefs(svfClampCutoff(300.0 * std::pow(40.0, p), s.sampleRate),
                                            1.4f - 0.9f * p, s.sampleRate);
        // The input loses bass as the riser builds: its high-pass moves from 20 to 250 Hz.
        const SvfCoefs thin = svfCoefs(svfClampCutoff(20.0 + 230.0 * p * p, s.sampleRate), 1.41f, s.sampleRate);
        const float level = (0.04f + 0.36f * a) * (0.1f + 0.9f * p * p);
        // Separate draws for left and right keep the noise wide instead of centred.
        const float noiseL = s.noise();
        const float noiseR = s.noise();
        const float bandL = svfBand(s.svf[kRiserNoiseL], noiseBand, noiseL);
        const float bandR = svfBand(s.svf[kRiserNoiseR], noiseBand, noiseR);
        s.wet[0][i] = svfHigh(s.svf[kRiserInputL], thin, s.wetIn[0][i]) + level * bandL;
        s.wet[1][i] = svfHigh(s.svf[kRiserInputR], thin, s.wetIn[1][i]) + level * bandR;
    }
}

void fxVinyl(EffectSlot& s, const FxBlock& b) {
    const double rate = s.sampleRate;
    // The tone filters use the block's final amount, which avoids recomputing powers for every
    // sample.
    const float a = b.amountEnd;
    const SvfCoefs toneLp = svfCoefs(svfClampCutoff(11000.0 * std::pow(0.3, a), rate), 1.1f, rate);
    const SvfCoefs toneHp = svfCoefs(svfClampCutoff(30.0 + 120.0 * a, rate), 1.41f, rate);
    // The 0.45 limit keeps the cutoff below half the sample rate when the rate is low.
    const SvfCoefs crackleHp = svfCoefs(std::min(1500.0, 0.45 * rate), 1.0f, rate);
    const SvfCoefs hissLp = svfCoefs(std::min(5000.0, 0.45 * rate), 1.0f, rate);
    const float decay = static_cast<float>(std::exp(-1.0 / (0.0004 * rate)));
    const double wowStep = kTwoPi * 0.55 / rate;
    const double flutterStep = kTwoPi * 7.0 / rate;
    float* lineL = s.longLine[0].data();
    float* lineR = s.longLine[1].data();

    for (int i = 0; i < b.frames; ++i) {
        const float ai = b.amountAt(i + 1);
        const int64_t w = s.longWrite;
        lineL[w & s.longMask] = s.wetIn[0][i];
        lineR[w & s.longMask] = s.wetIn[1][i];
        s.oscAngle[0] += wowStep;
        if (s.oscAngle[0] > kTwoPi) s.oscAngle[0] -= kTwoPi;
        s.oscAngle[1] += flutterStep;
        if (s.oscAngle[1] > kTwoPi) s.oscAngle[1] -= kTwoPi;
        // Slow wow and faster flutter swing the delay around 6 ms. At full amount it ranges from
        // 3.48 to 8.52 ms, 167 to 409 samples at 48000 Hz, so the read point stays behind the
        // write point and the line must be longer than that.
        const double delay = ((0.0022 * ai + 0.0002) * std::sin(s.oscAngle[0]) +
                              0.00012 * ai * std::sin(s.oscAngle[1]) + 0.006) * rate;
        const double r = static_cast<double>(w) - delay;
        const float dl = readLine(lineL, s.longMask, r);
        const float dr = readLine(lineR, s.longMask, r);
        ++s.longWrite;

        const float mid = (dl + dr) * 0.5f;
        // Wear narrows the stereo image, leaving 40 % of the side signal at full amount.
        const float side = (dl - dr) * 0.5f * (1.0f - 0.6f * ai);
        const float toneL = svfHigh(s.svf[kVinylToneHpL], toneHp, svfLow(s.svf[kVinylToneLpL], toneLp, mid + side));
        const float toneR = svfHigh(s.svf[kVinylToneHpR], toneHp, svfLow(s.svf[kVinylToneLpR], toneLp, mid - side));

        // Crackle: on average 2 + 38 × amount clicks per second, each a short decaying burst.
        float gain = 0.0f;
        const float u = s.noise();
        if ((38.0f * ai + 2.0f) / static_cast<float>(rate) > u * 0.5f + 0.5f) {
            const float u2 = s.noise();
            s.crackleAmplitude = (std::fabs(u2) * 0.14f + 0.04f) * (ai + 0.5f);
            // This sample already plays the click at full amplitude, so the envelope starts one
            // decay step down, ready for the next sample.
            s.crackleEnvelope = decay;
            gain = s.crackleAmplitude;
        } else if (s.crackleEnvelope > 0.0001f) {
            gain = s.crackleAmplitude * s.crackleEnvelope;
            s.crackleEnvelope *= decay;
        }
        float click = 0.0f;
        if (gain != 0.0f) click = s.noise() * gain;
        // The filter also runs on silent samples, so its own ringing can die away between clicks.
        click = svfHigh(s.svf[kVinylCrackle], crackleHp, click);

        const float hiss = svfLow(s.svf[kVinylHiss], hissLp, s.noise() * 0.008f * ai);
        s.wet[0][i] = click + std::tanh(toneL * 1.15f) / 1.15f + hiss;
        s.wet[1][i] = 0.8f * click + std::tanh(toneR * 1.15f) / 1.15f + hiss;
    }
}

void fxTelephone(EffectSlot& s, const FxBlock& b) {
    const double rate = s.sampleRate;
    const float a = b.amountEnd;
    const float damping = 1.25f - 0.55f * a;
    const SvfCoefs hp = svfCoefs(svfClampCutoff(250.0 * std::pow(2.4, a), rate), damping, rate);
    const SvfCoefs lp = svfCoefs(svfClampCutoff(5000.0 * std::pow(0.56, a), rate), damping, rate);
    const float drive = a * 2.3f + 1.2f;
    const float c = static_cast<float>(1.0 - std::exp(-1.0 / (0.3 * rate)));
    // The gain carries over between blocks. The negated test catches NaN as well as values below
    // 1, and the second test catches infinity.
    if (!(s.sharedGain >= 1.0f) || !std::isfinite(s.sharedGain)) s.sharedGain = 1.0f;
    for (int i = 0; i < b.frames; ++i) {
        const float x = (s.wetIn[0][i] + s.wetIn[1][i]) * 0.5f;
        float y = svfHigh(s.svf[kPhoneHp1], hp, x);
        y = svfHigh(s.svf[kPhoneHp2], hp, y);
        y = svfLow(s.svf[kPhoneLp1], lp, y);
        y = svfLow(s.svf[kPhoneLp2], lp, y);
        // Bring the narrow band back toward the input's loudness, by at most 8 times.
        s.levelIn += (x * x - s.levelIn) * c;
        s.levelOut += (y * y - s.levelOut) * c;
        float target = s.sharedGain;
        // Near silence the previous gain is kept, so a pause doesn't drive it to the limit. With
        // mean squares of 0.04 in and 0.01 out, the target is 0.85 × 2 = 1.7.
        if (s.levelOut > 1e-9f) target = std::min(8.0f, std::max(1.0f, 0.85f * std::sqrt(s.levelIn / s.levelOut)));
        s.sharedGain += (target - s.sharedGain) * c * 4.0f;
        // Dividing by the drive leaves quiet signals at the matched level and caps peaks at 1 /
        // drive, about 0.29 at full amount.
        const float out = std::tanh(s.sharedGain * y * drive) / drive;
        s.wet[0][i] = out;
        s.wet[1][i] = out;
    }
}

}  // namespace zol
