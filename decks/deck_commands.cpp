// The command path between the decks' UI-side records and the audio thread: commands into the
// engine's ring, the acknowledgement of loads and unloads, the grid published to the engine and
// the cue points brought back from it. UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include "decks/deck_commands.h"
#include "decks/deck_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace zol {

namespace {

constexpr double kCueEpsilon = 1e-6;

} // namespace

const char* const kRingFullText = "Cola de órdenes de audio llena (¿audio detenido?).";

bool pushDeckCommand(EngineControls& engine, int deck, int code, double value, int arg, const Track* object,
                     int32_t seq) {
    AudioCommand c;
    c.code = uint8_t(code);
    c.deck = uint8_t(deck);
    c.arg = arg;
    c.value = value;
    c.object = object;
    c.seq = seq;
    c.stemSet = nullptr;
    return engine.commands.push(c);
}

bool App::sendAudioCommand(int deck, int code, double value, int arg) {
    if (pushDeckCommand(engine, deck, code, value, arg, nullptr, 0)) return true;
    setStatus(kRingFullText, true);
    return false;
}

bool App::sendTrackCommand(int deck, const std::shared_ptr<Track>& track) {
    if (!validDeck(deck)) return false;
    DeckState& s = decks[size_t(deck)];
    const int32_t seq = s.loadSeq + 1;
    const int code = track ? CmdLoad : CmdUnload;
    // The shared pointer held by the caller keeps the track alive until the retired list takes
    // its own reference, so the audio thread may install it at once.
    if (!pushDeckCommand(engine, deck, code, 0.0, 0, track.get(), seq)) return false;
    s.loadSeq = seq;
    s.retired.push_back(RetiredTrack{seq, track});
    return true;
}

double App::deckDuration(int deck) const {
    if (!validDeck(deck)) return 0.0;
    const Track* t = decks[size_t(deck)].track.get();
    if (!t || t->sampleRate == 0) return 0.0;
    return double(t->frameCount) / double(t->sampleRate);
}

double App::deckPosition(int deck) const {
    if (!validDeck(deck)) return 0.0;
    const Track* t = decks[size_t(deck)].track.get();
    if (!t || t->sampleRate == 0) return 0.0;
    return engine.status[size_t(deck)].position.load(std::memory_order_relaxed) / double(t->sampleRate);
}

double App::beatSeconds(int deck) const {
    if (!validDeck(deck)) return 0.0;
    const double bpm = decks[size_t(deck)].analysis.bpm;
    return bpm > 0.0 ? 60.0 / bpm : 0.0;
}

void App::publishDeckGrid(int deck) {
    if (!validDeck(deck)) return;
    const TrackAnalysis& a = decks[size_t(deck)].analysis;
    DeckControls& c = engine.controls[size_t(deck)];
    c.bpm.exchange(std::isfinite(a.bpm) && a.bpm > 0.0 ? a.bpm : 0.0);
    c.firstBeat.exchange(std::isfinite(a.anchor) ? a.anchor : 0.0);
}

void App::releaseDeckTracks() {
    for (int d = 0; d < 2; ++d) {
        DeckState& s = decks[size_t(d)];
        const uint32_t ack = engine.status[size_t(d)].loadSeqAck.load(std::memory_order_acquire);
        size_t i = 0;
        while (i < s.retired.size()) {
            const uint32_t seq = uint32_t(s.retired[i].seq);
            if (ack < seq) {
                ++i;
                continue;
            }
            if (seq == ack) s.track = s.retired[i].track;
            s.retired.erase(s.retired.begin() + std::ptrdiff_t(i));
        }
    }
}

void App::pullDeckCues(int deck, bool force) {
    if (!validDeck(deck)) return;
    DeckState& s = decks[size_t(deck)];
    if (!s.track || s.path.empty() || s.path != s.track->path) return;
    const double r = double(s.track->sampleRate);
    if (!(r > 0.0)) return;
    const DeckStatus& st = engine.status[size_t(deck)];
    // The deck's copy is brought up to date on every pull, so what differs here is exactly
    // what the audio thread changed since the last pull (or since the load).
    bool cueChanged = false;
    std::array<bool, kHotCueCount> hotChanged{};
    std::array<bool, kHotCueCount> nameCleared{};
    const double c = st.cuePoint.load(std::memory_order_relaxed) / r;
    if (std::isfinite(c) && std::fabs(c - s.analysis.cue) > kCueEpsilon) {
        s.analysis.cue = c;
        cueChanged = true;
    }
    for (size_t k = 0; k < kHotCueCount; ++k) {
        const double h = st.hotCues[k].load(std::memory_order_relaxed);
        double& mine = s.analysis.hotCues[k];
        if (!std::isfinite(h)) continue;
        if (h < 0.0) {
            if (std::fabs(mine - -1.0) > kCueEpsilon) {
                mine = -1.0;
                s.analysis.cueNames[k].clear();
                hotChanged[k] = true;
                nameCleared[k] = true;
            }
        } else if (std::fabs(h / r - mine) > kCueEpsilon) {
            mine = h / r;
            hotChanged[k] = true;
        }
    }
    const bool changed = cueChanged || std::find(hotChanged.begin(), hotChanged.end(), true) != hotChanged.end();
    if (!changed && !force) return;
    // Only what changed on the deck goes back, field by field: the library may hold newer data
    // for everything else (a cue name edited in the browser, a grid from the background
    // analysis or an import, another program syncing the database), and the deck's copy of
    // it is as old as the load.
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    TrackAnalysis stored;
    if (!library.getAnalysis(s.path, stored)) return;
    if (cueChanged) stored.cue = s.analysis.cue;
    for (size_t k = 0; k < kHotCueCount; ++k) {
        if (hotChanged[k]) stored.hotCues[k] = s.analysis.hotCues[k];
        if (nameCleared[k]) stored.cueNames[k].clear();
    }
    library.setAnalysis(s.path, stored);
    // The names the deck shows follow the library's from here on.
    s.analysis.cueNames = stored.cueNames;
}

} // namespace zol
