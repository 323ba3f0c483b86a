#include "mixlab/discover_list.h"

#include "app/text.h"
#include "library/library.h"
#include "mixlab/candidate_order.h"
#include "mixlab/lab_frame.h"
#include "mixlab/lab_state.h"
#include "mixlab/transition_rating.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zol {

namespace {

// Folding a genre goes through Unicode decomposition: far too slow for every track of every
// frame. Each record's genre is remembered with a pointer to its folded form, refolded only when
// the record's genre text changed (or the library grew); equal genres share one folded text.
struct GenreFolds {
    std::vector<std::string> raw;
    std::vector<const std::string*> folded;
    std::unordered_map<std::string, std::string> byGenre;

    const std::string& of(const std::string& genre) {
        auto it = byGenre.find(genre);
        if (it == byGenre.end()) it = byGenre.emplace(genre, foldForSearch(genre)).first;
        return it->second;
    }
    const std::string& at(size_t i, const std::string& genre) {
        if (i >= folded.size()) {
            raw.resize(i + 1);
            folded.resize(i + 1, nullptr);
        }
        if (!folded[i] || raw[i] != genre) {
            raw[i] = genre;
            folded[i] = &of(genre);
        }
        return *folded[i];
    }
};

GenreFolds genreFolds;

bool hasTempo(double bpm) { return std::isfinite(bpm) && bpm > 0.0; }

int32_t hotCueCount(const LibraryTrack& t) {
    int32_t n = 0;
    for (double c : t.hotCues)
        if (c >= 0.0) ++n;
    return n;
}

} // namespace

void buildDiscoverCandidates(Library& library) {
    auto& rows = mixLab.candidates;
    rows.clear();
    const LibraryTrack* ref = library.find(mixLab.referencePath);
    if (!ref) return;
    const std::vector<LibraryTrack>& tracks = library.tracks;
    const size_t refIndex = size_t(ref - tracks.data());
    const int32_t k = mixLab.keyFilter != -1 ? mixLab.keyFilter : ref->key;
    const std::string& refGenre = genreFolds.at(refIndex, ref->genre);
    const bool styleFiltered = mixLab.styleFilter != kAllStyles;
    const std::string& styleWanted = genreFolds.of(mixLab.styleFilter);
    const bool sameStyle = mixLab.sameStyleOnly && !ref->genre.empty();
    const bool refTempo = hasTempo(ref->bpm);

    for (size_t i = 0; i < tracks.size(); ++i) {
        const LibraryTrack& t = tracks[i];
        if (i == refIndex || t.missing) continue;
        const std::string& genre = genreFolds.at(i, t.genre);
        if (styleFiltered && genre != styleWanted) continue;
        if (sameStyle && genre != refGenre) continue;
        MixCandidate c;
        const char* relation = "";
        c.score = rateTransitionFolded(*ref, k, refGenre, t, genre, mixLab.allowHalfDouble, c.keyScore, &relation,
                                       c.bpmDiffPct, c.pitchPct);
        // Tracks without a tempo are never turned away by the tempo limit.
        if (refTempo && hasTempo(t.bpm) && c.bpmDiffPct > mixLab.bpmTolerance) continue;
        if (c.score < mixLab.minAffinity) continue;
        if (mixLab.strongHarmonyOnly && c.keyScore < 85) continue;
        c.path = t.path;
        c.relation = relation;
        c.hotCueCount = hotCueCount(t);
        rows.push_back(std::move(c));
    }
    const std::wstring& deckA = mixLabFrame.deckPath[0];
    const std::wstring& deckB = mixLabFrame.deckPath[1];
    std::sort(rows.begin(), rows.end(),
              [&](const MixCandidate& x, const MixCandidate& y) { return candidateLess(deckA, deckB, x, y); });

    // Deck rows on top, deck A first: they ignore every filter and are rated with the reference's
    // own key.
    for (int d = 1; d >= 0; --d) {
        const std::wstring& path = mixLabFrame.deckPath[d];
        if (path.empty()) continue;
        const LibraryTrack* t = library.find(path);
        if (!t) continue;
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const MixCandidate& c) { return c.path == path; }),
                   rows.end());
        MixCandidate c;
        const char* relation = "";
        c.score = rateTransitionFolded(*ref, ref->key, refGenre, *t, genreFolds.at(size_t(t - tracks.data()), t->genre),
                                       mixLab.allowHalfDouble, c.keyScore, &relation, c.bpmDiffPct, c.pitchPct);
        c.path = path;
        c.relation = mixLabFrame.deckPlaying[d] ? kPinnedPlaying[d] : kPinnedLoaded[d];
        c.hotCueCount = hotCueCount(*t);
        rows.insert(rows.begin(), std::move(c));
    }
}

std::vector<std::wstring> discoverDragPaths(size_t row) {
    const auto& rows = mixLab.candidates;
    if (row >= rows.size()) return {};
    const auto& sel = mixLab.candidateSelection;
    if (sel.empty() || !sel.count(rows[row].path)) return {rows[row].path};
    std::vector<std::wstring> out;
    for (const MixCandidate& c : rows)
        if (sel.count(c.path)) out.push_back(c.path);
    return out;
}

std::vector<std::wstring> discoverSendList() {
    std::vector<std::wstring> out;
    if (!mixLab.referencePath.empty()) out.push_back(mixLab.referencePath);
    const auto& rows = mixLab.candidates;
    for (const MixCandidate& c : rows)
        if (mixLab.candidateSelection.count(c.path)) out.push_back(c.path);
    if (out.size() < 2 && !rows.empty())
        for (size_t i = 0; i < std::min<size_t>(rows.size(), 5); ++i) out.push_back(rows[i].path);
    return out;
}

} // namespace zol
