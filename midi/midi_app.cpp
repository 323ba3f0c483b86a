// The App's MIDI device steps. UI thread.
#include "app/app.h"

namespace zol {

void App::reopenMidiDevices(bool announce) {
    (void)announce;  // the controller host, when there is one, closes and reopens around this
    midi.openDevices();
}

} // namespace zol
