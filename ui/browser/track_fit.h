// How well a row of the track table suits the decks that play: the tempo test behind the BPM
// colour, the harmonic level behind the key dot, and the small pure helpers of the table and its
// playlist edits (system list names, the move of dragged entries). Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zol {

enum class KeyFit : int32_t { None = -1, Clash = 0, Amber = 1, Blue = 2, Green = 3 };

// Tooltip text of a level; empty for None.
const char* keyFitText(KeyFit fit);

// The row's tempo over the deck's, halved once above 1.5 or doubled once below 0.75.
double foldedTempoRatio(double rowBpm, double deckBpm);

// BPM colour: within 2 % of the deck's tempo after folding. False when either tempo is 0 or less.
bool tempoFits(double rowBpm, double deckBpm);

// Level of a row in key rowKey against one deck in deckKey; tempos of 0 or less are unknown and
// then do not count against the match. None when either key is outside 0..23.
KeyFit keyFitAgainst(int32_t deckKey, double deckBpm, int32_t rowKey, double rowBpm);

// True for the lists the program keeps itself: "Automix", "Sidelist", "Favoritos", "Grabaciones"
// and the day lists starting "Historial ".
bool isSystemPlaylistName(const std::string& name);

// Moves the entries at the positions `moved` of `entries` as one block to the target position:
// after the target when the block came from above it, before it otherwise. Positions outside the
// list are ignored; nothing changes when the target is one of them. Returns the block's new
// first position, or -1 when nothing moved.
int32_t moveListEntries(std::vector<std::wstring>& entries, int32_t target, std::vector<int32_t> moved);

}  // namespace zol
