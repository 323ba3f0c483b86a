// The fixed table of native MIDI actions: what a learned binding can do. A row's index is the
// action number used by bindings, commands and the learn state; "midi.json" stores its id.
// Constant data built once; any thread may read it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zol {

enum class MidiActionKind : int32_t { Button = 0, Absolute = 1, Relative = 2 };

struct MidiAction {
    const char* id;      // stable, the "action" value in "midi.json"
    const char* label;   // Spanish name shown to the user
    MidiActionKind kind;
    bool perDeck;        // acts on the binding's deck; otherwise global
};

constexpr int32_t kMidiActionCount = 122;
constexpr int32_t kMidiActionPitch = 28;   // the one action the pitch-invert setting turns round
constexpr int32_t kMidiActionShift = 40;   // drives the SHIFT layer
// Actions a port driven by a controller script can still trigger through native bindings.
constexpr int32_t kMidiFirstScriptClaim = 51;
constexpr int32_t kMidiLastScriptClaim = 121;

// The 122 rows in index order.
const std::vector<MidiAction>& midiActions();

// Index of the row whose id equals `id` exactly (case counts); -1 when there is none.
int32_t midiActionIndex(std::string_view id);

// True for 0..121.
inline bool isMidiAction(int32_t action) { return action >= 0 && action < kMidiActionCount; }

} // namespace zol
