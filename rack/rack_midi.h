// Rack MIDI control: the App's rackMidi (actions 51 to 104), sendRackLeds and drawMidiLearnMenu
// are defined in rack_midi.cpp and midi_learn_menu.cpp; the label of a bound control here.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace zol {

constexpr int32_t kRackFirstAction = 51;
constexpr int32_t kRackLastAction = 104;
// Seconds after the last MIDI axis value at which the XY pad lets go.
constexpr double kXyMidiReleaseSeconds = 0.8;

// "CC 7, canal 1 (SHIFT)", "nota 36, canal 10": the control's type, number and channel (0..15
// shown from 1).
std::string midiCommandLabel(uint8_t type, uint8_t channel, uint8_t data1, bool shift);

} // namespace zol
