// The rules behind the deck tab area, taken out of the drawing so each can be checked without a
// window: constant tables (loop, jump, roll and effect beat lengths), the hot-cue button label,
// the lit test of a loop length, the typed tempo's range, the transposition steps, the effect
// button's tap-or-hold switch, the beat length an effect choice brings, the amount slider's text
// and the stem mix's altered test. Stateless; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zol::ui {

struct BeatLength {
    double beats;
    const char* label;
};

// The seven loop lengths (1/4 .. 16), the eight jumps and the eight roll lengths (1/16 .. 8).
extern const std::array<BeatLength, 7> kLoopLengths;
extern const std::array<int32_t, 8> kJumpBeats;
extern const std::array<BeatLength, 8> kRollLengths;
// The effect beat lengths that fxBeatIndex 0..6 selects.
extern const std::array<BeatLength, 7> kFxBeatLengths;

// The tab area's tabs, in order.
constexpr int kDeckTabCount = 9;
extern const std::array<const char*, kDeckTabCount> kDeckTabLabels;
constexpr int kTabCues = 0, kTabLoop = 1, kTabJump = 2, kTabGrid = 3, kTabKey = 4, kTabFx = 5, kTabRoll = 6,
              kTabVinyl = 7, kTabStems = 8;

// Label (with its id) of hot-cue button k (0..7) of the CUES tab: "3  ·  1:05##hcp2" in the tall
// layout with a track and a set cue (the cue's name when it has one), else "3##hcp2".
std::string hotCueTabLabel(int k, bool tall, bool loaded, double cueFrames, double sampleRate,
                           const std::string& name);

// A loop-length button is lit while the loop is active and spans v beats within 2 frames.
bool loopLengthLit(bool loopActive, double framesPerBeat, double loopStart, double loopEnd, double beats);

// A typed tempo is taken only when finite and within 30..300 (both ends included).
bool typedBpmAccepted(double bpm);

// One step of the TONO tab's transposition (direction -1 or +1), stopping at ±6 semitones.
float keyShiftStep(float shift, int direction);

// Frames of the grid's first downbeat: rate × fmod(max(first beat, 0), 240 / max(bpm, 1)).
double firstDownbeatFrames(double sampleRate, double firstBeat, double bpm);

// The FX button's press and release. A press with a type other than 0 remembers the time and
// whether the effect was off, and switches an off effect on (the returned value is the new
// state). A release with a pending press ends the effect when it was on at the press or when the
// press lasted more than 0.35 s; it clears the pending press. A release without one changes nothing.
constexpr double kFxHoldSeconds = 0.35;
bool fxButtonPress(double now, int32_t type, bool on, double& pressTime, bool& pressedWhileOff);
bool fxButtonRelease(double now, bool on, double& pressTime, bool pressedWhileOff);

// fxBeatIndex after choosing deck effect `type`: Riser (10) and Slicer (20) take 4 beats,
// Trémolo (17) 1/4; other choices keep `current`.
int32_t fxBeatIndexForChoice(int32_t type, int32_t current);

// The amount slider's format text for deck effect `type` at `amount`: "Cantidad %.2f" for 0..9;
// for 10..20 a finished text with every "%" doubled, so the slider shows it literally.
std::string fxAmountFormat(int32_t type, float amount);

// Tooltip of the beat-length combo for deck effect `type`.
const char* fxBeatTooltip(int32_t type);

// The stem mix counts as altered when a stem is muted or a stem effect is above 0.01 (volumes
// do not count).
bool stemMixAltered(const std::array<bool, 4>& mutes, const std::array<float, 4>& effects);

// A hot-cue name cut to at most maxBytes bytes, never inside a UTF-8 character.
std::string cutCueName(const std::string& name, std::size_t maxBytes);

}  // namespace zol::ui
