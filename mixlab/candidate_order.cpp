/*
 * Comparison rules for candidate rows and for arrays of track pointers: candidateLess settles
 * pinning first, then score, then tempo gap, while the two sorts move only the pointers and leave
 * the tracks where they are.
 */
#include "mixlab/candidate_order.h"

#include <algorithm>

namespace zol {

namespace {

bool pinned(const std::wstring& deckA, const std::wstring& deckB, const std::wstring& path) {
    return (!deckA.empty() && path == deckA) || (!deckB.empty() && path == deckB);
}

} // namespace

bool candidateLess(const std::wstring& deckA, const std::wstring& deckB, const MixCandidate& x, const MixCandidate& y) {
    const bool px = pinned(deckA, deckB, x.path), py = pinned(deckA, deckB, y.path);
    if (px != py) return px;
    if (x.score != y.score) return x.score > y.score;
    // Rows equal here too count as neither before the other, so std::sort may leave them in either
    // order.
    return x.bpmDiffPct < y.bpmDiffPct;
}

void sortByBpmAscending(const LibraryTrack** first, const LibraryTrack** last) {
    std::sort(first, last, [](const LibraryTrack* a, const LibraryTrack* b) { return a->bpm < b->bpm; });
}

void sortByBpmDescending(const LibraryTrack** first, const LibraryTrack** last) {
    std::sort(first, last, [](const LibraryTrack* a, const LibraryTrack* b) { return a->bpm > b->bpm; });
}

} // namespace zol
