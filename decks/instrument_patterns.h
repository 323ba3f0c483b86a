// The drum machine's voice names and built-in styles, and the bass line's presets, with the
// interface-side writers that load a style or a preset into a pattern of the instrument section.
// Interface thread (the writers do one atomic exchange per field); the tables are constant.
#pragma once

#include "audio/instruments/instrument_controls.h"

#include <cstdint>

namespace zol {

// Display name and stored id of a drum voice; "?" for an index outside 0..7.
const char* drumVoiceName(int32_t voice);
const char* drumVoiceId(int32_t voice);

struct DrumStyle {
    const char* name;
    int32_t steps;      // 16 or 32
    float swing;
    const char* rows[kDrumVoiceCount];   // "X" accent, "x" hit, "." rest, in voice order
};

struct BassPreset {
    const char* name;
    int8_t notes[kBassPatternSteps];     // semitones above the root, -1 rest
    const char* accentSlide;             // "A" accent, "S" slide, "." neither
};

constexpr int kDrumStyleCount = 9;
constexpr int kBassPresetCount = 5;

extern const DrumStyle kDrumStyles[kDrumStyleCount];
extern const BassPreset kBassPresets[kBassPresetCount];

// The label the clock popup shows for a clock source; "?" outside 0..3.
const char* clockSourceLabel(int32_t source);

// Cell value of a row character: 2 for "X", 1 for "x", 0 for anything else.
uint8_t drumCellFromChar(char c);

// The sixteen BassStep values of a preset.
void bassPresetSteps(int32_t preset, uint16_t out[kBassPatternSteps]);

// Loads style `style` into drum pattern `pattern`: step count, all 32 cells of every voice (past
// the row's end: rests) and the swing. Out-of-range indexes do nothing.
void loadDrumStyle(InstrumentControls& section, int32_t pattern, int32_t style);

// Loads preset `preset` into bass pattern `pattern`. Out-of-range indexes do nothing.
void loadBassPreset(InstrumentControls& section, int32_t pattern, int32_t preset);

} // namespace zol
