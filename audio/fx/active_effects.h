// The active-effects summary: the one list of everything still altering the sound of the decks or
// the master (deck effects, colour filters, reverse play, rack slots, macro, XY hold, isolator, a
// recorded movement playing), with a sentence and a short tag per item, and the operations that
// switch one item, or all of them, off. UI THREAD only: engine and rack fields are written with
// atomic exchanges (the audio thread reads them continuously); no command is sent.
// The App's listActiveFx / clearActiveFx / clearAllFx / clearAllFxEverywhere call these with the
// App-side flags they need gathered in an ActiveFxHolds record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

class AudioEngine;

enum ActiveFxKind : int32_t {
    ActiveFxColourFilter = 0,
    ActiveFxDeckEffect = 1,
    ActiveFxRackSlot = 2,
    ActiveFxMacro = 3,
    ActiveFxXyHold = 4,
    ActiveFxIsolator = 5,
    ActiveFxMovement = 6,
    ActiveFxReverse = 7,
};

struct ActiveFxItem {
    std::string label;  // sentence for lists and the status line (UTF-8)
    std::string tag;    // short text for chips and indicators
    int32_t kind = 0;   // ActiveFxKind
    int32_t index = 0;  // deck 0/1 for deck kinds, slot 0..3 for a rack slot, else 0
};

// The App-side state the summary reads and switches besides the engine. Null pointers stand for
// state that does not exist (then that kind is never listed or touched).
struct ActiveFxHolds {
    int32_t* motionState = nullptr;       // MotionRecorder.state (4 = playing, 3 = stopped)
    bool* motionXyEngaged = nullptr;      // MotionRecorder.xyEngaged
    bool xyMouseHeld = false;             // the mouse holds the XY pad
    bool xyMidiHeld = false;              // a MIDI control holds the XY pad
    std::array<bool*, 2> reverseHeld{};   // the deck views' momentary reverse holds
};

constexpr int32_t kMotionStopped = 3;
constexpr int32_t kMotionPlaying = 4;

// Items engaged for deck 0 or 1, or for everything when deck is negative; changes nothing.
std::vector<ActiveFxItem> listActiveFx(const AudioEngine& engine, const ActiveFxHolds& holds, int deck);

// Switches one item off as its kind says; kinds above 7 do nothing.
void clearActiveFx(AudioEngine& engine, ActiveFxHolds& holds, const ActiveFxItem& item);

// Switches off everything listed for the deck (negative: all), resets the rack as needed and
// returns the number of items listed. `statusMessage` gets the Spanish report for the status
// line (empty when nothing was listed).
int clearAllFx(AudioEngine& engine, ActiveFxHolds& holds, int deck, std::string& statusMessage);

} // namespace zol
