#include "mixlab/auto_set.h"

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
    if (t.rating >= 1) return std::min(10.0, 2.0 * t.rating);
    if (hasTempo(t.bpm)) return std::clamp((t.bpm - 115.0) * 0.22 + 4.0, 2.0, 9.5);
    return 6.42;
}

float energyTarget(int32_t profile, float t) {
    switch (profile) {
    case WarmUp: return 4.5f + 4.8f * t;
    case PeakTime: return 8.0f + 1.5f * std::sin(kPi * t);
    case RollerCoaster: return 6.5f + 2.5f * std::sin(2.5f * kPi * t);
    case Closing: return 8.8f - 4.3f * t;
    default: return 0.0f;
    }
}

std::string autoSetName(const std::string& style) {
    std::string name = "Set " + (style == kAllStyles ? std::string("Armónico") : style);
    if (name.size() > kMaxNameBytes) {
        size_t cut = kMaxNameBytes;
        // Back over continuation bytes to the start of the character that would be split.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

AutoSetResult generateAutoSet(const std::vector<LibraryTrack>& tracks, const std::string& style, int32_t profile,
                              int32_t length, const std::wstring& referencePath) {
    AutoSetResult out;
    // Folding goes through Unicode decomposition: each distinct genre is folded once.
    std::unordered_map<std::string, std::string> folds;
    auto folded = [&](const std::string& g) -> const std::string& {
        auto it = folds.find(g);
        if (it == folds.end()) it = folds.emplace(g, foldForSearch(g)).first;
        return it->second;
    };
    // 2. Pool.
    const bool everyStyle = style == kAllStyles;
    const std::string wanted = everyStyle ? std::string() : foldForSearch(style);
    std::vector<const LibraryTrack*> pool;
    pool.reserve(tracks.size());
    for (const LibraryTrack& t : tracks) {
        if (t.missing || !hasTempo(t.bpm)) continue;
        if (!everyStyle && folded(t.genre) != wanted) continue;
        pool.push_back(&t);
    }
    if (pool.empty()) return out;
    // 3. Order.
    if (profile == WarmUp) sortByBpmAscending(pool.data(), pool.data() + pool.size());
    else if (profile == Closing) sortByBpmDescending(pool.data(), pool.data() + pool.size());
    std::vector<const std::string*> genres(pool.size());
    std::vector<double> energy(pool.size());
    for (size_t i = 0; i < pool.size(); ++i) {
        genres[i] = &folded(pool[i]->genre);
        energy[i] = trackEnergy(*pool[i]);
    }
    // 4. First track.
    size_t first = 0;
    if (profile == Free && !referencePath.empty())
        for (size_t i = 0; i < pool.size(); ++i)
            if (pool[i]->path == referencePath) {
                first = i;
                break;
            }
    std::vector<char> used(pool.size(), 0);
    const size_t wantedSize = size_t(std::max(length, 1));
    out.paths.reserve(std::min(wantedSize, pool.size()));
    out.paths.push_back(pool[first]->path);
    used[first] = 1;
    size_t usedCount = 1;
    size_t last = first;
    // 5. Greedy follow-ups.
    const float span = float(std::max(length - 1, 1));
    while (out.paths.size() < wantedSize && usedCount < pool.size()) {
        const float t = float(out.paths.size()) / span;
        const double target = energyTarget(profile, t);
        const LibraryTrack& a = *pool[last];
        double bestScore = -99999.0;
        size_t best = pool.size();
        int32_t keyScore = 0;
        const char* relation = nullptr;
        double diff = 0.0, pitch = 0.0;
        for (size_t i = 0; i < pool.size(); ++i) {
            if (used[i]) continue;
            const LibraryTrack& c = *pool[i];
            double score = rateTransitionFolded(a, a.key, *genres[last], c, *genres[i], true, keyScore, &relation, diff,
                                                pitch);
            if (!a.artist.empty() && a.artist == c.artist) score -= 22.0;
            if (profile != Free) score -= 5.5 * std::fabs(energy[i] - target);
            if (profile == WarmUp && a.bpm <= c.bpm && c.bpm <= a.bpm + 3.0) score += 14.0;
            if (profile == Closing && a.bpm - 3.0 <= c.bpm && c.bpm <= a.bpm) score += 14.0;
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        if (best == pool.size()) break;
        out.paths.push_back(pool[best]->path);
        used[best] = 1;
        ++usedCount;
        last = best;
    }
    // 6.
    out.name = autoSetName(style);
    out.generated = true;
    return out;
}

} // namespace zol
