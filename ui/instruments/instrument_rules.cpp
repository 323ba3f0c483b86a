// The instrument panels' rules.
#include "ui/instruments/instrument_rules.h"

#include <algorithm>
#include <cmath>

namespace zol {

// Maps 0.5 to 0 and 0.75 to 100; a triplet swing of 2/3 comes out as about 67.
float swingPercent(float swing) { return (swing - 0.5f) * 4.0f * 100.0f; }

float swingFromPercent(float percent) {
    // NaN would pass through clamp unchanged, so it is tested first. Non-finite input becomes
    // straight time, 0.5, while 67 gives 0.6675.
    const float s = std::isfinite(percent) ? std::clamp(percent, 0.0f, 100.0f) : 0.0f;
    return s / 100.0f * 0.25f + 0.5f;
}

uint8_t drumCellAfterClick(uint8_t cell, bool accentClick) {
    // An accent click switches between 1 and 2 and does not clear; a plain click clears both a hit
    // and an accent.
    if (accentClick) return cell == 2 ? 1 : 2;
    return cell == 0 ? 1 : 0;
}

void clearDrumPattern(InstrumentControls& section, int32_t pattern) {
    if (pattern < 0 || pattern >= kDrumPatternCount) return;
    for (auto& voice : section.drumCells[size_t(pattern)])
        for (auto& cell : voice) cell.exchange(0);
}

void copyDrumPatternToNext(InstrumentControls& section, int32_t pattern) {
    if (pattern < 0 || pattern >= kDrumPatternCount) return;
    const size_t from = size_t(pattern);
    // The last pattern wraps round to the first.
    const size_t to = size_t((pattern + 1) % kDrumPatternCount);
    const int32_t steps = section.drumSteps[from].load();
    section.drumSteps[to].exchange(steps == 32 ? 32 : 16);
    // All stored steps are copied, even those past a count of 16, so the hidden half matches too.
    // Values above 2 are reduced to an accent.
    for (size_t v = 0; v < size_t(kDrumVoiceCount); ++v)
        for (size_t j = 0; j < size_t(kDrumMaxSteps); ++j)
            section.drumCells[to][v][j].exchange(std::min<uint8_t>(section.drumCells[from][v][j].load(), 2));
}

void clearBassPattern(InstrumentControls& section, int32_t pattern) {
    if (pattern < 0 || pattern >= kBassPatternCount) return;
    for (auto& step : section.bassSteps[size_t(pattern)]) step.exchange(0);
}

float drumLampFlash(double now, double seenAt) {
    // Falls linearly from 1 at the hit to 0 after kDrumLampFade and stays there.
    return float(std::max(0.0, 1.0 - (now - seenAt) / kDrumLampFade));
}

int32_t bassKeyDeck(int32_t clockDeck, bool aPlaying, bool bPlaying) {
    if (clockDeck == 0 || clockDeck == 1) return clockDeck;
    return !aPlaying && bPlaying ? 1 : 0;
}

uint16_t bassStepAfterWheel(uint16_t step, float wheel) {
    if (wheel == 0.0f || !std::isfinite(wheel)) return step;
    // One event moves one semitone whatever its size, so a fast wheel does not leap. A silent step
    // starts to sound.
    const int32_t note = int32_t(step & kBassNoteMask) + (wheel > 0.0f ? 1 : -1);
    return bassStepWithNote(step, note);
}

uint16_t bassStepWithNote(uint16_t step, int32_t note) {
    // Clamping comes before the bits are merged: -1 turned into 16 bits would be 0xFFFF and set
    // the flags as well.
    const int32_t n = std::clamp(note, 0, kBassTopNote);
    return uint16_t((step & ~kBassNoteMask) | kBassNoteOn | uint16_t(n));
}

const char* bassNoteName(int32_t note) {
    static const char* const kNames[12] = {"Do",  "Do#", "Re",   "Re#", "Mi",  "Fa",
                                           "Fa#", "Sol", "Sol#", "La",  "La#", "Si"};
    // The double remainder accepts negative notes: -1 gives 11, "Si".
    return kNames[((note % 12) + 12) % 12];
}

// A third of the width, roughly, held between 170 and 240 units: 400 gives 170, 600 gives 192 and
// 1000 gives 240.
float padSideColumnWidth(float width, float u) { return std::min(240.0f * u, std::max(170.0f * u, 0.32f * width)); }

// Stored modes outside the range fall to the nearest end, which keeps the two text tables below
// from being read out of bounds.
int32_t shownPadMode(int32_t stored) { return std::clamp(stored, int32_t(PadOneShot), int32_t(PadLoop)); }

const char* padModeLabel(int32_t mode) {
    static const char* const kLabels[3] = {"DISPARO", "MANTENER", "LOOP"};
    return kLabels[shownPadMode(mode)];
}

const char* padModeMenuText(int32_t mode) {
    static const char* const kItems[3] = {"Disparo (suena entero)", "Mantener (suena mientras se pulsa)",
                                          "Loop (un toque arranca, otro para)"};
    return kItems[shownPadMode(mode)];
}

// On for the first quarter of a second in each half: 10.6 is on, 10.3 is off. Callers passing the
// same time blink together.
bool instrumentBlinkOn(double now) { return std::fmod(now, 0.5) < 0.25; }

} // namespace zol
