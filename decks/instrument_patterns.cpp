// Voice names, drum styles and bass presets of the instrument section, and their loaders.
#include "decks/instrument_patterns.h"

#include <cstring>

namespace zol {

namespace {

// Entries line up by index with kVoiceIds and with the rows of each DrumStyle, so reordering
// voices means changing all three.
constexpr const char* kVoiceNames[kDrumVoiceCount] = {"Bombo", "Caja", "Palmas", "Charles cerrado",
                                                      "Charles abierto", "Tom", "Rim", "Platillo"};
constexpr const char* kVoiceIds[kDrumVoiceCount] = {"bombo", "caja", "palmas", "charlesc",
                                                    "charlesa", "tom", "rim", "platillo"};
constexpr const char* kClockLabels[4] = {"El plato que manda (el que más suena)", "Plato A", "Plato B",
                                         "Tempo propio"};
// Silent rows. A voice without hits still needs a string, because loadDrumStyle runs strlen on
// each row and a null pointer would break it.
constexpr const char* k16 = "................";
constexpr const char* k32 = "................................";

} // namespace

// Each style must give a row for all the voices, and its rows should be as long as its step count:
// a shorter row is filled up with rests, while characters beyond kDrumMaxSteps are not read.
const DrumStyle kDrumStyles[kDrumStyleCount] = {
    {"House", 16, 0.54f,
     {"X...x...X...x...", k16, "....x.......x...", "x.x.x.x.x.x.x.x.", "..x...x...x...x.", k16, k16, k16}},
    {"Techno", 16, 0.5f,
     {"X...x...X...x...", k16, "....x.......x...", "x.xxx.xxx.xxx.xx", "..x...x...x...x.", k16,
      "...x.......x..x.", k16}},
    {"Tech house", 16, 0.56f,
     {"X...x...X...x...", k16, "....x.......x...", "..x...x...x...x.", "..x...x...x...x.",
      "..........x.....", "x..x..x.........", k16}},
    {"Breakbeat", 16, 0.52f,
     {"X......x..x.....", "....X.......X..x", k16, "x.x.x.x.x.x.x.x.", "..............x.", k16, k16, k16}},
    {"Hip-hop", 16, 0.62f,
     {"X.......x.x.....", "....X.......X...", k16, "x.x.x.x.x.x.x.x.", k16, k16, "..........x.....", k16}},
    {"Trap", 32, 0.5f,
     {"X.....x.........x.......x.......", "........X...............X.......",
      "........x...............x.......", "x.x.x.x.x.x.x.xxx.x.x.x.xxxxx.x.", k32,
      "...........................x.x..", k32, "X..............................."}},
    {"Drum&bass", 16, 0.5f,
     {"X.........x.....", "....X.......X...", k16, "x.x.x.x.x.x.x.x.", "......x.........", k16, k16, k16}},
    {"Electro", 16, 0.5f,
     {"X.....x...x.....", k16, "....X.......X...", "x.x.x.x.x.x.x.x.", k16, "..........x..x..", k16, k16}},
    {"Reguetón", 16, 0.5f,
     {"X...x...X...x...", "...x..x....x..x.", k16, "x.x.x.x.x.x.x.x.", k16, k16, "...x..x....x..x.", k16}},
};

// Note 0 is the root and sounds; only negative values rest. The accentSlide text is read by
// position without a length check, so it needs at least kBassPatternSteps characters.
const BassPreset kBassPresets[kBassPresetCount] = {
    {"Acid", {0, 0, 12, 0, 3, 0, 0, 7, 0, 10, 0, 12, 0, 5, 0, 7}, "..S.A.S..A..S..A"},
    {"Rodante", {-1, 0, 0, 0, -1, 0, 0, 7, -1, 0, 0, 0, -1, 0, 12, 0}, ".A...A...A...A.."},
    {"Offbeat house", {-1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 12, -1}, "..A...A...A...A."},
    {"Electro", {0, -1, 0, 12, -1, 0, -1, 3, 0, -1, 7, -1, 5, -1, 3, -1}, "A..S.A..A.S.A..."},
    {"Minimal", {0, -1, -1, 0, -1, -1, 0, -1, -1, 0, -1, -1, 7, -1, 5, -1}, "A..........S...."},
};

const char* drumVoiceName(int32_t voice) {
    return voice >= 0 && voice < kDrumVoiceCount ? kVoiceNames[voice] : "?";
}

const char* drumVoiceId(int32_t voice) {
    return voice >= 0 && voice < kDrumVoiceCount ? kVoiceIds[voice] : "?";
}

const char* clockSourceLabel(int32_t source) {
    return source >= 0 && source < 4 ? kClockLabels[source] : "?";
}

uint8_t drumCellFromChar(char c) { return c == 'X' ? 2 : c == 'x' ? 1 : 0; }

void bassPresetSteps(int32_t preset, uint16_t out[kBassPatternSteps]) {
    // An unknown preset falls back to the first one, so `out` is filled in any case;
    // loadBassPreset refuses such an index before it gets here.
    if (preset < 0 || preset >= kBassPresetCount) preset = 0;
    const BassPreset& p = kBassPresets[preset];
    for (int i = 0; i < kBassPatternSteps; ++i) {
        // A rest is stored as plain 0 and skips the flags below, so an accent or slide mark on a
        // rest has no effect.
        if (p.notes[i] < 0) {
            out[i] = 0;
            continue;
        }
        // The on flag is what tells the root note 0 from a rest. Step 2 of "Acid" has note 12 and
        // mark 'S', so it becomes 12 with the on and slide flags.
        uint16_t step = uint16_t(p.notes[i] & kBassNoteMask) | kBassNoteOn;
        if (p.accentSlide[i] == 'A') step |= kBassAccent;
        else if (p.accentSlide[i] == 'S') step |= kBassSlide;
        out[i] = step;
    }
}

void loadDrumStyle(InstrumentControls& section, int32_t pattern, int32_t style) {
    // Both indexes are checked before the first write, so a refused call leaves the section as it
    // was.
    if (pattern < 0 || pattern >= kDrumPatternCount || style < 0 || style >= kDrumStyleCount) return;
    const DrumStyle& s = kDrumStyles[style];
    section.drumSteps[size_t(pattern)].exchange(s.steps == 32 ? 32 : 16);
    for (int v = 0; v < kDrumVoiceCount; ++v) {
        const size_t len = std::strlen(s.rows[v]);
        // Runs over all the cells, not just the row's length: otherwise hits of an earlier 32-step
        // style would stay in cells 16 to 31 and return once the pattern is set to 32 steps again.
        for (size_t i = 0; i < size_t(kDrumMaxSteps); ++i)
            section.drumCells[size_t(pattern)][size_t(v)][i].exchange(i < len ? drumCellFromChar(s.rows[v][i]) : 0);
    }
    // Swing belongs to the whole section, not to one pattern, so loading a style here changes it
    // for the other drum patterns too.
    section.swing.exchange(s.swing);
}

void loadBassPreset(InstrumentControls& section, int32_t pattern, int32_t preset) {
    if (pattern < 0 || pattern >= kBassPatternCount || preset < 0 || preset >= kBassPresetCount) return;
    uint16_t steps[kBassPatternSteps];
    bassPresetSteps(preset, steps);
    // Steps are exchanged one at a time, so a reader on another thread can meet new steps beside
    // old ones until the loop ends.
    for (int i = 0; i < kBassPatternSteps; ++i) section.bassSteps[size_t(pattern)][size_t(i)].exchange(steps[i]);
}

} // namespace zol
