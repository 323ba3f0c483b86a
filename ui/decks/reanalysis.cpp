// The re-analysis of a deck's tempo and grid: started on a task of its own at below-normal
// priority, collected once per frame by App::update, and the grid edits of the deck views stored
// field by field. UI thread, except reanalyzeTask, which reads only the track's samples.
#include "app/app.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "analysis/tempo_detect.h"
#include "decks/deck_rules.h"
#include "platform/thread_priority.h"

namespace zol {

void App::reanalyze(int deck) {
    if (!validDeck(deck)) return;
    DeckState& s = decks[size_t(deck)];
    // 1.
    if (!s.track || reanalysisFutures[size_t(deck)].valid()) return;
    // 2.
    reanalysisPaths[size_t(deck)] = s.path;
    s.reanalysisPath = s.path;
    // 3.
    reanalysisFutures[size_t(deck)] =
        std::async(std::launch::async, &App::reanalyzeTask, s.track, settings.minBpm, settings.maxBpm);
}

BeatInfo App::reanalyzeTask(TrackPtr track, double minBpm, double maxBpm) {
    platform::lowerCurrentThreadPriority(platform::ThreadPriority::BelowNormal);
    if (!track) return BeatInfo{};
    return detectTempo(track->samples.data(), track->frameCount, track->sampleRate, minBpm, maxBpm, nullptr);
}

void App::collectReanalysis() {
    for (size_t d = 0; d < 2; ++d) {
        std::future<BeatInfo>& f = reanalysisFutures[d];
        if (!f.valid() || f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
        const BeatInfo r = f.get();
        DeckState& s = decks[d];
        const bool sameTrack = s.track && s.path == reanalysisPaths[d];
        if (sameTrack && r.bpm > 0.0 && std::isfinite(r.bpm)) {
            s.analysis.bpm = r.bpm;
            s.analysis.anchor = std::isfinite(r.firstBeat) ? r.firstBeat : 0.0;
            s.analysis.analyzed = true;
            s.analysis.analysisVersion = GridDetected;
            storeDeckGrid(int(d));
            char text[64];
            std::snprintf(text, sizeof text, "BPM recalculado: %.2f", r.bpm);
            setStatus(text, false);
        } else if (sameTrack) {
            // The deck keeps its grid. A result for a track no longer on the deck says nothing:
            // a warning now would seem to be about the track that replaced it.
            setStatus("No se detectó un pulso claro; usa TAP o escribe el BPM.", true);
        }
        reanalysisPaths[d].clear();
        s.reanalysisPath.clear();
    }
}

void App::storeDeckGrid(int deck) {
    if (!validDeck(deck)) return;
    DeckState& s = decks[size_t(deck)];
    publishDeckGrid(deck);
    // Only the grid goes into the record: the library may hold newer cues, names or a key.
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    TrackAnalysis stored;
    if (!library.getAnalysis(s.path, stored)) return;
    stored.bpm = s.analysis.bpm;
    stored.anchor = s.analysis.anchor;
    stored.analyzed = s.analysis.analyzed;
    stored.analysisVersion = s.analysis.analysisVersion;
    library.setAnalysis(s.path, stored);
}

}  // namespace zol
