// What the deck views keep from one frame to the next: the hot-cue menu's name field (one for
// both decks) and the zoomed waveforms' pixel columns, reused every frame so that drawing one
// allocates nothing once the width is known. Owned by the App (App::deckPanelView); UI thread only.
#pragma once

#include <array>
#include <vector>

#include "ui/decks/zoom_waveform_rules.h"

namespace zol {

struct DeckPanelView {
    char hotCueNameBuffer[48] = {};                        // the hot-cue menu's name field
    std::array<std::vector<ui::ZoomColumn>, 2> zoomLevels; // per deck, the zoomed waveform's columns
};

} // namespace zol
