// The two orders the lab puts track lists in: the Discover list (deck tracks first, then higher
// affinity, then the smaller tempo gap) and the tempo orders of the auto-set's pool. UI thread;
// the pool's records are the library's own, read with library.mutex held.
#pragma once

#include "library/library_types.h"
#include "mixlab/lab_state.h"

#include <string>

namespace zol {

// True when x goes before y. A row is pinned when its path equals a deck's loaded path exactly;
// an empty deck path never matches.
bool candidateLess(const std::wstring& deckA, const std::wstring& deckB, const MixCandidate& x, const MixCandidate& y);

// By analysed tempo, lowest (or highest) first; tracks without tempo (0) go first (or last).
void sortByBpmAscending(const LibraryTrack** first, const LibraryTrack** last);
void sortByBpmDescending(const LibraryTrack** first, const LibraryTrack** last);

} // namespace zol
