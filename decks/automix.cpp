// Automix's frame step: start the list on deck A from silence, wait for the next entry on the idle
// deck, start it when the playing deck is one transition from its end, crossfade along a
// smoothstep, pause the old deck and move on. An entry that cannot be loaded is skipped with one
// warning. UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include "app/paths.h"
#include "app/text.h"
#include "decks/automix.h"
#include "decks/deck_commands.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zol {

namespace {

constexpr double kFadeWithoutTempo = 10.0;
constexpr double kShortestFade = 3.0;
constexpr double kLongestFade = 40.0;
constexpr double kShortestTransition = 1.0;
// A play command sent from silence shows on the deck within a device period or two; until then
// (at most this long) nothing is started again.
constexpr double kPlayShowsWithin = 1.0;
// Frames the loader may stand idle before a request that never arrived counts as superseded (a
// finished result can wait one frame in the loader's queue).
constexpr int32_t kIdleFramesBeforeRetry = 2;

constexpr const char* kEmptyListText = "La lista Automix está vacía: arrastra pistas a la pestaña Automix.";
constexpr const char* kOnText = "Automix activado.";
constexpr const char* kOffText = "Automix detenido.";
constexpr const char* kEndText = "Automix: fin de la lista.";
constexpr const char* kNothingLoadsText = "Automix detenido: no se pudo cargar ninguna pista de la lista.";

enum class EntryOnDeck { Ready, Waiting, Failed };

std::vector<std::wstring> automixEntries(App& app) {
    const int32_t list = app.playlistIndex(kAutomixPlaylistName);
    std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
    if (list < 0 || size_t(list) >= app.library.playlists.size()) return {};
    return app.library.playlists[size_t(list)].paths;
}

bool deckPlaying(const App& app, int deck) {
    return app.engine.status[size_t(deck)].playing.load(std::memory_order_relaxed) != 0;
}

bool loaderBusy(const App& app, int deck) {
    return app.trackLoader.loading[size_t(deck)].load() != 0 || app.decks[size_t(deck)].hasHeldLoad;
}

bool failedSince(const DeckState& s, double since) { return !s.loadError.empty() && s.loadErrorTime >= since; }

// Brings `entry` onto the deck: Ready once the audio thread holds it, Failed once when the load
// Automix asked for ended in an error, Waiting otherwise. A load is asked for only when allowed
// and the loader is free for that deck.
EntryOnDeck entryOnDeck(App& app, int deck, const std::wstring& entry, bool mayLoad) {
    AutomixState& am = app.automix;
    DeckState& s = app.decks[size_t(deck)];
    if (s.path == entry) {
        if (am.loadDeck == deck) am.loadDeck = -1;
        // Waiting for the acknowledged track to be the entry keeps the cue seek on the new track's rate.
        return s.track && s.track->path == entry ? EntryOnDeck::Ready : EntryOnDeck::Waiting;
    }
    const bool busy = loaderBusy(app, deck);
    if (am.loadDeck == deck && am.loadPath == entry) {
        if (busy) {
            am.loadIdleFrames = 0;
            return EntryOnDeck::Waiting;
        }
        if (failedSince(s, am.loadTime)) return EntryOnDeck::Failed;
        if (++am.loadIdleFrames < kIdleFramesBeforeRetry) return EntryOnDeck::Waiting;
        am.loadDeck = -1;  // cancelled by another load of that deck: ask again
    }
    if (!mayLoad || busy) return EntryOnDeck::Waiting;
    am.loadDeck = deck;
    am.loadPath = entry;
    am.loadTime = app.now;
    am.loadIdleFrames = 0;
    app.loadTrack(unsigned(deck), entry, true);
    // A file refused before it reaches the loader (its format) fails at once.
    if (!loaderBusy(app, deck) && failedSince(s, am.loadTime)) return EntryOnDeck::Failed;
    return EntryOnDeck::Waiting;
}

// One warning for an entry that cannot be loaded, then the next one; a list where nothing loads
// stops instead of going round for ever.
void skipFailedEntry(App& app, int deck, const std::wstring& entry, size_t count) {
    AutomixState& am = app.automix;
    const std::string error = app.decks[size_t(deck)].loadError;
    am.loadDeck = -1;
    am.index += 1;
    am.failedInARow += 1;
    std::string text = "Automix: no se pudo cargar «" + platform::displayUtf8(fileNameOf(entry)) + "» (" + error + ")";
    // Without repeat the end of the list stops it anyway; with repeat a list where nothing loads
    // would go round for ever.
    if (app.settings.automixRepeat && size_t(am.failedInARow) >= count) {
        app.setAutomix(false);
        app.setStatus(text + ". " + kNothingLoadsText, true);
        return;
    }
    app.setStatus(text + "; se pasa a la siguiente.", true);
}

// Seconds into frames of the deck's acknowledged track; false for a value the deck cannot use.
bool framesOn(const App& app, int deck, double seconds, double& frames) {
    const Track* t = app.decks[size_t(deck)].track.get();
    if (!t || t->sampleRate == 0 || !std::isfinite(seconds) || seconds < 0.0) return false;
    frames = seconds * double(t->sampleRate);
    return std::isfinite(frames);
}

} // namespace

double automixFadeLimit(double effectiveBpm, int32_t fadeBeats) {
    double fade = kFadeWithoutTempo;
    if (std::isfinite(effectiveBpm) && effectiveBpm > 0.0)
        fade = std::max(double(fadeBeats) * 60.0 / effectiveBpm, kShortestFade);
    return std::min(fade, kLongestFade);
}

double automixProgress(double now, double startTime, double length) {
    const double d = (now - startTime) / length;
    if (!(d > 0.0)) return 0.0;  // negative or not a number
    return std::min(d, 1.0);
}

float automixCrossfader(float start, int32_t toDeck, double progress) {
    const double d = std::clamp(progress, 0.0, 1.0);
    const double target = toDeck == 1 ? 1.0 : 0.0;
    return float(double(start) + (target - double(start)) * d * d * (3.0 - 2.0 * d));
}

int32_t automixFromDeck(bool aPlaying, bool bPlaying, float crossfader) {
    if (aPlaying && bPlaying) return crossfader > 0.5f ? 1 : 0;
    if (aPlaying) return 0;
    if (bPlaying) return 1;
    return -1;
}

bool moveAutomixEntry(std::vector<std::wstring>& entries, int32_t from, int32_t to) {
    const int32_t n = int32_t(entries.size());
    if (from < 0 || to < 0 || from == to || from >= n || to >= n) return false;
    std::wstring moved = std::move(entries[size_t(from)]);
    entries.erase(entries.begin() + from);
    entries.insert(entries.begin() + to, std::move(moved));
    return true;
}

bool removeAutomixEntry(std::vector<std::wstring>& entries, int32_t i, int32_t& index) {
    if (i < 0 || size_t(i) >= entries.size()) return false;
    entries.erase(entries.begin() + i);
    if (index > i) index -= 1;
    return true;
}

void App::setAutomix(bool on) {
    // 1.
    if (automix.on == on) return;
    // 2. A transition in progress stays where it stands; both decks keep playing.
    automix.on = on;
    automix.running = 0;
    automix.loadDeck = -1;
    automix.failedInARow = 0;
    automix.playSentAt = -1.0;
    if (on) {
        // 3.
        const size_t count = automixEntries(*this).size();
        if (count == 0) {
            automix.on = false;
            setStatus(kEmptyListText, true);
            return;
        }
        if (automix.index < 0 || size_t(automix.index) >= count) automix.index = 0;
        setStatus(kOnText, false);
    } else {
        // 4.
        setStatus(kOffText, false);
    }
}

void App::updateAutomix() {
    if (!automix.on) return;
    AutomixState& am = automix;
    // 1.
    const std::vector<std::wstring> entries = automixEntries(*this);
    if (entries.empty()) {
        setAutomix(false);
        return;
    }
    const size_t count = entries.size();
    if (am.index < 0) am.index = 0;
    // 2.
    const bool a = deckPlaying(*this, 0);
    const bool b = deckPlaying(*this, 1);
    if (a || b) am.playSentAt = -1.0;

    // 4. A transition runs.
    if (am.running) {
        const double d = automixProgress(now, am.startTime, am.length);
        engine.crossfader.exchange(automixCrossfader(am.startCrossfader, am.toDeck, d));
        if (d >= 1.0) {
            sendAudioCommand(am.fromDeck, CmdPause, 0.0, 0);
            // The new deck keeps its tempo; the SYNC roles let it go in the next frame.
            decks[size_t(am.toDeck)].sync = false;
            am.index += 1;
            am.running = 0;
        }
        return;
    }

    // 3. Some deck plays: prepare and start the next transition.
    if (a || b) {
        // 3.1
        const int from = automixFromDeck(a, b, engine.crossfader.load());
        const int to = 1 - from;
        // 3.2
        if (size_t(am.index) >= count) {
            if (!settings.automixRepeat) return;
            am.index = 0;
        }
        const std::wstring& entry = entries[size_t(am.index)];
        const bool toPlaying = deckPlaying(*this, to);
        // 3.3
        switch (entryOnDeck(*this, to, entry, !toPlaying)) {
        case EntryOnDeck::Failed: skipFailedEntry(*this, to, entry, count); return;
        case EntryOnDeck::Waiting: return;
        case EntryOnDeck::Ready: break;
        }
        // 3.4
        if (!decks[size_t(from)].track) return;
        // 3.5
        const double limit = automixFadeLimit(engine.effectiveBpm(from), settings.automixFadeBeats);
        // 3.6
        const double remaining = deckDuration(from) - deckPosition(from);
        if (remaining > limit) return;
        // 3.7 A deck that already sounds is faded in from where it plays, neither moved nor
        // toggled (a toggle would stop it).
        if (!toPlaying) {
            const TrackAnalysis& ta = decks[size_t(to)].analysis;
            const double c = ta.cue > 0.0 ? ta.cue : (ta.bpm > 0.0 ? ta.anchor : 0.0);
            double frames = 0.0;
            if (framesOn(*this, to, c, frames)) sendAudioCommand(to, CmdSeek, frames, 0);
            if (settings.automixSync && decks[size_t(from)].analysis.bpm > 0.0 && decks[size_t(to)].analysis.bpm > 0.0) {
                if (decks[size_t(from)].sync) setSync(from, false);
                setSync(to, true);
            }
            togglePlay(to);
        }
        am.running = 1;
        am.fromDeck = from;
        am.toDeck = to;
        am.startTime = now;
        am.length = std::min(std::max(remaining, kShortestTransition), limit);
        am.startCrossfader = engine.crossfader.load();
        am.failedInARow = 0;
        return;
    }

    // 5. Nothing plays: start the list. A start just sent is given time to show.
    if (am.playSentAt >= 0.0 && now - am.playSentAt < kPlayShowsWithin && now >= am.playSentAt) return;
    am.playSentAt = -1.0;
    // 5.1
    if (size_t(am.index) >= count) {
        if (!settings.automixRepeat) {
            setAutomix(false);
            setStatus(kEndText, false);
            return;
        }
        am.index = 0;
    }
    // 5.2
    const std::wstring& entry = entries[size_t(am.index)];
    switch (entryOnDeck(*this, 0, entry, true)) {
    case EntryOnDeck::Failed: skipFailedEntry(*this, 0, entry, count); return;
    case EntryOnDeck::Waiting: return;
    case EntryOnDeck::Ready: break;
    }
    engine.crossfader.exchange(0.0f);
    double frames = 0.0;
    if (framesOn(*this, 0, std::max(decks[0].analysis.cue, 0.0), frames)) sendAudioCommand(0, CmdSeek, frames, 0);
    togglePlay(0);
    am.playSentAt = now;
    am.index += 1;
    am.failedInARow = 0;
}

} // namespace zol
