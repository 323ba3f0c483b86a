/*
 * Applies one of four knob-driven effects to a stereo buffer in place, after prepare has set the
 * rate and the noise seed. process cleans the arguments and cuts the buffer into blocks that fit
 * the fixed scratch arrays; processBlock keeps a dry copy, runs the active colour and blends the
 * two. A change of colour fades the old one out, clears all state, then fades the new one in.
 * Space, noise and crush each smooth the knob themselves and take their strength from its distance
 * to the centre and their filter type or distortion from its sign.
 */
#include "audio/deck/colour_filter.h"
#include "audio/dsp_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zol {

namespace {

// Half-width of the knob's centre zone, in which space, noise and crush get a send of 0.
constexpr float kDeadZone = 0.02f;

// Rescales the travel outside the dead zone to 0..1 so the effect starts from nothing at its edge:
// 0.02 gives 0, 0.51 gives 0.5, 1 gives 1. The sign is dropped; callers read the side from the
// knob.
float sendOf(float knob) {
    const float magnitude = std::fabs(knob);
    return magnitude >= kDeadZone ? (magnitude - kDeadZone) / 0.98f : 0.0f;
}

// Keeps a cutoff between 10 Hz and 0.45 of the rate (21600 Hz at 48000), below the Nyquist limit.
double capped(double hz, double rate) { return std::min(0.45 * rate, std::max(10.0, hz)); }

float noiseValue(uint32_t& state) { return static_cast<float>(xorshiftSigned(state)); }

}  // namespace

const char* colourFxName(int kind) {
    switch (kind) {
    case ColourFilterKind: return "Filter (filtro)";
    case ColourSpace: return "Space (reverb)";
    case ColourNoise: return "Noise (ruido)";
    case ColourCrush: return "Crush (sonido roto)";
    default: return "?";
    }
}

const char* colourFxTooltip(int kind) {
    switch (kind) {
    case ColourFilterKind: return "El filtro de siempre: a la izquierda paso bajo, a la derecha paso alto.";
    case ColourSpace:
        return "Reverb: a la derecha sin graves, a la izquierda sin agudos. Al volver al centro la "
               "cola se apaga sola.";
    case ColourNoise:
        return "Ruido blanco: a la derecha más fino y agudo, a la izquierda más oscuro. Para subidas.";
    case ColourCrush:
        return "Sonido roto (menos bits): a la izquierda con distorsión, a la derecha quitando graves.";
    default: return "";
    }
}

void ColourFilter::prepare(double rate, uint32_t seed) {
    // A zero, negative or NaN rate falls back to 48000, as the divisions below need a positive
    // one.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    // One-pole step with a 15 ms time constant: at 48000 the smoothed knob covers about 0.14 % of
    // the remaining distance per frame.
    knobSmoothing = static_cast<float>(1.0 - std::exp(-1.0 / (0.015 * sampleRate)));
    // A xorshift generator that starts at 0 stays at 0, so a zero seed would give silence instead
    // of noise.
    noiseSeed = seed != 0 ? seed : 1;
    filter.prepare(sampleRate);
    reverb.prepare(sampleRate);
    activeColour = ColourFilterKind;
    colourMix = 1.0f;
    clear();
}

// Leaves activeColour and colourMix alone, because processBlock calls this in the middle of a
// colour change. The smoothed knobs restart at the centre, so a new colour sweeps in from there.
void ColourFilter::clear() {
    filter.clear();
    filter.position = 0.0f;
    reverb.clear();
    spaceKnob = 0.0f;
    spaceSide = 1;
    spaceLastSend = 0.15f;
    spaceRinging = false;
    spaceTailFrames = 0;
    spaceQuietFrames = 0;
    noiseKnob = 0.0f;
    noiseState = noiseSeed;
    crushKnob = 0.0f;
    crushHeld[0] = crushHeld[1] = 0.0f;
    crushHoldCounter = 0.0f;
    for (int c = 0; c < 2; ++c) {
        spaceFilter[c] = SvfState{};
        noiseFilter[c] = SvfState{};
        crushFilter[c] = SvfState{};
    }
}

void ColourFilter::process(float* left, float* right, int frames, int colour, float knob) {
    // NaN is the one value unequal to itself; clamp would let it through and it would stay in the
    // smoothed knobs for good.
    if (!(knob == knob)) knob = 0.0f;
    knob = std::clamp(knob, -1.0f, 1.0f);
    colour = std::clamp(colour, 0, 3);
    for (int start = 0; start < frames; start += kMaxBlock) {
        processBlock(left + start, right + start, std::min(kMaxBlock, frames - start), colour, knob);
    }
}

void ColourFilter::processBlock(float* left, float* right, int frames, int colour, float knob) {
    // With the filter settled and fully mixed in, there is nothing to blend, so the dry copy is
    // skipped.
    if (colour == activeColour && activeColour == ColourFilterKind && colourMix >= 1.0f) {
        filter.process(left, right, frames, knob);
        return;
    }
    std::memcpy(dryLeft, left, sizeof(float) * static_cast<size_t>(frames));
    std::memcpy(dryRight, right, sizeof(float) * static_cast<size_t>(frames));
    // Asking for the old colour again during its fade-out turns the fade round from the current
    // mix, with its state kept.
    const bool fadingIn = colour == activeColour;
    runColour(left, right, frames, knob);
    // A full fade takes 10 ms, 480 frames at 48000.
    const float step = static_cast<float>(1.0 / (0.01 * sampleRate));
    for (int i = 0; i < frames; ++i) {
        colourMix = fadingIn ? std::min(1.0f, colourMix + step) : std::max(0.0f, colourMix - step);
        left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * colourMix;
        right[i] = dryRight[i] + (right[i] - dryRight[i]) * colourMix;
    }
    // The switch waits for the block's end; frames after the mix reached 0 stay dry. Clearing here
    // is inaudible, and the next block starts the new colour from mix 0.
    if (!fadingIn && colourMix <= 0.0f) {
        activeColour = colour;
        clear();
    }
}

void ColourFilter::runColour(float* left, float* right, int frames, float knob) {
    switch (activeColour) {
    case ColourFilterKind: filter.process(left, right, frames, knob); break;
    case ColourSpace: runSpace(left, right, frames, knob); break;
    case ColourNoise: runNoise(left, right, frames, knob); break;
    case ColourCrush: runCrush(left, right, frames, knob); break;
    default: break;
    }
}

void ColourFilter::runSpace(float* left, float* right, int frames, float knob) {
    // Idle and centred: nothing to ring, nothing to feed.
    if (!spaceRinging && std::fabs(knob) < kDeadZone && std::fabs(spaceKnob) < kDeadZone) {
        // One step per block is enough here, since the send is 0 anywhere in the dead zone.
        spaceKnob += (knob - spaceKnob) * knobSmoothing;
        return;
    }
    spaceRinging = true;
    float lastSend = 0.0f;
    float sends[kMaxBlock];
    for (int i = 0; i < frames; ++i) {
        spaceKnob += (knob - spaceKnob) * knobSmoothing;
        const float send = sendOf(spaceKnob);
        sends[i] = send;
        if (send > 0.0f) {
            // Side and strength are remembered while the send is above 0, so a tail ringing at the
            // centre keeps its filter instead of jumping to another one.
            spaceSide = spaceKnob < 0.0f ? -1 : 1;
            spaceLastSend = std::max(send, 0.15f);
        }
        lastSend = send;
        sendLeft[i] = left[i] * send;
        sendRight[i] = right[i] * send;
    }
    // The network adds its output to the buffer; with a wet gain of 1/3 the sum grows by exactly
    // the reverb, so the difference is the reverb alone.
    float revLeft[kMaxBlock], revRight[kMaxBlock];
    std::memcpy(revLeft, sendLeft, sizeof(float) * static_cast<size_t>(frames));
    std::memcpy(revRight, sendRight, sizeof(float) * static_cast<size_t>(frames));
    reverb.process(revLeft, revRight, frames, 0.5f + 0.35f * lastSend, 1.0f / 3.0f, true);
    // Both knobs must be centred: while sweeping through the middle, the raw knob is already on
    // the other side and the tail must not time out.
    const bool centred = std::fabs(knob) < kDeadZone && std::fabs(spaceKnob) < kDeadZone;
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) {
        const float send = sends[i];
        const float p = send > 0.0f ? std::max(send, 0.15f) : spaceLastSend;
        // Right is a high-pass from 120 up to 3000 Hz, left a low-pass from 9000 down to 630 Hz.
        // With the 0.15 floor a fading tail stays near 194 or 6040 Hz.
        const double hz = spaceSide > 0 ? capped(120.0 * std::pow(25.0, double(p)), sampleRate)
                                        : capped(9000.0 * std::pow(0.07, double(p)), sampleRate);
        const SvfCoefs coefs = svfCoefs(hz, 1.2f, sampleRate);
        float wetL = revLeft[i] - sendLeft[i];
        float wetR = revRight[i] - sendRight[i];
        if (spaceSide > 0) {
            wetL = svfHigh(spaceFilter[0], coefs, wetL);
            wetR = svfHigh(spaceFilter[1], coefs, wetR);
        } else {
            wetL = svfLow(spaceFilter[0], coefs, wetL);
            wetR = svfLow(spaceFilter[1], coefs, wetR);
        }
        left[i] += wetL * 0.5f;
        right[i] += wetR * 0.5f;
        peak = std::max(peak, std::max(std::fabs(wetL), std::fabs(wetR)) * 0.5f);
    }
    if (!centred) {
        spaceTailFrames = 0;
        spaceQuietFrames = 0;
        return;
    }
    spaceTailFrames += frames;
    // One louder block restarts the quiet count.
    spaceQuietFrames = peak < 0.00001f ? spaceQuietFrames + frames : 0;
    // The tail ends after 0.3 s of quiet (14400 frames at 48000), or after 10 s at the centre even
    // if the reverb never falls silent. Clearing it lets the idle path above take over.
    if (spaceQuietFrames >= static_cast<int32_t>(0.3 * sampleRate) ||
        spaceTailFrames >= static_cast<int32_t>(10.0 * sampleRate)) {
        reverb.clear();
        spaceFilter[0] = spaceFilter[1] = SvfState{};
        spaceRinging = false;
        spaceTailFrames = 0;
        spaceQuietFrames = 0;
    }
}

void ColourFilter::runNoise(float* left, float* right, int frames, float knob) {
    for (int i = 0; i < frames; ++i) {
        noiseKnob += (knob - noiseKnob) * knobSmoothing;
        const float p = sendOf(noiseKnob);
        if (p <= 0.0f) continue;
        // Separate draws make the channels differ, which gives wide noise.
        const float nL = noiseValue(noiseState);
        const float nR = noiseValue(noiseState);
        float outL, outR, level;
        if (noiseKnob > 0.0f) {
            const SvfCoefs c = svfCoefs(capped(200.0 * std::pow(40.0, double(p)), sampleRate), 1.1f,
                                        sampleRate);
            outL = svfHigh(noiseFilter[0], c, nL);
            outR = svfHigh(noiseFilter[1], c, nR);
            level = 0.3f * p;
        } else {
            const SvfCoefs c = svfCoefs(capped(14000.0 * std::pow(0.02, double(p)), sampleRate),
                                        1.1f, sampleRate);
            outL = svfLow(noiseFilter[0], c, nL);
            outR = svfLow(noiseFilter[1], c, nR);
            level = 0.5f * p;
        }
        // Loudness grows with p to the power 1.5, so the first part of the travel stays soft: on
        // the right p 0.25 gives 0.0375, p 1 gives 0.3.
        const float scale = std::sqrt(p) * level;
        left[i] += outL * scale;
        right[i] += outR * scale;
    }
}

void ColourFilter::runCrush(float* left, float* right, int frames, float knob) {
    for (int i = 0; i < frames; ++i) {
        crushKnob += (knob - crushKnob) * knobSmoothing;
        // Smoothing only approaches 0, so the last remainder is cut off before it shrinks to
        // denormal numbers.
        if (knob == 0.0f && std::fabs(crushKnob) < 0.00001f) crushKnob = 0.0f;
        const float p = sendOf(crushKnob);
        float* x[2] = {&left[i], &right[i]};
        if (p <= 0.0f) {
            // The held samples follow the input in the dead zone, so leaving it starts from the
            // current signal and not an old value.
            crushHeld[0] = left[i];
            crushHeld[1] = right[i];
            continue;
        }
        crushHoldCounter -= 1.0f;
        if (crushHoldCounter <= 0.0f) {
            // From 8192 steps per unit near the centre to 16 at full turn, where 0.3 becomes 5/16
            // = 0.3125.
            const float levels = std::pow(2.0f, 13.0f - 9.0f * p);
            for (int c = 0; c < 2; ++c) crushHeld[c] = std::round(*x[c] * levels) / levels;
            // Adding to the counter keeps its fraction: p 0.5 asks for 3.25 frames, met by holds
            // of 3 and sometimes 4. At p 1 a sample is held for 10.
            crushHoldCounter += 9.0f * p * p + 1.0f;
        }
        // Fully wet from p 0.25 on; below that the dry signal is blended in to avoid a jump at the
        // dead zone's edge.
        const float amount = std::min(4.0f * p, 1.0f);
        if (crushKnob < 0.0f) {
            const float d = 5.0f * p + 1.0f;
            // Offsets the drive: at p 1 quiet samples gain about 2.4 times, while peaks stay under
            // 0.41.
            const float norm = 1.0f / std::sqrt(d);
            for (int c = 0; c < 2; ++c) {
                const float y = std::tanh(crushHeld[c] * d) * norm;
                *x[c] = *x[c] + (y - *x[c]) * amount;
            }
        } else {
            // The high-pass climbs from 40 to 1200 Hz, thinning the crushed sound as the knob
            // turns right.
            const SvfCoefs coefs = svfCoefs(capped(40.0 * std::pow(30.0, double(p)), sampleRate),
                                            1.0f, sampleRate);
            for (int c = 0; c < 2; ++c) {
                const float y = svfHigh(crushFilter[c], coefs, crushHeld[c]);
                *x[c] = *x[c] + (y - *x[c]) * amount;
            }
        }
    }
}

}  // namespace zol
