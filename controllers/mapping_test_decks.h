// The decks of the mapping test's round with tracks: a generated track (made in memory,
// no file) on decks A and B through the App's install of a finished load, both playing, then
// both stopped and emptied again so the next mapping finds them as this one did. The engine's
// periods come from the open audio output (the null back-end's under --null-audio), else this
// thread runs them. UI thread only.
#pragma once

#include "analysis/track.h"

#include <array>
#include <functional>
#include <vector>

namespace zol {

class App;

class MappingTestDecks {
public:
    explicit MappingTestDecks(App& app);
    ~MappingTestDecks();
    MappingTestDecks(const MappingTestDecks&) = delete;
    MappingTestDecks& operator=(const MappingTestDecks&) = delete;

    // Both decks hold the generated track and play; false when the audio thread did not take
    // them within a generous wait (the decks are emptied again then).
    bool loadAndPlay();
    // One simulated frame: the audio thread's acknowledgements picked up, and one frame's worth
    // of engine periods run here when no output runs them.
    void frame();
    // Both decks stopped and empty.
    void unload();

private:
    bool waitFor(const std::function<bool()>& done);
    void runPeriod();

    App& app;
    std::array<TrackPtr, 2> tracks;
    std::vector<float> period;
    bool used = false;
};

} // namespace zol
