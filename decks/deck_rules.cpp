/*
 * Pure arithmetic on tempo, pitch, key and time values: nothing is kept between calls, and only
 * pitchRangeOf hands back a reference, into the caller's Settings. Tempo matching takes two
 * stages: tempoRatioFor scores three candidate ratios with pitchError and lets pickTempoRatio
 * choose, then matchingPitch turns a ratio into a pitch. keyShiftToFit and effectiveKey both move
 * keys through keyMovedInMode. Unusable tempos and keys end in neutral results such as ratio 1,
 * pitch 0 or key -1.
 */
#include "decks/deck_rules.h"

#include "analysis/key_notation.h"
#include "app/settings.h"

#include <algorithm>
#include <cmath>

namespace zol {

namespace {

constexpr double kRatioMargin = 0.02;
constexpr double kDefaultBarBpm = 126.0;     // bar length used for a track without a usable tempo
constexpr double kLowestBarBpm = 30.0;
constexpr double kMixInShare = 0.25;         // mix-in hot cues lie in the first quarter ...
constexpr double kMixInLatest = 45.0;        // ... and no later than 45 s
constexpr double kMixOutShare = 0.55;        // mix-out hot cues lie after 55 % of the track ...
constexpr double kMixOutTail = 4.0;          // ... and at least 4 s before its end
constexpr double kMixOutBars = 16.0;
constexpr float kPitchRuleThreshold = 0.001f;
constexpr size_t kTapsNeeded = 4;
constexpr double kSlowestTempoFactor = 0.25; // 1 + pitch below this counts as this (key shift)

// Gap between the pitch needed to reach `target` at this ratio and the present pitch: target 128
// over 125 BPM at pitch 0 gives 0.024.
double pitchError(double target, double ratio, double bpm, double pitch) {
    return std::fabs(target / (ratio * bpm) - 1.0 - pitch);
}

} // namespace

float& pitchRangeOf(Settings& s, int deck) { return deck == 0 ? s.pitchRangeA : s.pitchRangeB; }
float pitchRangeOf(const Settings& s, int deck) { return deck == 0 ? s.pitchRangeA : s.pitchRangeB; }

double pickTempoRatio(double error1, double error2, double errorHalf) {
    double best = error1 > error2 + kRatioMargin ? 2.0 : 1.0;
    const double bestError = best == 2.0 ? error2 : error1;
    // Half is tested against the winner of the first comparison. For 174 BPM against 87 the errors
    // are 0.5, 0.75 and 0, so 1 beats 2 and then 0.5 wins.
    if (errorHalf + kRatioMargin < bestError) best = 0.5;
    return best;
}

double tempoRatioFor(double bpmA, double pitchA, double bpmB, double pitchB) {
    // The negated comparisons also turn away NaN, which a plain `<= 0` would let through.
    if (!(bpmA > 0.0) || !(bpmB > 0.0) || !std::isfinite(bpmA) || !std::isfinite(bpmB)) return 1.0;
    const double target = (1.0 + pitchB) * bpmB;
    const double e1 = pitchError(target, 1.0, bpmA, pitchA);
    const double e2 = pitchError(target, 2.0, bpmA, pitchA);
    const double eh = pitchError(target, 0.5, bpmA, pitchA);
    if (!std::isfinite(e1) || !std::isfinite(e2) || !std::isfinite(eh)) return 1.0;
    return pickTempoRatio(e1, e2, eh);
}

double matchingPitch(double bpm, double ratio, double otherBpm, double otherPitch) {
    if (!(bpm > 0.0) || !(ratio > 0.0)) return 0.0;
    const double x = (1.0 + otherPitch) * otherBpm / (bpm * ratio) - 1.0;
    return std::isfinite(x) ? x : 0.0;
}

float rangeStepFor(double pitch) {
    const double f = std::fabs(pitch);
    if (!std::isfinite(f)) return 0.0f;
    // The bound is inclusive: 0.08 still fits the 8 % step, 0.081 needs 16 %.
    for (float w : kPitchRangeSteps)
        if (f <= double(w) / 100.0) return w;
    return 0.0f;
}

PitchOnLoad pitchOnLoad(int32_t mode, float oldPitch, bool matchOk, double matchPitch, float rangePercent) {
    PitchOnLoad r;
    r.pitch = oldPitch;
    if (!(std::fabs(oldPitch) > kPitchRuleThreshold)) return r;
    r.changed = true;
    switch (mode) {
    case 2: // keep the previous pitch without asking
        r.pitch = oldPitch;
        break;
    case 1: // back to 0 %, and offer the previous pitch
        r.pitch = 0.0f;
        r.notice = true;
        break;
    default: // keep both decks matched, and say so
        // A match outside the fader's range becomes 0 rather than being clamped, since a clamped
        // pitch would not match either: with range 8, 0.06 is kept and 0.09 gives 0.
        if (matchOk)
            r.pitch = std::fabs(matchPitch) <= double(rangePercent) / 100.0 ? float(matchPitch) : 0.0f;
        else
            r.pitch = 0.0f;
        r.notice = true;
        break;
    }
    return r;
}

MixPoints mixPointsFor(double length, double bpm, double anchor, const std::array<double, 8>& hotCues) {
    MixPoints m;
    // Four beats of 60 / bpm seconds, so 2 s at 120 BPM.
    const double bar = 240.0 / (bpm > kLowestBarBpm && std::isfinite(bpm) ? bpm : kDefaultBarBpm);
    const double start = std::isfinite(anchor) ? std::max(anchor, 0.0) : 0.0;
    const double inLatest = std::min(kMixInShare * length, kMixInLatest);
    m.in = start;
    // Slot order decides, not time: the lowest slot inside the window wins. Unset cues (-1) fail
    // the first test.
    for (double h : hotCues) {
        if (h >= 0.0 && h <= inLatest) {
            m.in = h;
            break;
        }
    }
    // 300 s at 120 BPM gives 300 - 32 = 268 s; a track shorter than 16 bars falls back to the
    // start point.
    m.out = std::max(length - kMixOutBars * bar, start);
    // Walks the slots from last to first; testing before the decrement keeps the unsigned index
    // from wrapping below 0.
    for (size_t k = hotCues.size(); k-- > 0;) {
        const double h = hotCues[k];
        if (h >= kMixOutShare * length && h <= length - kMixOutTail) {
            m.out = h;
            break;
        }
    }
    return m;
}

double tapTempoBpm(const std::vector<double>& taps, double pitch) {
    if (taps.size() < kTapsNeeded) return 0.0;
    // n taps span n - 1 intervals, hence the mean depends only on the first and last tap.
    const double interval = (taps.back() - taps.front()) / double(taps.size() - 1);
    const double speed = 1.0 + pitch;
    // Taps that arrive together (a burst in one frame) give no interval; a deck slowed to a
    // standstill gives no speed: neither makes a tempo.
    if (!(interval > 0.0) || !(speed > 0.0)) return 0.0;
    // Dividing by the speed takes the deck's pitch out again: taps 0.5 s apart at pitch 0.2 are
    // heard as 120 BPM and give 100.
    const double bpm = std::round(60.0 / interval / speed * 100.0) / 100.0;
    if (!std::isfinite(bpm) || bpm < kTapMinBpm || bpm > kTapMaxBpm) return 0.0;
    return bpm;
}

int32_t keyMovedInMode(int32_t key, int32_t semitones) {
    if (!validKey(key)) return -1;
    const int32_t base = key < 12 ? 0 : 12;
    // The remainder of a negative number is negative in C++, so 12 is added and reduced again: key
    // 14 moved by -3 gives -1, then 11, and returns 23.
    const int32_t moved = ((key - base + semitones) % 12 + 12) % 12;
    return base + moved;
}

int32_t keyShiftToFit(int32_t key, int32_t otherKey) {
    if (!validKey(key) || !validKey(otherKey)) return 0;
    // Size 0 comes first, so a key that already fits stays put. Beyond 6 the shifts would only
    // repeat keys already tried.
    for (int32_t size = 0; size <= 6; ++size) {
        if (keysCompatible(keyMovedInMode(key, -size), otherKey)) return -size;
        if (keysCompatible(keyMovedInMode(key, size), otherKey)) return size;
    }
    return 0;
}

int32_t effectiveKey(int32_t key, double pitch, bool keyLock, double keyShift) {
    if (!validKey(key)) return -1;
    double shift = std::isfinite(keyShift) ? keyShift : 0.0;
    // The floor keeps log2 away from zero and negative arguments.
    if (!keyLock && std::isfinite(pitch)) shift += 12.0 * std::log2(std::max(1.0 + pitch, kSlowestTempoFactor));
    // Tempo and transposition are summed before the single rounding, so 0.4 + 0.4 moves one
    // semitone instead of none.
    return keyMovedInMode(key, int32_t(std::lround(std::clamp(shift, -48.0, 48.0))));
}

std::string unsupportedFormatText(const std::string& extensionUtf8) {
    return "Formato no compatible (" + (extensionUtf8.empty() ? std::string("sin extensión") : extensionUtf8) +
           "). Admitidos: MP3, WAV, FLAC y OGG.";
}

} // namespace zol
