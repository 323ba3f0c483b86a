// What the lab reads once per frame and its helpers share while it draws: the decks' loaded
// paths and play state, and the style list (cached per library revision). Not kept between runs.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

class Library;

struct MixLabFrame {
    std::wstring deckPath[2];   // loaded paths, empty without a track
    bool deckPlaying[2] = {false, false};
    std::vector<std::string> styleChoices;  // "Todos los estilos", then every distinct genre
    int64_t stylesRevision = -1;            // library revision the style list was built from
    size_t stylesTrackCount = 0;
    float bankStrip[2][4] = {};             // screen rectangle (x0, y0, x1, y1) of each A→B strip drawn last
};

extern MixLabFrame mixLabFrame;

// "Todos los estilos" followed by every distinct non-empty genre in byte order. Caller holds
// library.mutex.
std::vector<std::string> buildStyleChoices(const Library& library);

// Rebuilds mixLabFrame.styleChoices when the library changed since the last build.
void refreshStyleChoices(Library& library);

} // namespace zol
