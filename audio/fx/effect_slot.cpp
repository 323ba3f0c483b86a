/*
 * Runs one effect at a time on stereo blocks, with click-free changes of type, switch, amount and
 * mix. Both entry points cut the block into chunks, and each chunk goes through begin (choose the
 * type, check the values, advance the fades), render (wetIn to wet), the mix with the dry signal
 * or the return, and finish (complete a type change). Types with a tail get their input faded and
 * their output left to ring, watched by trackTail; the others are crossfaded with the dry signal.
 * The effects share one set of lines and filter states, so reset has to run between types. init
 * must come first, since it sizes those lines.
 */
#include "audio/fx/effect_slot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/fx/fx_catalogue.h"
#include "audio/fx/fx_colour.h"
#include "audio/fx/fx_echo_reverb.h"
#include "audio/fx/fx_modulation.h"
#include "audio/fx/fx_repeater.h"
#include "audio/dsp_util.h"

namespace zol {

namespace {

constexpr double kTypeFadeSeconds = 0.01;
constexpr double kOnFadeSeconds = 0.015;
constexpr double kSmoothingSeconds = 0.03;
// Upper limit on ringing after switch-off: 576000 frames at 48 kHz.
constexpr double kTailSeconds = 12.0;
constexpr double kTailSilenceSeconds = 0.3;
constexpr double kShortLineSeconds = 0.02;
constexpr double kLongLineSeconds = 4.5;
constexpr double kCaptureSeconds = 2.75;
constexpr int kPitchRingFrames = 8192;
constexpr int kShimmerLineFrames = 1024;
constexpr int64_t kPitchWindowMargin = 1024;

void zero(std::vector<float>& v) { std::fill(v.begin(), v.end(), 0.0f); }

}  // namespace

void EffectSlot::init(double rate, uint32_t seed) {
    // A rate that is zero, negative or not finite becomes 48000, and the rest is held to
    // 8000..768000, which bounds the line sizes and keeps the divisions by the rate valid.
    sampleRate = (rate > 0.0 && std::isfinite(rate)) ? std::clamp(rate, 8000.0, 768000.0) : 48000.0;
    // An xorshift generator started at zero would return zero forever.
    noiseSeed = seed == 0 ? 1u : seed;

    djFilter.prepare(sampleRate);
    reverb.prepare(sampleRate);

    // Line lengths are powers of two so that readers can wrap with a mask instead of a division:
    // at 48 kHz, 0.02 s is 960 frames and becomes 1024, with mask 1023. The long line goes from
    // 216000 to 262144 in the same way.
    int64_t shortLength = nextPowerOfTwo(std::max<int64_t>(1, static_cast<int64_t>(kShortLineSeconds * sampleRate)));
    for (auto& line : shortLine) line.assign(static_cast<size_t>(shortLength), 0.0f);
    shortMask = shortLength - 1;
    shortRate = sampleRate;
    lfoRate = sampleRate;

    int64_t longLength = nextPowerOfTwo(std::max<int64_t>(1, static_cast<int64_t>(kLongLineSeconds * sampleRate)));
    for (auto& line : longLine) line.assign(static_cast<size_t>(longLength), 0.0f);
    longMask = longLength - 1;

    // Not rounded to a power of two, so an index into the capture lines cannot be wrapped with a
    // mask. At 48 kHz this is 132008 frames.
    captureSize = static_cast<int32_t>(kCaptureSeconds * sampleRate) + 8;
    for (auto& line : capture) line.assign(static_cast<size_t>(captureSize), 0.0f);

    ring.allocate(kPitchRingFrames);
    for (auto& line : shimmerLine) line.assign(kShimmerLineFrames, 0.0f);

    type = 0;
    onLevel = 0.0f;
    reset();
}

// Runs on the audio thread whenever a type is replaced, a silent slot is switched on, a tail ends
// or an output is not finite. New effect state must be cleared here, or it would leak into the
// next type or the next switch-on.
void EffectSlot::reset() {
    djFilter.clear();
    djFilter.position = 0.0f;
    reverb.clear();

    // Lines are cleared only when something was written since the last clear: switching
    // between silent types stays cheap on the audio thread. Every writer advances its index.
    if (shortWrite != 0)
        for (auto& line : shortLine) zero(line);
    shortWrite = 0;
    shortPhase = 0.0;

    lfoPhase = 0.0;
    gateGain = 1.0f;
    std::memset(allPass, 0, sizeof allPass);

    if (longWrite != 0)
        for (auto& line : longLine) zero(line);
    longWrite = 0;
    // Zero marks the delay as not set yet, so a delay left by the previous type is not carried
    // over.
    longDelay = 0.0;

    std::memset(echoColour, 0, sizeof echoColour);
    std::memset(delayHighPass, 0, sizeof delayHighPass);
    std::memset(distortionLowPass, 0, sizeof distortionLowPass);
    std::memset(longReverbHighPass, 0, sizeof longReverbHighPass);
    oscAngle[0] = oscAngle[1] = 0.0;
    crushHold[0] = crushHold[1] = 0.0f;
    crushCounter = 0.0f;

    repeating = false;
    repeatStart = repeatLength = repeatPosition = 0;
    repeatCount = 0;

    for (SvfState& s : svf) s = SvfState{};
    if (ring.writeIndex != 0) ring.clear();
    ring.phase = 0.0;
    if (shimmerCounter != 0)
        for (auto& line : shimmerLine) zero(line);
    shimmerCounter = 0;
    riserProgress = 0.0;
    sharedGain = 1.0f;
    pan = 0.0f;
    chorusAngle = 0.0;
    crackleEnvelope = crackleAmplitude = 0.0f;
    levelIn = levelOut = 0.0f;

    // The capture lines keep their contents: nothing reads them before the next capture.
    recordedFrames = 0;
    captured = false;
    capturedLength = 0;
    smoothedLength = 0.0;
    readPhase = 0.0;
    phaseOffset = 0.0;

    // With both counters at zero, sounding() depends on the on level alone until trackTail fills
    // the tail again.
    tailRemaining = 0;
    silentFrames = 0;
    // The noise restarts from the seed, so each clean start draws the same sequence.
    noiseState = noiseSeed;
}

// Writes the two gains of each frame into onLevels and typeLevels, and returns true when the old
// type has faded to zero within this block. At 48 kHz a type fade lasts about 480 frames, so with
// blocks of 256 it ends in the second one. If the old type is requested again before that, its
// level simply climbs back.
bool EffectSlot::updateLevels(int frames, int requestedType, bool on) {
    const bool same = type == requestedType;
    // While another type is waiting the on level falls too, whatever the switch says.
    const float onTarget = (same && on) ? 1.0f : 0.0f;
    const float typeStep = static_cast<float>(1.0 / (kTypeFadeSeconds * sampleRate));
    const float onStep = static_cast<float>(1.0 / (kOnFadeSeconds * sampleRate));
    bool switched = false;
    for (int i = 0; i < frames; ++i) {
        if (!switched) {
            if (same) {
                typeLevel = std::min(1.0f, typeLevel + typeStep);
            } else {
                typeLevel -= typeStep;
                if (typeLevel <= 0.0f) {
                    typeLevel = 0.0f;
                    onLevel = 0.0f;
                    switched = true;
                }
            }
        }
        // The rest of the block stays silent: the new type takes over only in finish, after the
        // old one has been rendered.
        if (switched) {
            onLevels[i] = 0.0f;
            typeLevels[i] = 0.0f;
            continue;
        }
        // min and max stop the ramp exactly on its target, so the on level reaches a true 0, which
        // trackTail tests for.
        if (onLevel < onTarget) onLevel = std::min(onTarget, onLevel + onStep);
        else if (onLevel > onTarget) onLevel = std::max(onTarget, onLevel - onStep);
        onLevels[i] = onLevel;
        typeLevels[i] = typeLevel;
    }
    return switched;
}

// Prepares one chunk. When run comes back false the callers return without touching the audio;
// that covers an empty block, type 0, and a silent slot that is off and has nothing to record.
EffectSlot::BlockSetup EffectSlot::begin(int frames, int requestedType, bool on, float amountArg, float mixArg,
                                         float beats, double bpm, double beatStartPos, double beatEndPos) {
    BlockSetup st;
    st.frames = std::clamp(frames, 0, kEffectBlock);
    st.requested = std::clamp(requestedType, 0, kFxTypeCount - 1);
    // Leaves before the divisions by the frame count, here and in the callers.
    if (st.frames == 0) return st;

    const int requested = st.requested;
    if (requested != type) {
        // A sounding type fades out first (type level below); a silent one is replaced at once.
        if (!(type != 0 && sounding())) {
            type = requested;
            reset();
            onLevel = 0.0f;
            // A replacement made in silence needs no type fade, so the on level alone brings the
            // new type in. After a faded change the type level starts from 0 instead, and both
            // rise together.
            typeLevel = 1.0f;
        }
    }
    if (type == 0) return st;

    const bool listens = fxListensWhileOff(type);
    if (on) {
        // Every switch-on of a silent slot starts clean, except for the types that keep recording.
        if (!sounding() && type == requested && !listens) reset();
        st.run = true;
    } else {
        // A switched-off slot keeps running while it fades or rings. Types that listen while off
        // also run in silence, to keep their recording current.
        st.run = sounding() || (type == requested && listens);
    }
    if (!st.run) return st;

    // Values from files, MIDI and scripts can reach here: refuse what is not finite.
    if (std::isfinite(amountArg)) amountArg = std::clamp(amountArg, 0.0f, 1.0f);
    else amountArg = amount;
    if (std::isfinite(mixArg)) mixArg = std::clamp(mixArg, 0.0f, 1.0f);
    else mixArg = mix;
    if (!std::isfinite(beats)) beats = 1.0f;
    beats = std::clamp(beats, 0.0f, 64.0f);
    if (!std::isfinite(bpm)) bpm = 0.0;
    bpm = std::clamp(bpm, -10000.0, 10000.0);
    // One bad end discards both, since a span with a single valid end would sweep the beat
    // position wildly.
    if (!std::isfinite(beatStartPos) || !std::isfinite(beatEndPos)) beatStartPos = beatEndPos = 0.0;
    beatStart = beatStartPos;
    beatEnd = beatEndPos;

    st.switchPending = updateLevels(st.frames, requested, on);

    // One smoothing step per block, with its size taken from the block length so the speed does
    // not depend on how the audio is cut. For 256 frames at 48 kHz, k is about 0.163, so an amount
    // of 0.5 heading for 1 reaches about 0.581. The effects and the mix ramp between the old and
    // new values within the block.
    const float k = static_cast<float>(1.0 - std::exp(-st.frames / (kSmoothingSeconds * sampleRate)));
    const float amountStart = amount;
    const float mixStart = mix;
    amount += (amountArg - amount) * k;
    mix += (mixArg - mix) * k;

    st.mixStart = mixStart;
    st.mixEnd = mix;
    st.fx.frames = st.frames;
    st.fx.amountStart = amountStart;
    st.fx.amountEnd = amount;
    st.fx.beats = beats;
    st.fx.bpm = bpm;
    st.fx.beatStart = beatStartPos;
    st.fx.beatEnd = beatEndPos;
    // A tempo of 1 or less counts as unknown and gives half a second per beat, as at 120 BPM.
    st.fx.secondsPerBeat = bpm > 1.0 ? 60.0 / bpm : 0.5;
    return st;
}

void EffectSlot::render(const BlockSetup& st) {
    process(st.fx);
    // An effect that produced a non-finite value is muted for the block and starts again clean,
    // so one bad sample can never stick in a filter or a feedback line.
    float probe = 0.0f;
    // Zero times a finite sample is zero, while infinity or NaN gives NaN, which then stays in the
    // sum. One comparison therefore checks the whole block. This relies on strict IEEE arithmetic;
    // compiler options that assume finite maths could remove the test.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < st.frames; ++i) probe += wet[c][i] * 0.0f;
    if (!(probe == 0.0f)) {
        for (int c = 0; c < 2; ++c) std::fill(wet[c], wet[c] + st.frames, 0.0f);
        reset();
        ++faultCount;
    }
}

// Called for tail types after each chunk. While the on level is above zero the full allowance is
// renewed; after that the slot resets itself when the output has been quiet long enough or the
// allowance runs out, which makes sounding() false.
void EffectSlot::trackTail(int frames) {
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(wet[c][i]));
    if (onLevel > 0.0f) {
        tailRemaining = static_cast<int32_t>(kTailSeconds * sampleRate);
        silentFrames = 0;
        return;
    }
    if (peak < kTailSilence) silentFrames += frames;
    else silentFrames = 0;
    // A silent output does not mean an empty echo: a repeat may still be travelling through the
    // delay line. The echo types therefore wait one delay time (and the shifter's window) longer.
    int64_t silenceLimit = static_cast<int64_t>(kTailSilenceSeconds * sampleRate);
    // At 48 kHz the basic wait is 14400 frames. An echo with a delay of 24000 frames waits 14400 +
    // 24000 + 1024 = 39424, so the gap between two repeats is not taken for the end.
    if (type == 2 || type == 3 || type == 10 || type == 15)
        silenceLimit += static_cast<int64_t>(std::max(0.0, longDelay)) + kPitchWindowMargin;
    if (silentFrames > silenceLimit) {
        reset();  // the tail has died away
        return;
    }
    tailRemaining -= frames;
    if (tailRemaining <= 0) reset();  // a feedback that never dies still stops here
}

// Has to be the last step of a chunk: the mix and the tail check still depend on the old type. The
// type level stays at 0, so the new type fades in from the next chunk on.
void EffectSlot::finish(const BlockSetup& st) {
    if (!st.switchPending) return;
    // The old type has faded out completely within this block: the new one starts clean.
    type = st.requested;
    reset();
    onLevel = 0.0f;
}

void EffectSlot::processInsert(float* left, float* right, int frames, int requestedType, bool on, float amountArg,
                               float mixArg, float beats, double bpm, double beatStartPos, double beatEndPos) {
    // Engine blocks never exceed kEffectBlock; a longer block is still processed whole, in parts.
    for (int done = 0; done < frames; done += kEffectBlock) {
        const int n = std::min(kEffectBlock, frames - done);
        // Each part gets its share of the beat span: 512 frames from beat 4.0 to 4.5 become 4.0 to
        // 4.25 and 4.25 to 4.5. The loop does not run for zero frames, so the division is valid.
        const double b0 = beatStartPos + (beatEndPos - beatStartPos) * done / frames;
        const double b1 = beatStartPos + (beatEndPos - beatStartPos) * (done + n) / frames;
        insertChunk(left + done, right + done, n, requestedType, on, amountArg, mixArg, beats, bpm, b0, b1);
    }
}

void EffectSlot::insertChunk(float* left, float* right, int frames, int requestedType, bool on, float amountArg,
                             float mixArg, float beats, double bpm, double beatStartPos, double beatEndPos) {
    BlockSetup st = begin(frames, requestedType, on, amountArg, mixArg, beats, bpm, beatStartPos, beatEndPos);
    if (!st.run) return;
    const int n = st.frames;
    float* io[2] = {left, right};
    const float mixStep = (st.mixEnd - st.mixStart) / static_cast<float>(n);

    if (fxHasTail(type)) {
        // The on level scales the input, not the output: switching off stops feeding the effect
        // while what is already inside rings on.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) wetIn[c][i] = io[c][i] * onLevels[i];
        render(st);
        for (int i = 0; i < n; ++i) {
            // Counting from i + 1 makes the last frame land on mixEnd, where the next chunk
            // begins, so the mix has no step between chunks.
            const float m = st.mixStart + mixStep * static_cast<float>(i + 1);
            const float tl = typeLevels[i];
            // Up to the middle of the mix the dry signal stays full and the wet rises; beyond it
            // the wet stays full and the dry falls. At 0.25 the gains are dry 1 and wet 0.5, at
            // 0.75 they are dry 0.5 and wet 1. As the slot switches off, the dry gain returns to
            // 1.
            const float dryGain = 1.0f - (1.0f - std::min(2.0f * (1.0f - m), 1.0f)) * tl * onLevels[i];
            const float wetGain = std::min(2.0f * m, 1.0f) * tl;
            for (int c = 0; c < 2; ++c) io[c][i] = io[c][i] * dryGain + wet[c][i] * wetGain;
        }
        trackTail(n);
    } else {
        // The input goes in at full level even while the slot is off, so listening types record
        // the real signal; the gain below is then 0 and the audio passes unchanged.
        for (int c = 0; c < 2; ++c) std::memcpy(wetIn[c], io[c], sizeof(float) * static_cast<size_t>(n));
        render(st);
        for (int i = 0; i < n; ++i) {
            const float m = st.mixStart + mixStep * static_cast<float>(i + 1);
            const float g = m * onLevels[i] * typeLevels[i];
            for (int c = 0; c < 2; ++c) io[c][i] += (wet[c][i] - io[c][i]) * g;
        }
        // These types have no tail of their own, so the slot counts as silent once its on level
        // has fallen.
        tailRemaining = 0;
    }
    finish(st);
}

void EffectSlot::processSend(float* sendLeft, float* sendRight, float* returnLeft, float* returnRight, int frames,
                             int requestedType, bool on, float amountArg, float mixArg, float beats, double bpm,
                             double beatStartPos, double beatEndPos) {
    for (int done = 0; done < frames; done += kEffectBlock) {
        const int n = std::min(kEffectBlock, frames - done);
        const double b0 = beatStartPos + (beatEndPos - beatStartPos) * done / frames;
        const double b1 = beatStartPos + (beatEndPos - beatStartPos) * (done + n) / frames;
        sendChunk(sendLeft + done, sendRight + done, returnLeft + done, returnRight + done, n, requestedType, on,
                  amountArg, mixArg, beats, bpm, b0, b1);
    }
}

void EffectSlot::sendChunk(float* sendLeft, float* sendRight, float* returnLeft, float* returnRight, int frames,
                           int requestedType, bool on, float amountArg, float mixArg, float beats, double bpm,
                           double beatStartPos, double beatEndPos) {
    BlockSetup st = begin(frames, requestedType, on, amountArg, mixArg, beats, bpm, beatStartPos, beatEndPos);
    if (!st.run) return;
    const int n = st.frames;
    const float mixStep = (st.mixEnd - st.mixStart) / static_cast<float>(n);

    if (fxHasTail(type)) {
        float* send[2] = {sendLeft, sendRight};
        float* ret[2] = {returnLeft, returnRight};
        // What is already in the return is processed too, so slots run one after another can
        // chain: an echo added by one slot also feeds the reverb of the next. The return buffers
        // must hold valid samples on entry.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) wetIn[c][i] = send[c][i] * onLevels[i] + ret[c][i];
        render(st);
        for (int i = 0; i < n; ++i) {
            const float m = st.mixStart + mixStep * static_cast<float>(i + 1);
            // The mix acts here as a plain return level, without the doubled law of insert mode:
            // 0.5 adds half the wet signal. The send itself is left unchanged for the following
            // slots.
            const float g = m * typeLevels[i];
            for (int c = 0; c < 2; ++c) ret[c][i] += wet[c][i] * g;
        }
        trackTail(n);
    } else {
        // Types without a tail change the send in place and leave the return alone, so in a chain
        // they shape what later slots receive.
        float* io[2] = {sendLeft, sendRight};
        for (int c = 0; c < 2; ++c) std::memcpy(wetIn[c], io[c], sizeof(float) * static_cast<size_t>(n));
        render(st);
        for (int i = 0; i < n; ++i) {
            const float m = st.mixStart + mixStep * static_cast<float>(i + 1);
            const float g = m * onLevels[i] * typeLevels[i];
            for (int c = 0; c < 2; ++c) io[c][i] += (wet[c][i] - io[c][i]) * g;
        }
        tailRemaining = 0;
    }
    finish(st);
}

// Each effect has to fill both wet channels for all frames of the block, because render checks
// them and the mix reads them.
void EffectSlot::process(const FxBlock& b) {
    switch (type) {
    case FxFilter: fxFilter(*this, b); break;
    case FxEcho: fxEcho(*this, b); break;
    case FxDelay: fxDelay(*this, b); break;
    case FxReverb: fxReverb(*this, b); break;
    case FxFlanger: fxFlanger(*this, b); break;
    case FxPhaser: fxPhaser(*this, b); break;
    case FxGate: fxGate(*this, b); break;
    case FxSaturation: fxSaturation(*this, b); break;
    case FxDistortion: fxDistortion(*this, b); break;
    case FxTapeEcho: fxTapeEcho(*this, b); break;
    case FxLongReverb: fxLongReverb(*this, b); break;
    case FxBitcrusher: fxBitcrusher(*this, b); break;
    case FxRepeater: fxRepeater(*this, b); break;
    case FxRiser: fxRiser(*this, b); break;
    case FxSpiral: fxSpiral(*this, b); break;
    case FxSidechain: fxSidechain(*this, b); break;
    case FxShimmer: fxShimmer(*this, b); break;
    case FxVinyl: fxVinyl(*this, b); break;
    case FxTelephone: fxTelephone(*this, b); break;
    case FxChorus: fxChorus(*this, b); break;
    case FxTremolo: fxTremolo(*this, b); break;
    case FxAutoPan: fxAutoPan(*this, b); break;
    case FxFreeze: fxFreeze(*this, b); break;
    case FxSlicer: fxSlicer(*this, b); break;
    case FxNone:
    // Copying the input makes wet equal to dry, so the crossfade of the types without a tail
    // changes nothing.
    default:
        for (int c = 0; c < 2; ++c) std::memcpy(wet[c], wetIn[c], sizeof(float) * static_cast<size_t>(b.frames));
        break;
    }
}

}  // namespace zol
