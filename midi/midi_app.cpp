// The App's MIDI device steps. UI thread.
#include "app/app.h"

namespace zol {

void App::reopenMidiDevices(bool announce) {
    if (controllers) controllers->closeAll();
    midi.openDevices();
    if (controllers) controllers->openControllers(announce);
}

} // namespace zol
