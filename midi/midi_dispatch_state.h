// What the per-frame MIDI dispatch keeps between commands and frames besides the soft-takeover
// slots: SHIFT as the commands are carried out one by one, and whether the light test left the
// LEDs lit. Owned by the App (App::midiDispatchState); UI thread only.
#pragma once

namespace zol {

struct MidiDispatchState {
    bool shift = false;         // SHIFT as of the command being carried out
    bool lightTestLit = false;  // the light test lit the LEDs and has not ended yet
};

}  // namespace zol
