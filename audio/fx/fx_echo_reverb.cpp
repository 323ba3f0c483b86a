/*
 * Renders effects that ring on, by looping sound through the slot's long lines or by running its
 * reverb network. The echoes share one scheme: read at a smoothed delay behind the write head,
 * filter, feed back through tanh and write to the line again. longWrite is a running count that is
 * masked on access and moves on by the block's length after the loop. The state lives in the slot
 * and carries over between blocks; a longDelay of zero or less marks a fresh start, where the
 * delay jumps straight to its target.
 */
#include "audio/fx/fx_echo_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zol {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Target delay of the echoes in frames, clamped into the long line.
double echoTarget(const EffectSlot& s, const FxBlock& b, double offset, double lowest, double highest) {
    // One beat at 0.5 s per beat and 48000 Hz gives 24000 frames, before the offset is taken off.
    double d = b.beats * b.secondsPerBeat * s.sampleRate - offset;
    // NaN would pass through std::clamp unchanged and then stick in longDelay.
    if (!std::isfinite(d)) d = lowest;
    // std::clamp needs a lower bound that is not above the upper one, which a very short line
    // could break.
    return std::clamp(d, lowest, std::max(lowest, highest));
}

double longLength(const EffectSlot& s) { return static_cast<double>(s.longMask + 1); }

}  // namespace

void fxEcho(EffectSlot& s, const FxBlock& b) {
    const double target = echoTarget(s, b, 0.0, 32.0, longLength(s) - 8.0);
    if (s.longDelay <= 0.0) s.longDelay = target;
    float* lines[2] = {s.longLine[0].data(), s.longLine[1].data()};
    for (int i = 0; i < b.frames; ++i) {
        // Runs from 0.2 to 0.9 as the amount goes from 0 to 1; below 1 the repeats die away.
        const float feedback = b.amountAt(i + 1) * 0.7f + 0.2f;
        // Closes a 2000th of the gap per frame, so a new tempo or division slides the read point
        // and bends the pitch briefly instead of clicking.
        s.longDelay += (target - s.longDelay) * 0.0005;
        const int64_t w = s.longWrite + i;
        const double r = static_cast<double>(w) - s.longDelay;
        for (int c = 0; c < 2; ++c) {
            const float delayed = readLine(lines[c], s.longMask, r);
            // This low-pass sits inside the loop, so a repeat gets darker with each pass; the
            // output takes the sound from before this pass's filter.
            s.echoColour[c] += (delayed - s.echoColour[c]) * 0.55f;
            // tanh keeps the returned part between -1 and 1; the input is added outside it and
            // enters the line undistorted.
            lines[c][w & s.longMask] = s.wetIn[c][i] + std::tanh(s.echoColour[c] * feedback);
            s.wet[c][i] = delayed;
        }
    }
    s.longWrite += b.frames;
}

void fxDelay(EffectSlot& s, const FxBlock& b) {
    const double target = echoTarget(s, b, 0.0, 32.0, longLength(s) - 8.0);
    if (s.longDelay <= 0.0) s.longDelay = target;
    // delayHighPass follows the sound below about 90 Hz. Subtracting it from the repeat keeps bass
    // from building up in the loop.
    const float hpCoef = static_cast<float>(1.0 - std::exp(-kTwoPi * 90.0 / s.sampleRate));
    float* lineL = s.longLine[0].data();
    float* lineR = s.longLine[1].data();
    for (int i = 0; i < b.frames; ++i) {
        const float feedback = b.amountAt(i + 1) * 0.7f + 0.15f;
        s.longDelay += (target - s.longDelay) * 0.0005;
        const int64_t w = s.longWrite + i;
        const double r = static_cast<double>(w) - s.longDelay;
        // Both lines are read before either is written, because each write needs the other line's
        // old sound.
        const float dl = readLine(lineL, s.longMask, r);
        const float dr = readLine(lineR, s.longMask, r);
        s.delayHighPass[0] += (dl - s.delayHighPass[0]) * hpCoef;
        s.delayHighPass[1] += (dr - s.delayHighPass[1]) * hpCoef;
        // Mono in on the left; each repeat crosses to the other side.
        lineL[w & s.longMask] = (s.wetIn[0][i] + s.wetIn[1][i]) * 0.5f + std::tanh((dr - s.delayHighPass[1]) * feedback);
        // The right line gets no input of its own: a sound is heard on the left after one delay,
        // on the right after two, then on the left again.
        lineR[w & s.longMask] = std::tanh((dl - s.delayHighPass[0]) * feedback);
        s.wet[0][i] = dl;
        s.wet[1][i] = dr;
    }
    s.longWrite += b.frames;
}

void fxReverb(EffectSlot& s, const FxBlock& b) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(b.frames);
    std::memcpy(s.wet[0], s.wetIn[0], bytes);
    std::memcpy(s.wet[1], s.wetIn[1], bytes);
    // Works in place, which is why the input was copied first. The amount maps to 0.15 to 1.0 and
    // is taken once, at the block's end.
    s.reverb.process(s.wet[0], s.wet[1], b.frames, b.amountEnd * 0.85f + 0.15f, 1.0f, true);
    // Takes the input back out, so that wet holds just what the network added.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.frames; ++i) s.wet[c][i] -= s.wetIn[c][i];
}

void fxTapeEcho(EffectSlot& s, const FxBlock& b) {
    // Leaves 10 ms free at the end of the line, because the wobble lengthens the delay by up to
    // 1.85 ms (0.0016 + 0.00025 s).
    const double target = echoTarget(s, b, 0.0, 64.0, longLength(s) - 0.01 * s.sampleRate);
    if (s.longDelay <= 0.0) s.longDelay = target;
    const double wowStep = kTwoPi * 0.55 / s.sampleRate;
    const double flutterStep = kTwoPi * 6.3 / s.sampleRate;
    float* lines[2] = {s.longLine[0].data(), s.longLine[1].data()};
    for (int i = 0; i < b.frames; ++i) {
        s.oscAngle[0] += wowStep;
        if (s.oscAngle[0] > kTwoPi) s.oscAngle[0] -= kTwoPi;
        s.oscAngle[1] += flutterStep;
        if (s.oscAngle[1] > kTwoPi) s.oscAngle[1] -= kTwoPi;
        const float feedback = b.amountAt(i + 1) * 0.65f + 0.3f;
        s.longDelay += (target - s.longDelay) * 0.0004;
        const int64_t w = s.longWrite + i;
        const double wobble = (0.0016 * std::sin(s.oscAngle[0]) + 0.00025 * std::sin(s.oscAngle[1])) * s.sampleRate;
        const double r = static_cast<double>(w) - s.longDelay - wobble;
        for (int c = 0; c < 2; ++c) {
            const float delayed = readLine(lines[c], s.longMask, r);
            s.echoColour[c] += (delayed - s.echoColour[c]) * 0.42f;
            // Dividing by the same 1.3 leaves quiet sound at unity gain while loud sound levels
            // off near 0.77. Unlike in fxEcho, input and feedback saturate together.
            lines[c][w & s.longMask] = std::tanh((s.echoColour[c] * feedback + s.wetIn[c][i]) * 1.3f) / 1.3f;
            s.wet[c][i] = std::tanh(delayed * 1.2f) / 1.2f;
        }
    }
    s.longWrite += b.frames;
}

void fxLongReverb(EffectSlot& s, const FxBlock& b) {
    const int64_t preDelay = static_cast<int64_t>(0.05 * s.sampleRate);
    const float hpCoef = static_cast<float>(1.0 - std::exp(-kTwoPi * 250.0 / s.sampleRate));
    float* lines[2] = {s.longLine[0].data(), s.longLine[1].data()};
    for (int i = 0; i < b.frames; ++i) {
        const int64_t w = s.longWrite + i;
        for (int c = 0; c < 2; ++c) {
            const float x = s.wetIn[c][i];
            s.longReverbHighPass[c] += (x - s.longReverbHighPass[c]) * hpCoef;
            // The state follows the input below about 250 Hz, so the difference stored here has
            // lost most of its bass.
            lines[c][w & s.longMask] = x - s.longReverbHighPass[c];
            s.wet[c][i] = lines[c][(w - preDelay) & s.longMask];
        }
    }
    s.longWrite += b.frames;
    // The network's input is the pre-delayed, bass-free signal; keep a copy to subtract it again.
    float copy[2][kEffectBlock];
    // b.frames must not exceed kEffectBlock, the size of the stack copies.
    const size_t bytes = sizeof(float) * static_cast<size_t>(b.frames);
    std::memcpy(copy[0], s.wet[0], bytes);
    std::memcpy(copy[1], s.wet[1], bytes);
    s.reverb.process(s.wet[0], s.wet[1], b.frames, b.amountEnd * 0.4f + 0.6f, 1.0f, true);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.frames; ++i) s.wet[c][i] = (s.wet[c][i] - copy[c][i]) * 1.15f;
}

double fxSpiralRatio(float amount) {
    // The exponents are single-precision, as the knob's steps were always computed.
    float exponent;
    // A value on an edge belongs to the step above it. An amount of 0.5 gives 5/12 and so a ratio
    // of about 1.335.
    if (amount < 0.2f) exponent = 1.0f / 12.0f;
    else if (amount < 0.4f) exponent = 2.0f / 12.0f;
    else if (amount < 0.6f) exponent = 5.0f / 12.0f;
    else if (amount < 0.8f) exponent = 7.0f / 12.0f;
    else exponent = 1.0f;
    return std::pow(2.0, static_cast<double>(exponent));
}

// The shifter sits inside the loop: line, two filters, feedback plus input, ring, shifter, tanh,
// and back to the line. The first repeat is already shifted once and later ones again, so 2
// semitones are heard as 2, 4, 6 and so on.
void fxSpiral(EffectSlot& s, const FxBlock& b) {
    constexpr int kWindow = 1024;
    constexpr float kFeedback = 0.72f;
    // Half of the 1024-frame window is taken off the delay, since the sound also passes through
    // the shifter on its way round.
    const double target = echoTarget(s, b, 512.0, 64.0, longLength(s) - 8.0);
    if (s.longDelay <= 0.0) s.longDelay = target;
    const double step = pitchShiftStep(fxSpiralRatio(b.amountEnd), kWindow);
    // The 0.45 factor keeps the cutoff under half the sample rate when that rate is low.
    const SvfCoefs hp = svfCoefs(std::min(0.45 * s.sampleRate, 160.0), 1.2f, s.sampleRate);
    const SvfCoefs lp = svfCoefs(std::min(0.45 * s.sampleRate, 9000.0), 1.2f, s.sampleRate);
    float* lineL = s.longLine[0].data();
    float* lineR = s.longLine[1].data();
    for (int i = 0; i < b.frames; ++i) {
        s.longDelay += (target - s.longDelay) * 0.0005;
        const int64_t w = s.longWrite + i;
        const double r = static_cast<double>(w) - s.longDelay;
        const float dl = readLine(lineL, s.longMask, r);
        const float dr = readLine(lineR, s.longMask, r);
        const float fl = svfLow(s.svf[1], lp, svfHigh(s.svf[0], hp, dl));
        const float fr = svfLow(s.svf[3], lp, svfHigh(s.svf[2], hp, dr));
        const int64_t ringPos = s.ring.writeIndex + i;
        s.ring.write(ringPos, s.wetIn[0][i] + kFeedback * fl, s.wetIn[1][i] + kFeedback * fr);
        s.ring.phase = pitchShiftAdvance(s.ring.phase, step);
        float shiftedL, shiftedR;
        pitchShiftRead(s.ring, ringPos, kWindow, shiftedL, shiftedR);
        lineL[w & s.longMask] = std::tanh(shiftedL);
        lineR[w & s.longMask] = std::tanh(shiftedR);
        s.wet[0][i] = dl;
        s.wet[1][i] = dr;
    }
    s.longWrite += b.frames;
    s.ring.writeIndex += b.frames;
}

// Feeds the reverb's tail, shifted by an octave, back into its own input. The network takes a
// whole block at once, so the loop closes across blocks through shimmerLine: the first loop reads
// what earlier blocks wrote, the last one writes for later blocks.
void fxShimmer(EffectSlot& s, const FxBlock& b) {
    constexpr int kWindow = 2048;
    constexpr int64_t kLineMask = 1023;
    constexpr int64_t kReturnDelay = 256;
    const float feedbackGain = b.amountEnd * 0.2f + 0.12f;
    const SvfCoefs hp = svfCoefs(std::min(0.45 * s.sampleRate, 400.0), 1.2f, s.sampleRate);
    float* fb[2] = {s.shimmerLine[0].data(), s.shimmerLine[1].data()};

    // The octave signal returns into the network 256 frames after it was made.
    float in[2][kEffectBlock];
    float copy[2][kEffectBlock];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.frames; ++i) {
            // Relies on blocks of at most 256 frames; beyond that it would read places the loop
            // below has yet to fill. A negative index still lands in the line: -256 & 1023 is 768.
            in[c][i] = s.wetIn[c][i] + fb[c][(s.shimmerCounter - kReturnDelay + i) & kLineMask];
            copy[c][i] = in[c][i];
        }
    s.reverb.process(in[0], in[1], b.frames, b.amountEnd * 0.3f + 0.5f, 1.0f, true);

    for (int i = 0; i < b.frames; ++i) {
        // The copy includes the returned octave, so this leaves the tail without the input or the
        // feedback.
        const float reverbL = in[0][i] - copy[0][i];
        const float reverbR = in[1][i] - copy[1][i];
        s.ring.phase = pitchShiftAdvance(s.ring.phase, -1.0 / kWindow);
        const int64_t ringPos = s.ring.writeIndex + i;
        s.ring.write(ringPos, reverbL, reverbR);
        float shiftedL, shiftedR;
        pitchShiftRead(s.ring, ringPos, kWindow, shiftedL, shiftedR);
        const float hl = svfHigh(s.svf[0], hp, shiftedL);
        const float hr = svfHigh(s.svf[1], hp, shiftedR);
        // feedbackGain lies between 0.12 and 0.32, and tanh bounds what goes back.
        fb[0][(s.shimmerCounter + i) & kLineMask] = std::tanh(feedbackGain * hl);
        fb[1][(s.shimmerCounter + i) & kLineMask] = std::tanh(feedbackGain * hr);
        s.wet[0][i] = (reverbL + hl * 0.5f * b.amountEnd) * 0.6f;
        s.wet[1][i] = (reverbR + hr * 0.5f * b.amountEnd) * 0.6f;
    }
    s.shimmerCounter += b.frames;
    s.ring.writeIndex += b.frames;
}

}  // namespace zol
