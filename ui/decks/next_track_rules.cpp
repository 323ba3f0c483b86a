/*
 * Rates library tracks as successors to a reference tempo and key, then ranks them. The collecting
 * pass drops tracks that cannot be candidates and scores the others one by one; a negative score
 * means rejected and yields no row. Sorting is a separate step on the finished rows, which keep
 * pointers to the tracks, so the track list must not change while they are in use.
 */
#include "ui/decks/next_track_rules.h"

#include <algorithm>
#include <cmath>

#include "analysis/key_notation.h"

namespace zol {

int32_t recommendationScore(double candidateBpm, int32_t candidateKey, bool hasGenre, double bpm, int32_t key) {
    if (!(candidateBpm > 0.0) || !std::isfinite(candidateBpm) || !(bpm > 0.0)) return -1;
    // Tempo, folded once to double or half.
    double q = candidateBpm / bpm;
    // A candidate at 174 against 87 gives q = 2, folded to 1; one at 63 against 126 gives 0.5,
    // also folded to 1.
    if (q > 1.5) q *= 0.5;
    else if (q < 0.75) q *= 2.0;
    const double d = std::fabs(q - 1.0) * 100.0;
    if (!(d <= 6.5)) return -1;
    // Key.
    double s = 50.0;
    if (key >= 0 && candidateKey >= 0) {
        const int32_t a = camelotNumber(key), b = camelotNumber(candidateKey);
        // Signed steps round the 12-hour wheel, wrapped to -6..6: from 12 to 1 is -11, which
        // becomes +1.
        int32_t n = (b - a) % 12;
        if (n > 6) n -= 12;
        else if (n < -6) n += 12;
        if (isMajorKey(key) == isMajorKey(candidateKey)) {
            // The order matters: +2 is accepted but -2 is not, and -5 is the same step as +7.
            if (n == 0) s = 100.0;
            else if (n == 1 || n == -1) s = 92.0;
            else if (n == 2 || n == -5) s = 75.0;
            else return -1;
        } else {
            if (n != 0) return -1;
            s = 88.0;
        }
    }
    const double g = hasGenre ? 7.0 : 3.0;
    // Same tempo and key with a genre give 25 + 68 + 7 = 100. An unknown key keeps s at 50, worth
    // 34 points.
    const double score = std::round(25.0 * (1.0 - d / 7.0) + 0.68 * s + g);  // halves away from zero
    return int32_t(std::clamp(score, 0.0, 100.0));
}

void collectRecommendations(const std::vector<LibraryTrack>& tracks, double bpm, int32_t key,
                            const std::wstring& pathA, const std::wstring& pathB, std::vector<RecommendationRow>& out) {
    for (const LibraryTrack& t : tracks) {
        if (t.missing || !(t.bpm > 0.0)) continue;
        if (t.path == pathA || t.path == pathB) continue;
        const int32_t score = recommendationScore(t.bpm, t.key, !t.genre.empty(), bpm, key);
        if (score >= 0) out.push_back(RecommendationRow{&t, score});
    }
}

void sortRecommendations(RecommendationRow* first, RecommendationRow* last) {
    std::sort(first, last, [](const RecommendationRow& a, const RecommendationRow& b) { return a.score > b.score; });
}

}  // namespace zol
