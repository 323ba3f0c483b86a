#include "mixlab/library_audit.h"

#include "app/text.h"
#include "mixlab/lab_state.h"

#include <map>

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

void auditLibrary(const std::vector<LibraryTrack>& tracks) {
    mixLab.duplicates.clear();
    mixLab.warnings.clear();
    mixLab.auditDone = true;
    std::map<std::string, const LibraryTrack*> firstSeen;
    for (const LibraryTrack& t : tracks) {
        if (t.missing) continue;
        const std::string key = foldForSearch(t.artist + " " + t.title);
        if (key.size() > 4) {
            auto it = firstSeen.find(key);
            if (it == firstSeen.end()) {
                firstSeen.emplace(key, &t);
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
