// The rack's share of every frame: pad loads, the movement recorder, the XY pad's release after
// MIDI movement stops, the confirmation of a MIDI learn started from a menu, and the autosave
// check of "rack.json". UI thread only.
#include "app/app.h"
#include "audio/engine_bus_parts.h"
#include "midi/midi_actions.h"
#include "platform/background_writer.h"
#include "rack/rack_file.h"
#include "rack/rack_midi.h"

namespace zol {

void App::updateRack() {
    // 1. Finished pad sample loads.
    collectPadLoads();
    // 2. The movement recorder.
    updateMotionRecorder();
    // 3. The XY pad lets go 0.8 s after the last MIDI value, unless a touch holds it.
    if (xyMidiActive && !xyMidiTouch && !xyMouseHeld && now - xyMidiTime > kXyMidiReleaseSeconds) {
        xyMidiActive = false;
        rackParams(audioEngine()).xyActive.exchange(false);
    }
    // 4. A learn started from a menu is confirmed once it ends, and only when it bound the control.
    if (midi.learnAction < 0 && learnToastAction >= 0) {
        if (midi.learnDone && isMidiAction(learnToastAction)) {
            if (const auto b = midi.findBinding(learnToastAction, 0))
                setStatus(std::string("Asignado: ") + midiActions()[size_t(learnToastAction)].label + " → " +
                              midiCommandLabel(b->type, b->channel, b->data1, b->shift),
                          false);
        }
        learnToastAction = -1;
    }
    // 5. Autosave check, at most every 2 s and never while the self test runs.
    if (now < rackAutosaveAt) return;
    if (autotestRunning()) return;
    rackAutosaveAt = now + kRackAutosaveSeconds;
    // A background write that failed is tried again.
    if (rackFileWrites > 0 && platform::lastBackgroundWriteFailed(rackFilePath())) rackSavedText.clear();
    const std::string text = rackToJson() + instrumentsToJson();
    if (text != rackSavedText) saveRackPresets();
}

} // namespace zol
