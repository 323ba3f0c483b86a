// The soft-takeover rule as the rack's MIDI control receives it: called with a command, the rack
// parameter's current value (0..1) and a setter; the setter runs with the command's value when
// the rule lets it through. Built by App::rackSoftTakeover (midi/midi_dispatch.cpp). UI thread.
#pragma once

#include "midi/midi_bindings.h"

#include <functional>

namespace zol {

using RackSoftTakeover = std::function<void(const MidiCommand&, float, const std::function<void(float)>&)>;

} // namespace zol
