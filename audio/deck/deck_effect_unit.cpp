/*
 * Turns the requested effect number into sound in place on a stereo block, one effect at a time.
 * process() clears the shared state when the effect changes, smooths the level once per block and
 * hands the block to one run function. Switched off, the echoes and the reverb go on from what
 * their lines still hold until tailRemaining is spent. Eco and Echo Out share one pair of echo
 * lines, and effects 5..9 share one beat phase. prepare() has to come first, because the lines and
 * their index masks get their size there.
 */
#include "audio/deck/deck_effect_unit.h"
#include "audio/dsp_util.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zol {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kPi = std::numbers::pi;
// Below 1, so the repeats die away: a steady level comes back as 0.55, then about 0.30, then 0.17.
constexpr float kFeedback = 0.55f;
constexpr float kColour = 0.6f;
// Share of the remaining distance covered per frame, a time constant of about 2000 frames (42 ms
// at 48 kHz). A new beat length glides in instead of jumping to another place in the line, which
// would click.
constexpr double kDelayGlide = 0.0005;

// Reads between two frames by linear interpolation. floor() and the mask also handle positions
// before zero: write 0 and delay 64.25 give position −64.25, base −65 and fraction 0.75, and −65 &
// mask lands 65 frames before the end of the line.
float readLine(const std::vector<float>& line, int64_t mask, int64_t write, double delay) {
    const double position = static_cast<double>(write) - delay;
    const double base = std::floor(position);
    const float fraction = static_cast<float>(position - base);
    const int64_t i0 = static_cast<int64_t>(base);
    const float a = line[static_cast<size_t>(i0 & mask)];
    const float b = line[static_cast<size_t>((i0 + 1) & mask)];
    return a + (b - a) * fraction;
}

}  // namespace

void DeckEffectUnit::prepare(double rate) {
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const int64_t echoLength = nextPowerOfTwo(static_cast<int64_t>(4.5 * sampleRate));
    echoLeft.assign(static_cast<size_t>(echoLength), 0.0f);
    echoRight.assign(static_cast<size_t>(echoLength), 0.0f);
    // The masks stand in for a modulo, which works only while the line lengths are powers of two.
    echoMask = echoLength - 1;
    const int64_t flangerLength = nextPowerOfTwo(static_cast<int64_t>(0.02 * sampleRate));
    flangerLeft.assign(static_cast<size_t>(flangerLength), 0.0f);
    flangerRight.assign(static_cast<size_t>(flangerLength), 0.0f);
    flangerMask = flangerLength - 1;
    reverb.prepare(sampleRate);
    filter.prepare(sampleRate);
    gateCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (0.002 * sampleRate)));
    type = 0;
    // Reset here but not in clearState(), so after an effect change the delay glides on from its
    // last length.
    echoDelay = 0.0;
    clearState();
}

// Allocates nothing, since process() calls it on an effect change. level returns to 0, so the next
// effect fades in.
void DeckEffectUnit::clearState() {
    std::fill(echoLeft.begin(), echoLeft.end(), 0.0f);
    std::fill(echoRight.begin(), echoRight.end(), 0.0f);
    std::fill(flangerLeft.begin(), flangerLeft.end(), 0.0f);
    std::fill(flangerRight.begin(), flangerRight.end(), 0.0f);
    echoWrite = 0;
    flangerWrite = 0;
    flangerPhase = 0.0;
    echoColour[0] = echoColour[1] = 0.0f;
    reverb.clear();
    phase = 0.0;
    heldLeft = heldRight = 0.0f;
    holdCounter = 0;
    for (auto& channel : phaserStages) {
        for (float& z : channel) z = 0.0f;
    }
    filter.clear();
    filter.position = 0.0f;
    gateGain = 1.0f;
    level = 0.0f;
    echoOutFade = 0.0f;
    wasOn = false;
    tailRemaining = 0;
}

// Beats to delay frames: one beat at 120 bpm and 48 kHz is 0.5 × 48000 = 24000. NaN needs its own
// test because clamp would let it through. The upper bound keeps both frames that readLine() takes
// inside the line.
double DeckEffectUnit::echoTarget(float beats, double secondsPerBeat) const {
    const double lineLength = static_cast<double>(echoMask + 1);
    double frames = static_cast<double>(beats) * secondsPerBeat * sampleRate;
    if (!std::isfinite(frames)) frames = 64.0;
    return std::clamp(frames, 64.0, lineLength - 8.0);
}

void DeckEffectUnit::process(float* left, float* right, int frames, int requestedType, bool on,
                             float amount, float beats, double tempo) {
    if (frames <= 0) return;
    bpm = tempo;
    const int wanted = (requestedType >= 1 && requestedType <= 9) ? requestedType : 0;
    if (!std::isfinite(beats)) beats = 1.0f;
    // State left by one effect must not sound in the next. Arriving switched off, the new effect
    // has nothing to ring out, so the block stays dry.
    if (wanted != type) {
        clearState();
        type = wanted;
        if (!on) return;
    }
    if (!on) {
        if (tailRemaining <= 0) return;
        // Counts down by whole blocks and may end below zero; the next call then returns at once.
        // level is left alone here, so the tail keeps the loudness it had.
        tailRemaining -= frames;
        wasOn = false;
        switch (type) {
        case 1: runEcho(left, right, frames, beats, false); break;
        case 3: reverb.process(left, right, frames, std::clamp(beats * 0.125f, 0.0f, 1.0f), level, false); break;
        case 4: runEchoOut(left, right, frames, beats, false); break;
        // The remaining effects have no tail and stop with the first block that is off.
        default: tailRemaining = 0; break;
        }
        return;
    }
    // Refilled on each block that is on, so the tail is counted from the moment of switching off.
    tailRemaining = static_cast<int32_t>(6.0 * sampleRate);
    float target = amount;
    // A NaN would stay in the smoothed level, as each new value is built on the last.
    if (!(target == target)) target = 0.0f;
    target = std::clamp(target, 0.0f, 1.0f);
    // The step follows the block length, so the 10 ms glide is the same for any block size: 480
    // frames at 48 kHz cover 63% of the distance.
    level += (target - level) * static_cast<float>(1.0 - std::exp(-frames / (0.01 * sampleRate)));
    if (!wasOn) echoOutFade = 0.0f;
    wasOn = true;
    switch (type) {
    case 1: runEcho(left, right, frames, beats, true); break;
    case 2: runFlanger(left, right, frames, beats); break;
    case 3: reverb.process(left, right, frames, std::clamp(beats * 0.125f, 0.0f, 1.0f), level, true); break;
    case 4: runEchoOut(left, right, frames, beats, true); break;
    case 5: case 6: case 7: case 8: case 9:
        processLfoGroup(left, right, frames, type, level, beats, bpm, 1.0f);
        break;
    default: break;
    }
}

// The dry sound passes unchanged with the delayed sound added. With feed false the input stays out
// of the line, and what is there fades through the feedback.
void DeckEffectUnit::runEcho(float* left, float* right, int frames, float beats, bool feed) {
    const double secondsPerBeat = bpm > 1.0 ? 60.0 / bpm : 0.5;
    const double target = echoTarget(beats, secondsPerBeat);
    float* io[2] = {left, right};
    std::vector<float>* lines[2] = {&echoLeft, &echoRight};
    for (int i = 0; i < frames; ++i) {
        echoDelay += (target - echoDelay) * kDelayGlide;
        for (int c = 0; c < 2; ++c) {
            std::vector<float>& line = *lines[c];
            const float input = io[c][i];
            const float delayed = readLine(line, echoMask, echoWrite, echoDelay);
            // A one-pole low-pass inside the feedback loop: the first repeat has the full band,
            // and each later one is duller.
            echoColour[c] += (delayed - echoColour[c]) * kColour;
            line[static_cast<size_t>(echoWrite & echoMask)] = (feed ? input : 0.0f) + echoColour[c] * kFeedback;
            io[c][i] = input + delayed * level;
        }
        ++echoWrite;
    }
}

// While on, the dry sound fades out of both the output and the line over 80 ms (3840 frames at 48
// kHz), leaving the repeats. While off, the input passes in full over the fading repeats.
void DeckEffectUnit::runEchoOut(float* left, float* right, int frames, float beats, bool on) {
    const double tempo = bpm > 1.0 ? bpm : 120.0;
    const double target = echoTarget(beats, 60.0 / tempo);
    const float fadeStep = static_cast<float>(1.0 / (0.08 * sampleRate));
    float* io[2] = {left, right};
    std::vector<float>* lines[2] = {&echoLeft, &echoRight};
    for (int i = 0; i < frames; ++i) {
        echoDelay += (target - echoDelay) * kDelayGlide;
        const float g = echoOutFade;
        for (int c = 0; c < 2; ++c) {
            std::vector<float>& line = *lines[c];
            const float input = io[c][i];
            const float delayed = readLine(line, echoMask, echoWrite, echoDelay);
            echoColour[c] += (delayed - echoColour[c]) * kColour;
            float& slot = line[static_cast<size_t>(echoWrite & echoMask)];
            if (on) {
                const float dry = input * (1.0f - g);
                slot = dry + echoColour[c] * kFeedback;
                // Once g is 1, a level below 1 still lets some input through: level 0.25 gives a
                // quarter of the echo plus three quarters of the input.
                io[c][i] = dry + delayed * level + input * g * (1.0f - level);
            } else {
                slot = echoColour[c] * kFeedback;
                io[c][i] = input + delayed * level;
            }
        }
        if (on) echoOutFade = std::min(echoOutFade + fadeStep, 1.0f);
        ++echoWrite;
    }
}

void DeckEffectUnit::runFlanger(float* left, float* right, int frames, float beats) {
    const double secondsPerBeat = bpm > 1.0 ? 60.0 / bpm : 0.5;
    const double period = std::max(static_cast<double>(beats), 1.0);
    const double step = 1.0 / (period * secondsPerBeat * sampleRate);
    float* io[2] = {left, right};
    std::vector<float>* lines[2] = {&flangerLeft, &flangerRight};
    for (int i = 0; i < frames; ++i) {
        flangerPhase += step;
        if (flangerPhase >= 1.0) flangerPhase -= 1.0;
        // Sweeps from 0.7 ms to 5.7 ms and back, which is 33.6 to 273.6 frames at 48 kHz and fits
        // the 20 ms line.
        const double delay = ((0.5 - 0.5 * std::cos(kTwoPi * flangerPhase)) * 0.005 + 0.0007) * sampleRate;
        for (int c = 0; c < 2; ++c) {
            std::vector<float>& line = *lines[c];
            const float input = io[c][i];
            const float delayed = readLine(line, flangerMask, flangerWrite, delay);
            line[static_cast<size_t>(flangerWrite & flangerMask)] = input + 0.6f * delayed;
            io[c][i] = input * (1.0f - 0.5f * level) + delayed * 0.7f * level;
        }
        ++flangerWrite;
    }
}

// Works frame by frame, so the phase moves evenly across block borders. One cycle lasts `beats`
// beats, at least 1/16: at 120 bpm, one beat and 48 kHz the step is 1/24000.
void DeckEffectUnit::processLfoGroup(float* left, float* right, int frames, int lfoType,
                                     float lfoLevel, float beats, double tempo, float depth) {
    const double t = tempo > 0.0 ? tempo : 120.0;
    const double period = std::max(static_cast<double>(beats), 0.0625);
    const double step = t / (period * 60.0 * sampleRate);
    for (int i = 0; i < frames; ++i) {
        phase += step;
        phase -= std::floor(phase);
        float in[2] = {left[i], right[i]};
        float y[2] = {in[0], in[1]};
        switch (lfoType) {
        case 5: {
            // Open for the first half of the cycle, down to 1 − depth for the second. The 2 ms
            // smoothing rounds the edges that would click.
            const float target = phase < 0.5 ? 1.0f : 1.0f - depth;
            gateGain += (target - gateGain) * gateCoefficient;
            y[0] = in[0] * gateGain;
            y[1] = in[1] * gateGain;
            break;
        }
        case 6:
            filter.process(&y[0], &y[1], 1, static_cast<float>(0.85 * std::sin(kTwoPi * phase)));
            break;
        case 7: {
            // With depth 1 the sweep runs from 300 Hz to 3500 Hz.
            const double f = (std::sin(kTwoPi * phase) * depth + 1.0) * 1600.0 + 300.0;
            const float g = static_cast<float>(std::tan(kPi * f / sampleRate));
            const float c = (1.0f - g) / (1.0f + g);
            for (int ch = 0; ch < 2; ++ch) {
                float x = in[ch];
                // Four first-order all-pass stages in series change phase but not level. The
                // notches appear when the result is averaged with the input, where the two are in
                // opposite phase.
                for (float& z : phaserStages[ch]) {
                    const float stage = z - c * x;
                    z = x + c * stage;
                    x = stage;
                }
                y[ch] = (in[ch] + x) * 0.5f;
            }
            break;
        }
        case 8:
            holdCounter -= 1;
            if (holdCounter <= 0) {
                // Takes one frame in six and repeats it, rounded to steps of 1/64: 0.3 becomes
                // 19/64 = 0.296875.
                heldLeft = std::round(in[0] * 64.0f) / 64.0f;
                heldRight = std::round(in[1] * 64.0f) / 64.0f;
                holdCounter = 6;
            }
            y[0] = heldLeft;
            y[1] = heldRight;
            break;
        case 9:
            // The output cannot pass ±0.65 however hot the input; 0.1 comes out as about 0.35.
            y[0] = std::tanh(6.0f * in[0]) * 0.65f;
            y[1] = std::tanh(6.0f * in[1]) * 0.65f;
            break;
        default: break;
        }
        left[i] = in[0] + (y[0] - in[0]) * lfoLevel;
        right[i] = in[1] + (y[1] - in[1]) * lfoLevel;
    }
}

}  // namespace zol
