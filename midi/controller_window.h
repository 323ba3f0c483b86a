// Texts every MIDI view uses to describe a learned binding and a received message, the texts of
// the controller window's port cards and mapping choice, and the byte-safe cut of a text.
#pragma once
#include "controllers/controller_host.h"
#include "controllers/preset_list.h"
#include "midi/midi_manager.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace zol {

// "SHIFT+CC 1 · nº 33 · 14 bits": layer, "CC" for type 11 (else "Nota"), channel + 1, number and
// the 14-bit mark. At most 63 bytes.
std::string describeBinding(uint8_t type, uint8_t channel, uint8_t data1, bool shift, bool hiRes);
// "CC 7 (0x07) · canal 1 · valor 64" for control changes; every other status reads as a note,
// "pulsada" only for a note-on with a velocity. At most 95 bytes.
std::string describeMidiMessage(uint8_t status, uint8_t data1, uint8_t data2);

// The port card's lines: heading (mapping name when running, else the port name), the status
// line and, for running rows, the dimmed detail line (empty otherwise).
std::string controllerCardTitle(const ControllerPortStatus& row);
std::string controllerCardStatus(const ControllerPortStatus& row);
std::string controllerCardDetail(const ControllerPortStatus& row);
// The "auto" entry of the mapping choice for the automatic mapping file `autoFile` of a port:
// "Automático (display name)", "Automático (no reconocido)" when none matched, "Automático" when
// the file is not in the list.
std::string autoMappingLabel(const std::string& autoFile, const std::vector<PresetInfo>& list);
// What the closed combo shows for a choice.
std::string mappingChoiceLabel(const std::string& choice, const std::string& autoLabel,
                               const std::vector<PresetInfo>& list);

// What the controller window keeps from one frame to the next besides the learn wizard's
// members: the requests the next frame carries out, the monitor's message picked for
// assignment, the catalogue's filter and the "auto" labels. Owned by the App
// (App::controllerWindowView); UI thread only.
struct ControllerWindowView {
    int32_t tabRequest = -1;      // tab to select on the next frame (0..4); -1 none
    bool logRequest = false;      // open the first running card's log on the next frame
    bool viewHookRead = false;
    MidiEvent monitorAssignEvent; // the monitor's message chosen for assignment
    int32_t monitorAssignAction = 0;
    int32_t monitorAssignDeck = 0;
    int32_t catalogBrand = 0;     // 0 every maker
    char catalogFilter[64] = {};
    std::map<std::string, std::string> autoMappingLabels;  // combo label of "auto" by port name
};

} // namespace zol
