/*
 * Records the input into the slot's long lines and plays pieces of that past back: a segment
 * repeated at falling level, a frozen grain, or a bar cut into eight reordered slices. The
 * repeater plays straight from the long lines and so stops recording while it repeats. Freeze and
 * slicer go on recording and play from a linear copy in the capture lines, taken once per
 * switch-on. Until a piece is taken, and once the level is back at zero, the input passes through;
 * the next switch-on takes a new piece.
 */
#include "audio/fx/fx_repeater.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/fx/fx_catalogue.h"

namespace zol {

// A row is one pattern, a column the eighth of the bar now due, and the value the eighth of the
// recorded bar heard there. The second row thus plays the first half twice. Values must stay
// within 0 to 7, since fxSlicer turns them into read positions.
const int kSlicerPatterns[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 1, 2, 3, 0, 1, 2, 3},
    {0, 0, 2, 2, 4, 4, 6, 6},
    {0, 1, 0, 1, 4, 5, 6, 7},
    {6, 7, 4, 5, 2, 3, 0, 1},
    {0, 3, 6, 1, 4, 7, 2, 5},
    {7, 6, 5, 4, 3, 2, 1, 0},
    {0, 0, 0, 0, 0, 0, 6, 7},
};

namespace {

double frac(double x) {
    double f = x - std::floor(x);
    return (f >= 0.0 && f < 1.0) ? f : 0.0;
}

int64_t lineLength(const EffectSlot& s) { return s.longMask + 1; }

// Freeze and slicer record everything they hear, before anything else happens in the frame.
void record(EffectSlot& s, int i) {
    const int64_t w = s.longWrite & s.longMask;
    s.longLine[0][static_cast<size_t>(w)] = s.wetIn[0][i];
    s.longLine[1][static_cast<size_t>(w)] = s.wetIn[1][i];
    ++s.longWrite;
    // Counts the usable history and stops 16 frames short of the line's length, so a copy sized by
    // it stays clear of overwritten frames.
    s.recordedFrames = std::min(s.recordedFrames + 1, lineLength(s) - 16);
}

// Copies the `count` recorded frames that end just before `end` into the capture lines.
void copyToCapture(EffectSlot& s, int64_t end, int32_t count) {
    const float* l = s.longLine[0].data();
    const float* r = s.longLine[1].data();
    float* cl = s.capture[0].data();
    float* cr = s.capture[1].data();
    // end is exclusive. Masking frame by frame unrolls the circular line into a straight run; the
    // caller must make sure that count fits both the capture lines and the history.
    const int64_t first = end - count;
    for (int32_t j = 0; j < count; ++j) {
        const int64_t k = (first + j) & s.longMask;
        cl[j] = l[k];
        cr[j] = r[k];
    }
}

// Interpolates linearly, with position counted from base. Both neighbours are clamped to
// lastIndex, so the last frame is held instead of reading past the section. Position 2.25 gives
// frame 2 plus a quarter of the step to frame 3.
float captureAt(const float* line, double position, int32_t lastIndex, int32_t base) {
    int32_t index = static_cast<int32_t>(position);
    index = std::clamp(index, 0, lastIndex);
    int32_t next = std::min(index + 1, lastIndex);
    const float f = static_cast<float>(position - std::floor(position));
    const float a = line[base + index];
    return a + (line[base + next] - a) * f;
}

void passThrough(EffectSlot& s, int i) {
    s.wet[0][i] = s.wetIn[0][i];
    s.wet[1][i] = s.wetIn[1][i];
}

}  // namespace

int64_t fxRepeatLength(float beats, double secondsPerBeat, double rate, int64_t length) {
    double r = beats * secondsPerBeat * rate;
    if (!std::isfinite(r)) r = 64.0;
    // A quarter beat at 0.5 s per beat and 48000 Hz is 6000 frames and passes unchanged. The lower
    // limit of 64 also keeps the fade length in fxRepeater above zero.
    r = std::clamp(r, 64.0, std::max(64.0, static_cast<double>(length - 64)));
    return static_cast<int64_t>(r);
}

void fxRepeater(EffectSlot& s, const FxBlock& b) {
    // Worked out per block but used just when a repeat starts; a running repeat keeps its stored
    // length.
    const int64_t repeatFrames = fxRepeatLength(b.beats, b.secondsPerBeat, s.sampleRate, lineLength(s));
    const float decay = 1.0f - 0.6f * b.amountEnd;
    const bool engaged = s.onLevel > 0.0f;  // the level at the end of this block's ramp
    float* lines[2] = {s.longLine[0].data(), s.longLine[1].data()};
    for (int i = 0; i < b.frames; ++i) {
        if (s.repeating && !engaged) {
            s.repeating = false;  // recording resumes with the next frame
            passThrough(s, i);
            continue;
        }
        if (!s.repeating) {
            const int64_t w = s.longWrite & s.longMask;
            lines[0][w] = s.wetIn[0][i];
            lines[1][w] = s.wetIn[1][i];
            ++s.longWrite;
            passThrough(s, i);
            // Waits until more than one segment is recorded, then marks the newest repeatFrames.
            // longWrite stands still while repeating, so the segment is not overwritten.
            if (engaged && s.longWrite > repeatFrames) {
                s.repeating = true;
                s.repeatStart = s.longWrite - repeatFrames;
                s.repeatLength = repeatFrames;
                s.repeatPosition = 0;
                s.repeatCount = 0;
            }
            continue;
        }
        // The first pass plays at full level. At full amount decay is 0.4, so the next two play at
        // 0.4 and 0.16.
        const float gain = std::pow(decay, static_cast<float>(s.repeatCount));
        const int64_t length = s.repeatLength;
        // Fades at both ends hide the jump at the loop point. Segments under 384 frames use a
        // quarter of their length, which is 16 at the minimum of 64.
        const int64_t edge = length > 383 ? 96 : length / 4;
        float envelope = 1.0f;
        if (s.repeatPosition < edge) envelope = static_cast<float>(s.repeatPosition) / static_cast<float>(edge);
        else if (s.repeatPosition > length - edge)
            envelope = static_cast<float>(length - s.repeatPosition) / static_cast<float>(edge);
        const int64_t k = (s.repeatStart + s.repeatPosition) & s.longMask;
        s.wet[0][i] = lines[0][k] * gain * envelope;
        s.wet[1][i] = lines[1][k] * gain * envelope;
        if (++s.repeatPosition >= length) {
            s.repeatPosition = 0;
            if (s.repeatCount < 1000000) ++s.repeatCount;
        }
    }
}

void fxFreeze(EffectSlot& s, const FxBlock& b) {
    const double rate = s.sampleRate;
    // Runs from 30 ms at amount 0 to 500 ms at 1, with about 122 ms halfway.
    const double grain = std::max(0.02 * rate, 0.03 * rate * std::pow(16.666666666666668, b.amountEnd));
    const int64_t needed = static_cast<int64_t>(0.02 * rate) + 7;
    const float* cl = s.capture[0].data();
    const float* cr = s.capture[1].data();
    for (int i = 0; i < b.frames; ++i) {
        record(s, i);
        if (!s.captured) {
            passThrough(s, i);
            if (s.onLevels[i] > 0.0f && needed < s.recordedFrames) {
                // Takes the smallest of the buffer size, half a second plus 64 frames, and the
                // history so far, so an early switch-on freezes a shorter piece.
                const int64_t k = std::min<int64_t>({s.captureSize, static_cast<int64_t>(0.5 * rate) + 64,
                                                     s.recordedFrames - 4});
                s.capturedLength = static_cast<int32_t>(k);
                copyToCapture(s, s.longWrite, s.capturedLength);
                s.captured = true;
                s.readPhase = 0.0;
                // Starts at its target, so a new freeze does not glide in from an old length. The
                // limit of k - 2 keeps base at 1 or above.
                s.smoothedLength = std::min(static_cast<double>(k - 2), grain);
            }
            continue;
        }
        if (s.onLevels[i] <= 0.0f) {
            s.captured = false;
            passThrough(s, i);
            continue;
        }
        const int32_t k = s.capturedLength;
        s.smoothedLength += (std::min(static_cast<double>(k - 2), grain) - s.smoothedLength) * 0.0005;
        const double h = std::max(1.0, s.smoothedLength);
        // The grain is the last h frames of the capture, its newest sound.
        const double base = k - 1 - h;
        float outL = 0.0f, outR = 0.0f;
        double q = s.readPhase;
        // Two heads run half a grain apart. Their squared-sine weights add up to 1, and a head is
        // silent at the moment it jumps from the grain's end to its start.
        for (int head = 0; head < 2; ++head) {
            const double position = std::max(0.0, h * q + base);
            const double sn = std::sin(std::numbers::pi * q);
            const float weight = static_cast<float>(sn * sn);
            outL += captureAt(cl, position, k - 2, 0) * weight;
            outR += captureAt(cr, position, k - 2, 0) * weight;
            q += 0.5;
            if (q >= 1.0) q -= 1.0;
        }
        s.wet[0][i] = outL;
        s.wet[1][i] = outR;
        // A step of 1 / h moves the heads one frame per frame, so the pitch stays as recorded.
        s.readPhase = frac(s.readPhase + 1.0 / h);
    }
}

double fxSlicerBarBeats(float beats, double secondsPerBeat, double rate, int32_t captureSize, int32_t preRoll) {
    // Written as a negation so that NaN is caught here too.
    if (!(beats > 0.25f)) return 0.25;
    // Halving keeps the bar on the beat grid. Four beats at 0.5 s and 48000 Hz are 96000 frames;
    // with room for 60000 the result is two beats.
    double bar = beats;
    while (bar * secondsPerBeat * rate > captureSize - preRoll - 8 && bar > 0.25) bar *= 0.5;
    return bar;
}

void fxSlicer(EffectSlot& s, const FxBlock& b) {
    const double rate = s.sampleRate;
    // Extra frames from before the bar, captured for the crossfade at its end: 96 at 48000 Hz.
    const int32_t preRoll = std::max(static_cast<int32_t>(0.002 * rate), 16);
    const double barBeats = fxSlicerBarBeats(b.beats, b.secondsPerBeat, rate, s.captureSize, preRoll);
    const double barFrames = barBeats * b.secondsPerBeat * rate;
    const int* row = kSlicerPatterns[fxSlicerPattern(b.amountEnd)];
    const float* cl = s.capture[0].data();
    const float* cr = s.capture[1].data();

    for (int i = 0; i < b.frames; ++i) {
        record(s, i);
        if (!s.captured) {
            passThrough(s, i);
            if (s.onLevels[i] > 0.0f && static_cast<int64_t>(barFrames) + preRoll + 7 < s.recordedFrames) {
                const int64_t k = std::llround(barFrames);
                // At absurd tempos a bar (even a quarter beat) cannot fit the capture lines, or
                // is too short to slice: then nothing is captured and the sound passes.
                if (k + preRoll > s.captureSize || k <= 2 * preRoll) continue;
                const double o = frac(b.beatAt(i + 1) / barBeats);
                const double sinceBar = std::round(o * barFrames);
                int64_t end;
                // Ending at the last bar line needs sinceBar more frames of history. A quarter
                // into a 96000-frame bar that is 24000 + 96000 plus the pre-roll.
                if (sinceBar + barFrames + preRoll > static_cast<double>(s.recordedFrames - 4)) {
                    end = s.longWrite;  // not enough history for the whole previous bar
                    // The capture now begins at phase o of the bar, and the offset maps slices
                    // back to their place: with o = 0.25, slice 0 starts at frac(-0.25), or 0.75
                    // of the capture.
                    s.phaseOffset = o;
                } else {
                    end = s.longWrite - static_cast<int64_t>(sinceBar);  // the last bar line
                    s.phaseOffset = 0.0;
                }
                s.capturedLength = static_cast<int32_t>(k);
                copyToCapture(s, end, static_cast<int32_t>(k) + preRoll);
                s.captured = true;
                // The pattern joins in at the current place in the bar; from here the phase runs
                // by itself, without looking at the beat again.
                s.readPhase = o;
            }
            continue;
        }
        if (s.onLevels[i] <= 0.0f) {
            s.captured = false;
            passThrough(s, i);
            continue;
        }
        const int32_t k = s.capturedLength;
        const double h = k;
        const double phase8 = 8.0 * s.readPhase;
        // Guards the row lookup in case the product rounds up to 8.
        const int j = std::min(static_cast<int>(phase8), 7);
        const int t = row[j];
        const double slice = h / 8.0;
        const double x = (phase8 - j) * slice;
        const double r = frac((t + x / slice) / 8.0 - s.phaseOffset) * h;

        const double fadeLength = std::min(0.25 * slice, 0.002 * rate);
        double gain = 1.0;
        // Fades in just where the previous slice in the pattern is not the natural neighbour, so
        // consecutive slices join without a dip. The first row has no fades at all, since (7 + 1)
        // % 8 is 0.
        if ((row[(j + 7) % 8] + 1) % 8 != t && x < fadeLength) gain = x / fadeLength;
        if ((t + 1) % 8 != row[(j + 1) % 8] && slice - x < fadeLength) gain = std::min(gain, (slice - x) / fadeLength);

        float values[2];
        const float* lines[2] = {cl, cr};
        const double tailStart = static_cast<double>(k - preRoll);
        for (int c = 0; c < 2; ++c) {
            float v = captureAt(lines[c], r, k - 1, preRoll);
            // The pre-roll's weight nears 1 as r nears k, where it has reached the frame just
            // before the bar's start, so the wrap to position 0 continues smoothly.
            if (r > tailStart) {
                // The end of the bar runs into the frames just before its start.
                const double into = r - tailStart;
                const float head = captureAt(lines[c], into, preRoll - 1, 0);
                v += (head - v) * static_cast<float>(into / preRoll);
            }
            values[c] = v;
        }
        s.wet[0][i] = values[0] * static_cast<float>(gain);
        s.wet[1][i] = values[1] * static_cast<float>(gain);
        s.readPhase += 1.0 / h;
        if (s.readPhase >= 1.0) s.readPhase -= 1.0;
    }
}

}  // namespace zol
