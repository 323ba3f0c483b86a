// Soft takeover: a physical control whose position differs from the parameter it drives moves
// nothing until it reaches (or crosses) the parameter, so a fader left elsewhere never makes the
// sound jump. One slot per native action and deck. UI thread only.
#pragma once

#include <cstdint>

namespace zol {

// Slots are indexed action * 2 + (deck & 1), for the 122 native actions.
constexpr int32_t kMidiSlotCount = 244;
inline int32_t midiSlotIndex(int32_t action, int32_t deck) { return action * 2 + (deck & 1); }

struct SoftTakeoverSlot {
    bool picked = false;   // the control has caught the parameter and moves it
    bool hasPrev = false;  // prev holds the previous incoming value
    float prev = 0.0f;     // previous incoming value, 0..1
    float last = 0.0f;     // last value applied, in the control's 0..1 space
};

// Moves of the parameter by something else (screen, script, sync) larger than this undo a catch.
constexpr float kTakeoverRelease = 0.02f;
// A control this close to the parameter catches it at once.
constexpr float kTakeoverPickup = 0.04f;

// One incoming value `v` against the parameter's current value `c` (both in the control's 0..1
// space). True when v is to be applied; false when it is held back. With `enabled` off every
// value applies.
bool softTakeoverAccepts(SoftTakeoverSlot& slot, bool enabled, float v, float c);

} // namespace zol
