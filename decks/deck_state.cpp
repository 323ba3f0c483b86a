/*
 * Supplies a deck's blank analysis and its letter, holding no state.
 */
#include "decks/deck_state.h"

namespace zol {

TrackAnalysis emptyDeckAnalysis() { return TrackAnalysis{}; }

const char* deckLetter(int deck) { return deck == 0 ? "A" : "B"; }

} // namespace zol
