// What the self test reads of a deck. A deck's path and title change as soon as a load is sent;
// its track follows once the audio thread has taken it, so "the deck holds this file" is asked
// of the track.
#pragma once

#include <string>

#include "analysis/track.h"
#include "decks/deck_state.h"

namespace zol {

inline bool deckHolds(const DeckState& deck, const std::wstring& path) {
    return !path.empty() && deck.track && deck.track->path == path;
}

inline double trackSeconds(const Track* track) {
    if (!track || track->sampleRate == 0) return 0.0;
    return double(track->frameCount) / double(track->sampleRate);
}

} // namespace zol
