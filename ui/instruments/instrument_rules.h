// The rules behind the instrument and pad panels that do not need a Dear ImGui frame: the swing
// slider's scale, what a click does to a drum cell, pattern emptying and copying, the lamp fade,
// the deck the bass line's TONO button follows, the step edits of the bass grid and the pads'
// side column and mode table. Interface thread only (the pattern writers do one atomic exchange
// per field, as the panels do).
#pragma once

#include "audio/instruments/instrument_controls.h"

#include <array>
#include <cstdint>

namespace zol {

// The swing slider shows (swing - 0.5) x 400 per cent and stores percent / 100 x 0.25 + 0.5.
float swingPercent(float swing);
float swingFromPercent(float percent);

// A drum cell after a click: a plain click toggles rest and hit (an accent goes to rest); an
// accent click (Shift or right button) sets an accent, or a hit when it already was one.
uint8_t drumCellAfterClick(uint8_t cell, bool accentClick);

// All cells of the pattern to rest. Patterns outside 0..7 are left alone.
void clearDrumPattern(InstrumentControls& section, int32_t pattern);
// Pattern (p + 1) mod 8 receives the step count and every cell of pattern p (H copies to A).
void copyDrumPatternToNext(InstrumentControls& section, int32_t pattern);
// Every step of the bass pattern to 0 (off).
void clearBassPattern(InstrumentControls& section, int32_t pattern);

// Brightness 0..1 of a voice lamp `now - seenAt` seconds after its trigger count changed.
float drumLampFlash(double now, double seenAt);
constexpr double kDrumLampFade = 0.15;

// The deck whose key TONO takes: the clock's deck when it follows one (0 or 1), else deck B when
// only B plays, else deck A.
int32_t bassKeyDeck(int32_t clockDeck, bool aPlaying, bool bPlaying);

// The step after a wheel movement over it: one semitone up (positive wheel) or down, within 0..24,
// and switched on; accent and slide stay.
uint16_t bassStepAfterWheel(uint16_t step, float wheel);
// The step with note `note` (clamped 0..24), switched on; accent and slide stay.
uint16_t bassStepWithNote(uint16_t step, int32_t note);
constexpr int32_t kBassTopNote = 24;

// Note names "Do".."Si" for 0..11 (wrapped for any integer).
const char* bassNoteName(int32_t note);

// Width of the pads panel's side column for a panel `width` wide at unit u: 0.32 of the width
// within 170..240 u.
float padSideColumnWidth(float width, float u);

// A stored pad mode as the panels show it: the nearest of 0..2.
int32_t shownPadMode(int32_t stored);
const char* padModeLabel(int32_t mode);
const char* padModeMenuText(int32_t mode);

// Blink phase of waiting lamps: on during the first half of every half second.
bool instrumentBlinkOn(double now);

// What the instrument panels keep from one frame to the next: each drum voice's hit count as
// last seen and when it changed, for the lamps. Owned by the App (App::instrumentPanelsView);
// UI thread only.
struct InstrumentPanelsView {
    std::array<int32_t, kDrumVoiceCount> drumHitsSeen{};  // hitCount of each voice as last seen
    std::array<double, kDrumVoiceCount> drumHitSeenAt{-10.0, -10.0, -10.0, -10.0,
                                                      -10.0, -10.0, -10.0, -10.0};  // App::now of that change
};

} // namespace zol
