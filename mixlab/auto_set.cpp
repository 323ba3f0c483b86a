/*
 * Builds a set greedily: from the last chosen track it rates each unused candidate, takes the best
 * one and repeats until the wanted length or the end of the pool. AutoSetJob::begin filters and
 * orders the library into compact candidates and picks the first track, step does the rating in
 * slices, and take hands over the finished paths and name. placeDone links the places by resetting
 * the scan and setting the next energy target. generateAutoSet runs the same job in one go.
 */
#include "mixlab/auto_set.h"

#include "analysis/key_notation.h"
#include "app/text.h"
#include "mixlab/candidate_order.h"
#include "mixlab/lab_state.h"
#include "mixlab/transition_rating.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zol {

const char* const kEnergyProfileLabels[5] = {
    "1 · Libre / Fluido (Armónico natural)",   "2 · Warm-Up → Peak Time (Subida 4 → 9)",
    "3 · Peak Time (Todo arriba 8 → 10)",      "4 · Montaña Rusa (Olas de energía)",
    "5 · After / Cierre (Bajada 9 → 4)",
};

namespace {

constexpr float kPi = 3.14159f;
constexpr size_t kMaxNameBytes = 127;

bool hasTempo(double bpm) { return std::isfinite(bpm) && bpm > 0.0; }

} // namespace

double trackEnergy(const LibraryTrack& t) {
    // Two points per star, so one star gives 2 and five give 10.
    if (t.rating >= 1) return std::min(10.0, 2.0 * t.rating);
    // 128 BPM gives 13 * 0.22 + 4 = 6.86; the upper limit of 9.5 is reached at 140 BPM.
    if (hasTempo(t.bpm)) return std::clamp((t.bpm - 115.0) * 0.22 + 4.0, 2.0, 9.5);
    return 6.42;
}

float energyTarget(int32_t profile, float t) {
    switch (profile) {
    case WarmUp: return 4.5f + 4.8f * t;
    case PeakTime: return 8.0f + 1.5f * std::sin(kPi * t);
    // Runs through one and a quarter waves: 6.5 at the start, a peak of 9 at t = 0.2, a low of 4
    // at 0.6 and 9 again at the end.
    case RollerCoaster: return 6.5f + 2.5f * std::sin(2.5f * kPi * t);
    case Closing: return 8.8f - 4.3f * t;
    default: return 0.0f;
    }
}

std::string autoSetName(const std::string& style) {
    std::string name = "Set " + (style == kAllStyles ? std::string("Armónico") : style);
    name.resize(utf8CutLength(name, kMaxNameBytes));
    return name;
}

namespace {

// Key score of every step between keys, 24 standing for "no key" (the rating's own rule).
struct KeyTable {
    // First index the outgoing key, second the incoming one.
    int32_t score[25][25];
    KeyTable() {
        for (int a = 0; a < 25; ++a)
            for (int b = 0; b < 25; ++b) score[a][b] = keyRelationScore(a < kKeyCount ? a : -1, b < kKeyCount ? b : -1, nullptr);
    }
};

// Maps an invalid key to slot 24, which keeps table indexes in range.
int32_t keySlot(int32_t key) { return validKey(key) ? key : kKeyCount; }

} // namespace

bool AutoSetJob::begin(const std::vector<LibraryTrack>& tracks, const std::string& style, int32_t profile,
                       int32_t length, const std::wstring& referencePath) {
    // Buffers are kept from one generation to the next: a large library is not copied into
    // fresh memory every time.
    active_ = finished_ = false;
    pool_.clear();
    chosen_.clear();
    // Folding goes through Unicode decomposition: each distinct genre is folded once.
    std::unordered_map<std::string, int32_t> genreIds;
    std::unordered_map<std::string, int32_t> foldedIds;
    // Two maps work together: genreIds spares folding a spelling already seen, and foldedIds gives
    // spellings that fold alike the same id.
    auto genreId = [&](const std::string& g) -> int32_t {
        if (g.empty()) return -1;
        auto it = genreIds.find(g);
        if (it != genreIds.end()) return it->second;
        const int32_t id = foldedIds.emplace(foldForSearch(g), int32_t(foldedIds.size())).first->second;
        genreIds.emplace(g, id);
        return id;
    };
    std::unordered_map<std::string, int32_t> artistIds;
    // 2. Pool.
    const bool everyStyle = style == kAllStyles;
    int32_t wanted = -2;
    bool emptyGenreWanted = false;  // an empty genre folds to "", which only an empty style matches
    if (!everyStyle) {
        const std::string f = foldForSearch(style);
        emptyGenreWanted = f.empty();
        wanted = foldedIds.emplace(f, int32_t(foldedIds.size())).first->second;
    }
    std::vector<const LibraryTrack*>& pool = records_;
    pool.clear();
    pool.reserve(tracks.size());
    for (const LibraryTrack& t : tracks) {
        // What gets past here has a finite, positive bpm, which the ordering and the ramp bonus
        // count on.
        if (t.missing || !hasTempo(t.bpm)) continue;
        if (!everyStyle && (t.genre.empty() ? !emptyGenreWanted : genreId(t.genre) != wanted)) continue;
        pool.push_back(&t);
    }
    if (pool.empty()) {
        paths_.clear();
        // active_ is still false, so step reports true at once and take returns a result with
        // generated false.
        return false;
    }
    // 3. Order.
    if (profile == WarmUp) sortByBpmAscending(pool.data(), pool.data() + pool.size());
    else if (profile == Closing) sortByBpmDescending(pool.data(), pool.data() + pool.size());
    pool_.reserve(pool.size());
    paths_.resize(pool.size());  // the kept strings are written over in place
    for (size_t i = 0; i < pool.size(); ++i) {
        const LibraryTrack* t = pool[i];
        int32_t artist = -1;
        if (!t->artist.empty()) {
            auto it = artistIds.find(t->artist);
            if (it == artistIds.end()) it = artistIds.emplace(t->artist, int32_t(artistIds.size())).first;
            artist = it->second;
        }
        // The values follow the field order of Candidate. pool_[i] and paths_[i] must stay the
        // same track, since the chosen indexes are used on both.
        pool_.push_back({effectiveTempo(*t), t->bpm, trackEnergy(*t), keySlot(t->key), genreId(t->genre), artist});
        paths_[i].assign(t->path);
    }
    // These pointers lead into the caller's vector and must not outlive the call; clear keeps the
    // capacity for the next generation.
    pool.clear();
    // 4. First track.
    size_t first = 0;
    // Only Free starts from the reference track. If that track was filtered out, or under another
    // profile, the set starts at the head of the pool, which is the slowest track for WarmUp and
    // the fastest for Closing.
    if (profile == Free && !referencePath.empty())
        for (size_t i = 0; i < paths_.size(); ++i)
            if (paths_[i] == referencePath) {
                first = i;
                break;
            }
    profile_ = profile;
    wanted_ = size_t(std::max(length, 1));
    // Length 10 gives a span of 9, so the tenth track lands on t = 1. The minimum of 1 prevents a
    // division by zero for a set of one.
    span_ = float(std::max(length - 1, 1));
    used_.assign(pool_.size(), 0);
    chosen_.reserve(std::min(wanted_, pool_.size()));
    chosen_.push_back(first);
    used_[first] = 1;
    name_ = autoSetName(style);
    active_ = true;
    finished_ = placeDone();
    return true;
}

double AutoSetJob::score(const Candidate& a, const Candidate& c, double target) const {
    // Built once, on the first call, and shared by all jobs.
    static const KeyTable keys;
    // The affinity of zol::rateTransition with half and double tempo allowed.
    const double keyScore = keys.score[a.key][c.key];
    double base;
    if (a.tempo <= 0.0 || c.tempo <= 0.0) {
        base = 0.65 * keyScore + 12.0;
    } else {
        // The ratio is also tried doubled and halved, and the nearest to 1 wins. From 128 to 64, r
        // is 0.5 and h is 0, so g becomes 2, diff is 0 and the tempo earns 25 - 3 = 22 points.
        const double r = c.tempo / a.tempo;
        const double e = std::fabs(r - 1.0);
        const double h = std::fabs(2.0 * r - 1.0);
        const double l = std::fabs(r / 2.0 - 1.0);
        double g = 1.0;
        if (e > h) g = h <= l ? 2.0 : 0.5;
        else if (e > l) g = 0.5;
        const double diff = 100.0 * std::fabs(g * r - 1.0);
        // Falls linearly to zero at a difference of 8 percent: 128 to 130 is 1.56 percent and
        // gives about 20.1.
        double tempoPoints = 25.0 * std::max(0.0, 1.0 - 0.125 * diff);
        if (g != 1.0) tempoPoints -= 3.0;
        base = 0.65 * keyScore + tempoPoints;
    }
    double style = 5.0;
    if (a.genre >= 0 && c.genre >= 0) style = a.genre == c.genre ? 10.0 : 4.0;
    // Rounded and clamped before the set's own terms, so the final score may leave 0..100.
    double s = std::clamp(std::round(base + style), 0.0, 100.0);
    // 5.2 The set's own terms.
    if (a.artist >= 0 && a.artist == c.artist) s -= 22.0;
    if (profile_ != Free) s -= 5.5 * std::fabs(c.energy - target);
    // Rewards a rise of at most 3 BPM: from 128, 131 gets the bonus and 132 does not.
    if (profile_ == WarmUp && a.bpm <= c.bpm && c.bpm <= a.bpm + 3.0) s += 14.0;
    if (profile_ == Closing && a.bpm - 3.0 <= c.bpm && c.bpm <= a.bpm) s += 14.0;
    return s;
}

// Starts the next place, or ends the set; true when the set is complete.
bool AutoSetJob::placeDone() {
    if (chosen_.size() >= wanted_ || chosen_.size() >= pool_.size()) return true;
    // The number of tracks chosen so far is the index of the place about to be filled.
    target_ = energyTarget(profile_, float(chosen_.size()) / span_);
    scan_ = 0;
    // Below any score: the deductions reach at most 22 + 5.5 * 10 = 77. best_ equal to the pool
    // size means nothing found yet.
    bestScore_ = -99999.0;
    best_ = pool_.size();
    return false;
}

bool AutoSetJob::step(size_t budget) {
    if (!active_) return true;
    size_t rated = 0;
    const size_t n = pool_.size();
    while (!finished_) {
        const Candidate& a = pool_[chosen_.back()];
        for (; scan_ < n; ++scan_) {
            // Leaves scan_, bestScore_ and best_ as they are, so the next call resumes at this
            // candidate and the budget does not alter the set. Used tracks cost no budget.
            if (budget > 0 && rated >= budget) return false;
            if (used_[scan_]) continue;
            const double s = score(a, pool_[scan_], target_);
            ++rated;
            // Only a strictly higher score wins: among equals the earliest in pool order stays.
            if (s > bestScore_) {
                bestScore_ = s;
                best_ = scan_;
            }
        }
        if (best_ == n) {
            finished_ = true;
            break;
        }
        chosen_.push_back(best_);
        used_[best_] = 1;
        // Must follow the push, because placeDone counts chosen_ and restarts the scan from it.
        finished_ = placeDone();
    }
    return true;
}

AutoSetResult AutoSetJob::take() {
    AutoSetResult out;
    if (!active_ || !finished_) return out;
    out.generated = true;
    out.paths.reserve(chosen_.size());
    // Copied, not moved, so the next begin can write over the strings in paths_.
    for (size_t i : chosen_) out.paths.push_back(paths_[i]);
    out.name = name_;
    // A second take therefore returns generated false.
    active_ = finished_ = false;
    return out;
}

AutoSetResult generateAutoSet(const std::vector<LibraryTrack>& tracks, const std::string& style, int32_t profile,
                              int32_t length, const std::wstring& referencePath) {
    AutoSetJob job;
    if (!job.begin(tracks, style, profile, length, referencePath)) return {};
    // A budget of 0 has no limit, so the first call already completes the set.
    while (!job.step(0)) {
    }
    return job.take();
}

} // namespace zol
