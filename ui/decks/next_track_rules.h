// The next-track recommendations of a deck: which library tracks mix well after the deck's track
// (close in tempo, also at double or half tempo; harmonically compatible; with a known genre),
// their scores and their order. The rows point into the library's record list, so callers hold
// the library's lock from the scan until the last row is used. Any thread under that lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/library_types.h"

namespace zol {

struct RecommendationRow {
    const LibraryTrack* track = nullptr;
    int32_t score = 0;  // 0..100
};

// Reference tempo when the deck has none.
constexpr double kDefaultReferenceBpm = 126.0;
// Rows the popup shows.
constexpr size_t kShownRecommendations = 8;

// Score of one candidate against reference tempo `bpm` and key `key` (-1 none), or -1 when the
// candidate is skipped for its tempo or key. Missing files and the decks' paths are the
// caller's test.
int32_t recommendationScore(double candidateBpm, int32_t candidateKey, bool hasGenre, double bpm, int32_t key);

// Appends the candidate rows of `tracks` (in library order) to `out`; the tracks on either deck
// (pathA, pathB), missing files and tracks without a tempo are never listed.
void collectRecommendations(const std::vector<LibraryTrack>& tracks, double bpm, int32_t key,
                            const std::wstring& pathA, const std::wstring& pathB, std::vector<RecommendationRow>& out);

// Highest score first; rows of equal score in no defined order.
void sortRecommendations(RecommendationRow* first, RecommendationRow* last);

}  // namespace zol
