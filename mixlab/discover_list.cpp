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
    const LibraryTrack* ref = library.find(mixLab.referencePath);
    if (!ref) {
        rows.clear();
        return;
    }
    const std::vector<LibraryTrack>& tracks = library.tracks;
    const size_t refIndex = size_t(ref - tracks.data());
    const int32_t k = mixLab.keyFilter != -1 ? mixLab.keyFilter : ref->key;
    const std::string& refGenre = genreFolds.at(refIndex, ref->genre);
    const bool styleFiltered = mixLab.styleFilter != kAllStyles;
    const std::string& styleWanted = genreFolds.of(mixLab.styleFilter);
    const bool sameStyle = mixLab.sameStyleOnly && !ref->genre.empty();
    const bool refTempo = hasTempo(ref->bpm);

    const std::wstring& deckA = mixLabFrame.deckPath[0];
    const std::wstring& deckB = mixLabFrame.deckPath[1];
    // Rows are filled in place over last frame's, so their strings keep their buffers and a
    // steady frame allocates nothing here.
    size_t n = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const LibraryTrack& t = tracks[i];
        if (i == refIndex || t.missing) continue;
        const std::string& genre = genreFolds.at(i, t.genre);
        if (styleFiltered && genre != styleWanted) continue;
        if (sameStyle && genre != refGenre) continue;
        int32_t keyScore = 0;
        double diff = 0, pitch = 0;
        const char* relation = "";
        const int32_t score = rateTransitionFolded(*ref, k, refGenre, t, genre, mixLab.allowHalfDouble, keyScore,
                                                   &relation, diff, pitch);
        // Tracks without a tempo are never turned away by the tempo limit.
        if (refTempo && hasTempo(t.bpm) && diff > mixLab.bpmTolerance) continue;
        if (score < mixLab.minAffinity) continue;
        if (mixLab.strongHarmonyOnly && keyScore < 85) continue;
        // The deck tracks are put back on top below, rated with the reference's own key.
        if ((!deckA.empty() && t.path == deckA) || (!deckB.empty() && t.path == deckB)) continue;
        if (n == rows.size()) rows.emplace_back();
        MixCandidate& c = rows[n++];
        c.path.assign(t.path);
        c.score = score;
        c.keyScore = keyScore;
        c.relation.assign(relation);
        c.bpmDiffPct = diff;
        c.pitchPct = pitch;
        c.hotCueCount = hotCueCount(t);
    }
    rows.resize(n);
    // No row is pinned any more, so the deck paths need not be compared on every comparison.
    static const std::wstring kNone;
    std::sort(rows.begin(), rows.end(),
              [](const MixCandidate& x, const MixCandidate& y) { return candidateLess(kNone, kNone, x, y); });

    // Deck rows on top, deck A first: they ignore every filter and are rated with the reference's
    // own key.
    for (int d = 1; d >= 0; --d) {
        const std::wstring& path = mixLabFrame.deckPath[d];
        if (path.empty()) continue;
        const LibraryTrack* t = library.find(path);
        if (!t) continue;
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
