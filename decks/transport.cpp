// Transport, SYNC and the MASTER deck: play with phase alignment, the tempo ratio between the
// decks, switching SYNC with its checks and range widening, the roles settled every frame, tap
// tempo and the command-line start options. The engine does the continuous following on its
// own thread; this side decides who follows whom. UI thread only.
#include "app/app.h"

#include "decks/deck_rules.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zol {

namespace {

constexpr double kMinSyncRatio = 0.25;
constexpr double kRangeSlack = 1e-6;
constexpr double kRangeReturnMargin = 0.002;  // the saved range returns 0.2 points inside it
constexpr double kBendAtRest = 1e-6;
constexpr double kOutOfPhase = 0.06;           // beats (or bars) of phase error worth a warning
constexpr double kPitchWriteEpsilon = 1e-7;
constexpr double kTapSeriesGap = 2.0;          // seconds without a tap end a series
constexpr size_t kMaxTaps = 8;
constexpr double kSameFrame = 1e-9;
constexpr int32_t kGridByHand = 3;

std::string wholeNumber(double v) { return std::to_string(std::lround(v)); }

} // namespace

double App::tempoRatio(int a, int b) const {
    if (!validDeck(a) || !validDeck(b)) return 1.0;
    return tempoRatioFor(decks[size_t(a)].analysis.bpm, engine.controls[size_t(a)].pitch.load(std::memory_order_relaxed),
                         decks[size_t(b)].analysis.bpm, engine.controls[size_t(b)].pitch.load(std::memory_order_relaxed));
}

void App::togglePlay(int deck) {
    if (!validDeck(deck)) return;
    const int o = 1 - deck;
    // 1.
    if (!decks[size_t(deck)].track) return;
    // 2.
    const bool wasPlaying = engine.status[size_t(deck)].playing.load(std::memory_order_relaxed);
    sendAudioCommand(deck, CmdPlayPause, 0.0, 0);
    // 3.
    if (wasPlaying || !settings.syncPhase) return;
    const DeckControls& own = engine.controls[size_t(deck)];
    const DeckControls& other = engine.controls[size_t(o)];
    if (own.syncTarget.load(std::memory_order_relaxed) == o) {
        // 4. A follower that starts lands on its master's beat.
        sendAudioCommand(deck, CmdPhaseAlign, 0.0, o);
    } else if (other.syncTarget.load(std::memory_order_relaxed) == deck &&
               engine.status[size_t(o)].playing.load(std::memory_order_relaxed)) {
        // 5. A MASTER that starts lands in phase with the follower already playing.
        const double r = std::max(other.syncRatio.load(std::memory_order_relaxed), kMinSyncRatio);
        sendAudioCommand(deck, CmdPhaseAlign, 1.0 / r, o);
    }
}

void App::setSync(int deck, bool on) {
    if (!validDeck(deck)) return;
    const int o = 1 - deck;
    DeckState& s = decks[size_t(deck)];
    DeckControls& c = engine.controls[size_t(deck)];
    // 1.
    if (!on) {
        s.sync = false;
        c.syncTarget.exchange(-1);
        return;
    }
    // 2-3.
    if (!decks[0].track || !decks[1].track) {
        setStatus("Para sincronizar hacen falta pistas en los dos platos.", true);
        return;
    }
    if (!(decks[0].analysis.bpm > 0.0) || !(decks[1].analysis.bpm > 0.0)) {
        setStatus("Para sincronizar, los dos platos necesitan BPM.", true);
        return;
    }
    // 4.
    c.barSync.exchange(settings.syncBar);
    c.phaseSync.exchange(settings.syncPhase);
    const std::string letter = deckLetter(deck);
    // 5. The other deck already follows: this one becomes the MASTER.
    if (decks[size_t(o)].sync) {
        s.sync = true;
        masterDeck = deck;
        setStatus("SYNC en los dos platos: el " + letter + " marca el tempo (MASTER). Si se para, manda el otro.",
                  false);
        return;
    }
    // 6. This deck follows the other.
    const double m = tempoRatio(deck, o);
    const double x = matchingPitch(s.analysis.bpm, m, decks[size_t(o)].analysis.bpm,
                                   engine.controls[size_t(o)].pitch.load(std::memory_order_relaxed));
    float& range = pitchRangeOf(settings, deck);
    // 7. Widen the range when the match needs it.
    if (std::fabs(x) > double(range) / 100.0) {
        const float w = rangeStepFor(x);
        if (w <= 0.0f) {
            setStatus("Tempos demasiado distintos para sincronizar (" + wholeNumber(100.0 * x) + " %).", true);
            return;
        }
        range = w;
        setStatus("Rango de pitch del plato " + letter + " ampliado a ±" + wholeNumber(w) + " %.", false);
    }
    // 8.
    s.sync = true;
    masterDeck = o;
    followerDeck = deck;
    s.pitch = float(x);
    c.pitch.exchange(s.pitch);
    c.syncRatio.exchange(m);
    c.syncTarget.exchange(o);
    if (settings.syncPhase) sendAudioCommand(deck, CmdPhaseAlign, 0.0, o);
    // 9.
    if (m != 1.0) {
        setStatus("SYNC con tempo " + std::string(m > 1.0 ? "doble" : "mitad") + ": la pista del plato " + letter +
                      " está analizada a " + wholeNumber(s.analysis.bpm) + " BPM (se cuenta como " +
                      wholeNumber(s.analysis.bpm * m) + ").",
                  false);
    }
}

void App::setMaster(int deck) {
    if (!validDeck(deck)) return;
    const int o = 1 - deck;
    // 1.
    if (!decks[0].track || !decks[1].track) return;
    if (!(decks[0].analysis.bpm > 0.0) || !(decks[1].analysis.bpm > 0.0)) return;
    // 2. The other deck follows, if it did not already.
    if (!decks[size_t(o)].sync) {
        DeckControls& oc = engine.controls[size_t(o)];
        oc.syncRatio.exchange(tempoRatio(o, deck));
        oc.barSync.exchange(settings.syncBar);
        oc.phaseSync.exchange(settings.syncPhase);
        decks[size_t(o)].sync = true;
        if (settings.syncPhase) sendAudioCommand(o, CmdPhaseAlign, 0.0, deck);
    }
    // 3-4.
    decks[size_t(deck)].sync = true;
    masterDeck = deck;
    setStatus(std::string("El plato ") + deckLetter(deck) + " marca el tempo (MASTER).", false);
}

void App::realignPhase(int deck) {
    if (!validDeck(deck)) return;
    const int o = 1 - deck;
    if (engine.controls[size_t(deck)].syncTarget.load(std::memory_order_relaxed) == o) {
        sendAudioCommand(deck, CmdPhaseAlign, 0.0, o);
        setStatus("Fase realineada con el MASTER.", false);
    } else if (engine.controls[size_t(o)].syncTarget.load(std::memory_order_relaxed) == deck) {
        sendAudioCommand(o, CmdPhaseAlign, 0.0, deck);
        setStatus("Fase del otro plato realineada con este.", false);
    }
}

void App::updateSyncRoles() {
    auto playing = [this](int d) { return engine.status[size_t(d)].playing.load(std::memory_order_relaxed); };
    // 1. SYNC needs a track with a tempo on both decks.
    const bool valid = decks[0].track && decks[1].track && decks[0].analysis.bpm > 0.0 && decks[1].analysis.bpm > 0.0;
    if ((decks[0].sync || decks[1].sync) && !valid) {
        decks[0].sync = false;
        decks[1].sync = false;
    }
    // 2. Roles.
    int master = -1, follower = -1;
    if (decks[0].sync && decks[1].sync) {
        if (masterDeck == 0 || masterDeck == 1) master = masterDeck;
        else master = (playing(1) && !playing(0)) ? 1 : 0;
        // With both decks in SYNC, when the MASTER stops or ends the one still sounding leads
        // (without changing its tempo).
        if (settings.syncAutoMaster && !playing(master) && playing(1 - master)) master = 1 - master;
        follower = 1 - master;
    } else if (decks[0].sync) {
        master = 1;
        follower = 0;
    } else if (decks[1].sync) {
        master = 0;
        follower = 1;
    }
    masterDeck = master;
    // 3. A new follower counts at the ratio that fits best now.
    if (follower >= 0 && follower != followerDeck)
        engine.controls[size_t(follower)].syncRatio.exchange(tempoRatio(follower, master));
    followerDeck = follower;
    // 4. Per deck.
    for (int d = 0; d < 2; ++d) {
        DeckState& s = decks[size_t(d)];
        DeckControls& c = engine.controls[size_t(d)];
        float& range = pitchRangeOf(settings, d);
        if (d == follower) {
            c.syncTarget.exchange(master);
            c.phaseSync.exchange(settings.syncPhase);
            // The engine moves the follower's pitch; the deck shows what it plays.
            s.pitch = c.pitch.load(std::memory_order_relaxed);
            const double f = std::fabs(double(s.pitch));
            if (f > double(range) / 100.0 + kRangeSlack) {
                if (!(s.savedPitchRange > 0.0f)) s.savedPitchRange = range;
                const float w = rangeStepFor(f);
                if (w > 0.0f) range = w;
            } else if (s.savedPitchRange > 0.0f && f <= double(s.savedPitchRange) / 100.0 - kRangeReturnMargin) {
                range = s.savedPitchRange;
                s.savedPitchRange = 0.0f;
            }
            const bool watch = settings.syncPhase && playing(0) && playing(1) &&
                               std::fabs(c.bend.load(std::memory_order_relaxed)) < kBendAtRest && !s.held &&
                               std::fabs(engine.status[size_t(d)].phaseError.load(std::memory_order_relaxed)) >
                                   kOutOfPhase;
            if (watch) {
                if (s.outOfPhaseSince < 0.0) s.outOfPhaseSince = now;
            } else {
                s.outOfPhaseSince = -1.0;
            }
        } else {
            c.syncTarget.exchange(-1);
            c.phaseSync.exchange(settings.syncPhase);
            s.outOfPhaseSince = -1.0;
            if (s.savedPitchRange > 0.0f && double(s.savedPitchRange) / 100.0 >= std::fabs(double(s.pitch))) {
                range = s.savedPitchRange;
                s.savedPitchRange = 0.0f;
            }
            // The UI value is authoritative for a deck that does not follow.
            if (std::fabs(double(s.pitch) - double(c.pitch.load(std::memory_order_relaxed))) > kPitchWriteEpsilon)
                c.pitch.exchange(s.pitch);
        }
    }
}

void App::tapTempo(int deck) {
    if (!validDeck(deck)) return;
    DeckState& s = decks[size_t(deck)];
    // 1.
    if (!s.track) return;
    // 2. A pause ends the series.
    if (!s.tapTimes.empty() && now - s.tapTimes.back() > kTapSeriesGap) s.tapTimes.clear();
    // Several taps in one frame (a MIDI burst) carry the same time: they count once.
    if (!s.tapTimes.empty() && std::fabs(now - s.tapTimes.back()) < kSameFrame) return;
    // 3.
    s.tapTimes.push_back(now);
    while (s.tapTimes.size() > kMaxTaps) s.tapTimes.erase(s.tapTimes.begin());
    // 4.
    const double bpm = tapTempoBpm(s.tapTimes, double(s.pitch));
    if (!(bpm > 0.0)) return;
    const double bar = 4.0 * 60.0 / bpm;
    const double anchor = std::fmod(std::max(deckPosition(deck), 0.0), bar);
    s.analysis.bpm = bpm;
    s.analysis.anchor = std::isfinite(anchor) ? anchor : 0.0;
    s.analysis.analyzed = true;
    s.analysis.analysisVersion = kGridByHand;
    publishDeckGrid(deck);
    // The tap sets the grid only; the library's key and cues stay as they are.
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    TrackAnalysis stored;
    if (!library.getAnalysis(s.path, stored)) return;
    stored.bpm = s.analysis.bpm;
    stored.anchor = s.analysis.anchor;
    stored.analyzed = true;
    stored.analysisVersion = kGridByHand;
    library.setAnalysis(s.path, stored);
}

void App::applyStartOptions(double posA, double posB, bool play, bool sync) {
    // 1. Start positions (a negative one means none).
    const double pos[2] = {posA, posB};
    for (int d = 0; d < 2; ++d) {
        const Track* t = decks[size_t(d)].track.get();
        if (!t || !(pos[d] >= 0.0) || !std::isfinite(pos[d])) continue;
        const double frames = double(t->sampleRate) * pos[d];
        if (std::isfinite(frames)) sendAudioCommand(d, CmdSeek, frames, 0);
    }
    // 2.
    if (play) {
        togglePlay(0);
        togglePlay(1);
    }
    // 3.
    if (sync) setSync(1, true);
}

} // namespace zol
