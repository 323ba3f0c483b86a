// The numbers a deck header shows, worked out from plain values so that each rule can be checked
// without a window: the beat, bar and phrase counter, the drop countdown, the loop, key-shift and
// SYNC chips, the hot-cue colours and the end-of-track warning. Stateless; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zol::ui {

// Opaque hot-cue colours 1..8 (packed 0xAABBGGRR), shared by every view that shows a hot cue.
extern const std::array<uint32_t, 8> kHotCueColors;

// A beat further than this from the first beat is treated as garbage: no counter, no chips.
inline constexpr double kMaxCountedBeats = 1e9;

struct BeatCounter {
    bool valid = false;      // false: nothing is drawn (no tempo, or a position or grid not usable)
    int64_t beat = 0;        // beats since the first beat, negative before it
    int64_t bar = 0;         // floor(beat / 4)
    int32_t beatInBar = 0;   // 0..3
    int32_t phrasePos = 0;   // 0..7, the bar within its phrase of eight
    std::string text;        // "12.3", or "0.3" before the first beat
    int64_t tooltipBar = 0;  // bar + 1, or 0 before the first beat
};

// drops: bar numbers of the track's drops on its grid (empty while unknown); phrases count from
// the first one.
BeatCounter beatCounter(double positionSec, double firstBeatSec, double bpm, const std::vector<int32_t>& drops);

// The drop countdown chip: "SUBIDÓN EN 12", "SUBIDÓN YA", or empty when no drop lies within
// 16 bars ahead (or the inputs are not usable). barsLeft gets n (0 when empty).
std::string dropCountdownText(double positionSec, double firstBeatSec, double bpm, const std::vector<int32_t>& drops,
                              int32_t* barsLeft = nullptr);

// "LOOP 0.5", "LOOP 16" (loop length in beats, three significant digits); empty when the loop or
// the tempo is not usable.
std::string loopChipText(double loopStartFrames, double loopEndFrames, double sampleRate, double bpm);

// "+2 st" for a transposition of more than 0.01 semitones; empty otherwise.
std::string keyShiftChipText(float keyShift);

// The SYNC chip: "MASTER", "SYNC", "SYNC ×2", "SYNC ×½" or "SYNC BPM"; empty when the deck has no
// part in a sync.
std::string syncChipText(bool anyDeckSynced, bool isMaster, bool synced, bool syncPhase, double syncRatio);

// A deck warns of its end when loaded, playing, not looping and 0 < remaining < endWarnSec.
bool nearTrackEnd(bool loaded, bool playing, bool looping, double remainingSec, double endWarnSec);

// Remaining time never shows below 0 (nor a non-finite value).
double remainingSeconds(double durationSec, double positionSec);

// Phase of the 1.4 Hz end-of-track pulse, 0..1.
float endPulse(double now);

}  // namespace zol::ui
