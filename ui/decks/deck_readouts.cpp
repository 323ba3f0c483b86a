/*
 * Turns a deck's position, tempo, grid and state flags into the short texts, counts and tests of
 * its header. Callers pass plain values and get a result back; nothing is kept between calls. The
 * functions that divide by the tempo first ask usableTempo, then check the quotient's size before
 * narrowing or printing it, and give an empty string or an invalid counter when either test fails.
 * The beat counter and the drop countdown share one small rounding tolerance.
 */
#include "ui/decks/deck_readouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace zol::ui {

namespace {

// Absorbs rounding error at a beat or bar edge: 3.9999999 beats floors to 4, and 4.0000001 bars to
// a drop ceils to 4, not 5.
constexpr double kBeatEpsilon = 0.000001;
constexpr double kPi = std::numbers::pi;

// RGB values of the eight cues as 0xAABBGGRR.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (b << 16) | (g << 8) | r; }

bool usableTempo(double bpm) { return std::isfinite(bpm) && bpm > 0.0 && bpm < 1e6; }

}  // namespace

const std::array<uint32_t, 8> kHotCueColors{
    rgb(0x2B, 0xE3, 0xC0), rgb(0x46, 0x91, 0xFF), rgb(0x9B, 0x6E, 0xFF), rgb(0xFF, 0x5A, 0xAA),
    rgb(0xFF, 0x5C, 0x58), rgb(0xFF, 0xA6, 0x4D), rgb(0xFA, 0xD7, 0x50), rgb(0x6E, 0xDC, 0x6E),
};

BeatCounter beatCounter(double positionSec, double firstBeatSec, double bpm, const std::vector<int32_t>& drops) {
    BeatCounter c;
    if (!usableTempo(bpm)) return c;
    const double raw = std::floor((positionSec - firstBeatSec) / (60.0 / bpm) + kBeatEpsilon);
    // Must come before the cast, because converting a double outside the int64_t range is
    // undefined. The finite test also stops a NaN position or first beat.
    if (!std::isfinite(raw) || std::fabs(raw) > kMaxCountedBeats) return c;
    c.valid = true;
    c.beat = static_cast<int64_t>(raw);
    // Integer division truncates towards zero, so negative beats are rounded down by hand: beat -5
    // gives -((5 + 3) / 4) = -2, and beatInBar is then -5 + 8 = 3.
    c.bar = c.beat >= 0 ? c.beat / 4 : -((-c.beat + 3) / 4);
    c.beatInBar = static_cast<int32_t>(c.beat - 4 * c.bar);
    // Shifts the count so that the first drop's bar opens a phrase: with a drop at bar 10, bar 10
    // becomes 10 - 2 = 8, and 8 & 7 = 0. The mask also brings negative bars into 0..7.
    const int64_t phraseBar = drops.empty() ? c.bar : c.bar - (drops.front() & 7);
    c.phrasePos = static_cast<int32_t>(phraseBar & 7);
    char buf[48];
    if (c.beat < 0) std::snprintf(buf, sizeof buf, "0.%d", c.beatInBar + 1);
    else std::snprintf(buf, sizeof buf, "%lld.%d", static_cast<long long>(c.bar + 1), c.beatInBar + 1);
    c.text = buf;
    c.tooltipBar = c.beat < 0 ? 0 : c.bar + 1;
    return c;
}

std::string dropCountdownText(double positionSec, double firstBeatSec, double bpm, const std::vector<int32_t>& drops,
                              int32_t* barsLeft) {
    if (barsLeft) *barsLeft = 0;
    if (!usableTempo(bpm) || drops.empty()) return {};
    const double barLength = 240.0 / bpm;
    const double barsIn = (positionSec - firstBeatSec) / barLength;
    if (!std::isfinite(barsIn) || std::fabs(barsIn) > kMaxCountedBeats) return {};
    // Relies on drops being in ascending order, since the first one ahead decides the answer even
    // when it is more than 16 bars away.
    for (int32_t drop : drops) {
        const double a = double(drop) - barsIn;
        if (!(a > 0.0)) continue;
        if (a > 16.0) return {};
        const int32_t n = static_cast<int32_t>(std::ceil(a - kBeatEpsilon));
        if (barsLeft) *barsLeft = n;
        if (n <= 1) return "SUBIDÓN YA";
        char buf[32];
        std::snprintf(buf, sizeof buf, "SUBIDÓN EN %d", n);
        return buf;
    }
    return {};
}

std::string loopChipText(double loopStartFrames, double loopEndFrames, double sampleRate, double bpm) {
    if (!usableTempo(bpm) || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return {};
    // The divisor is frames per beat: at 44100 Hz and 120 BPM it is 22050, so a loop of 11025
    // frames reads "LOOP 0.5".
    const double beats = (loopEndFrames - loopStartFrames) / (sampleRate * 60.0 / bpm);
    if (!std::isfinite(beats) || beats <= 0.0 || beats > kMaxCountedBeats) return {};
    char buf[40];
    std::snprintf(buf, sizeof buf, "LOOP %.3g", beats);
    return buf;
}

std::string keyShiftChipText(float keyShift) {
    if (!std::isfinite(keyShift) || std::fabs(keyShift) <= 0.01f || std::fabs(keyShift) > 1e6f) return {};
    char buf[24];
    std::snprintf(buf, sizeof buf, "%+d st", static_cast<int>(std::lround(keyShift)));
    return buf;
}

std::string syncChipText(bool anyDeckSynced, bool isMaster, bool synced, bool syncPhase, double syncRatio) {
    if (anyDeckSynced && isMaster) return "MASTER";
    if (!synced) return {};
    if (!syncPhase) return "SYNC BPM";
    if (syncRatio > 1.5) return "SYNC ×2";
    if (syncRatio < 0.75) return "SYNC ×½";
    return "SYNC";
}

bool nearTrackEnd(bool loaded, bool playing, bool looping, double remainingSec, double endWarnSec) {
    if (!(endWarnSec > 0.0) || !loaded || !playing || looping) return false;
    return remainingSec > 0.0 && remainingSec < endWarnSec;
}

double remainingSeconds(double durationSec, double positionSec) {
    const double r = durationSec - positionSec;
    return std::isfinite(r) && r > 0.0 ? r : 0.0;
}

float endPulse(double now) { return float(0.5 - 0.5 * std::cos(2.0 * kPi * 1.4 * now)); }

}  // namespace zol::ui
