#include "mixlab/library_audit.h"

#include "app/text.h"
#include "mixlab/lab_state.h"

#include <unordered_map>

namespace zol {

namespace {

// The first diagnosis that holds, in the order kind 1, 2, 3, 0; false when the track is healthy.
bool diagnose(const LibraryTrack& t, int32_t& kind, const char*& problem) {
    if (t.bpm > 0.0 && t.bpm < 68.0) {
        kind = 1, problem = "BPM bajo (<68): ¿mitad de tempo (×2)?";
    } else if (t.bpm > 185.0) {
        kind = 2, problem = "BPM muy alto (>185): ¿doble tempo (÷2)?";
    } else if (t.duration > 0.0 && t.duration < 45.0) {
        kind = 3, problem = "Pista muy corta (<45 s: jingle/efecto)";
    } else if (!(t.bpm > 0.0) || t.key < 0) {
        // A non-finite tempo counts as no tempo.
        kind = 0, problem = "Sin BPM o sin tonalidad analizada";
    } else {
        return false;
    }
    return true;
}

} // namespace

namespace {

// The search form of "artist title" into `out`: plain ASCII is folded in place, without the
// Unicode round trip and without a new string.
void foldedKey(const LibraryTrack& t, std::string& out) {
    out.assign(t.artist).append(" ").append(t.title);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = foldForSearch(out);
            return;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

} // namespace

void auditLibrary(const std::vector<LibraryTrack>& tracks) {
    mixLab.duplicates.clear();
    mixLab.warnings.clear();
    mixLab.auditDone = true;
    // First track of each key, found by the key's hash; a hit is confirmed by comparing the keys
    // (so two songs whose keys only share a hash are never paired).
    std::unordered_multimap<size_t, const LibraryTrack*> firstSeen;
    firstSeen.reserve(tracks.size());
    std::string key, other;
    const std::hash<std::string> hasher;
    for (const LibraryTrack& t : tracks) {
        if (t.missing) continue;
        foldedKey(t, key);
        if (key.size() > 4) {
            const size_t h = hasher(key);
            auto [it, end] = firstSeen.equal_range(h);
            for (; it != end; ++it) {
                foldedKey(*it->second, other);
                if (other == key) break;
            }
            if (it == end) {
                firstSeen.emplace(h, &t);
            } else if (it->second->path == t.path) {
                it->second = &t;
            } else if (mixLab.duplicates.size() < kAuditDuplicateCap) {
                const LibraryTrack& a = *it->second;
                mixLab.duplicates.push_back({a.path, t.path, t.title, t.artist, a.duration, t.duration});
            }
        }
        int32_t kind = 0;
        const char* problem = "";
        if (diagnose(t, kind, problem)) mixLab.warnings.push_back({t.path, t.title, problem, t.bpm, t.duration, kind});
    }
}

} // namespace zol
