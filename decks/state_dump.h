// The plain-text state report of the command-line option --dump-state: one line per deck
// (path, position, pitch, key lock, fader) and the crossfader, CR LF line ends. The App method
// App::dumpState (declared in app/app.h) writes it. UI thread only.
#pragma once

#include <array>
#include <string>

namespace zol {

struct DumpedDeck {
    std::string path;   // UTF-8
    double position = 0.0;
    float pitch = 0.0f;
    bool keyLock = false;
    float fader = 0.0f;
};

// Numbers in the default stream notation (six significant digits), booleans as 0 or 1.
std::string stateDumpText(const std::array<DumpedDeck, 2>& decks, float crossfader);

} // namespace zol
