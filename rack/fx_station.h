// Rules of the FX station panel that do not draw: choosing a slot's effect type and moving a
// slot along the chain.
#pragma once

#include "audio/fx/fx_bus.h"

#include <cstdint>
#include <string>

namespace zol {

// Writes type t into the slot with its starting intensity and mix and, for tempo-synced types,
// its division (types 14 and up always their default, others only when the current one is not
// allowed). Each field is one atomic exchange.
void chooseSlotType(RackSlot& slot, int32_t type);

// The slot order with its 4-bit fields a and b (0..3) swapped.
uint32_t swapSlotOrderFields(uint32_t order, int a, int b);

// Slot shown at chain position k: field k of the order, values above 3 taken as 3.
int slotAtPosition(uint32_t order, int k);

// The MACRO knob's effective value: moved towards the pad's axis by xyLevel when an axis targets it.
float effectiveMacro(const RackParams& rack);

// The tempo text's leading part: "%.1f BPM · " (the lead deck's letter follows), or
// "120 BPM (sin rejilla)" when the station has no tempo.
std::string stationTempoText(float bpm);

} // namespace zol
