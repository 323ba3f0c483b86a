// "midi.json": the learned bindings, the mapping chosen for each input port and the controller
// settings, and the built-in DDJ-WeGO preset. MidiManager::load, save, mappingFor, setMapping and
// loadWeGoPreset are defined in midi_mapping_file.cpp. UI thread.
#pragma once

#include "midi/midi_manager.h"

#include <string>
#include <vector>

namespace zol {

// "midi.json" in the data folder.
std::wstring midiMappingPath();

// The most bytes "midi.json" can hold; a longer file is damaged.
constexpr size_t kMidiMappingFileLimit = size_t(4) << 20;

// The file's text for the manager's state: one-space indent, keys sorted, UTF-8, LF line ends.
std::string midiMappingText(const MidiManager& m);

// The 46 bindings of the DDJ-WeGO preset, in their order.
std::vector<MidiBinding> weGoPresetBindings();

// Ranges of the jog sensitivities (the controller settings' sliders).
constexpr float kJogSensMin = 0.25f;
constexpr float kJogSensMax = 4.0f;
constexpr float kJogSeekSensMax = 8.0f;

} // namespace zol
