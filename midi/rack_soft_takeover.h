// The soft-takeover rule the MIDI dispatch hands to the rack: called with the command, the
// parameter's current value (0..1) and a setter; it decides whether the setter gets the value.
// UI thread only.
#pragma once

#include "midi/midi_bindings.h"

#include <functional>

namespace zol { using RackSoftTakeover = std::function<void(const MidiCommand&, float, const std::function<void(float)>&)>; }
