// Loading tracks onto decks: the request to the track loader, the finished loads taken once per
// frame (deck state, load command, pitch and SYNC on load, mix points, seek, library), files
// dropped on the window, and eject. UI thread only.
#include "app/app.h"
#include "midi/midi_actions.h"

#include "app/paths.h"
#include "app/text.h"
#include "decks/deck_commands.h"
#include "decks/deck_loading.h"
#include "decks/deck_rules.h"
#include "library/tags.h"
#include "platform/file_io.h"
#include "platform/utf8.h"

#include <cmath>
#include <mutex>

namespace zol {

namespace {

constexpr const char* kCancelledText = "Cancelado.";
constexpr const char* kStemArtist = "Separador";
constexpr const char* kAutomixPlaylist = "Automix";
constexpr int32_t kAutomixTab = 1;

void fillRequestAnalysis(LoadRequest& r, const TrackAnalysis& a) {
    r.bpm = a.bpm;
    r.firstBeat = a.anchor;
    r.gridKnown = a.analyzed ? 1 : 0;
    r.duration = a.duration;
    r.cue = a.cue;
    r.hotCues = a.hotCues;
    r.key = a.key;
    r.keyKnown = a.keyAnalyzed ? 1 : 0;
    r.gridSource = a.analysisVersion;
    r.keySource = a.keySource;
    r.importedCueMask = a.cueMark;
    r.hotCueLabels = a.cueNames;
}

TrackAnalysis analysisOfTrack(const Track& t) {
    TrackAnalysis a;
    a.bpm = t.bpm;
    a.anchor = t.firstBeat;
    a.analyzed = t.gridKnown != 0;
    a.duration = t.duration;
    a.cue = t.cue;
    a.hotCues = t.hotCues;
    a.key = t.key;
    a.keyAnalyzed = t.keyKnown != 0;
    a.analysisVersion = t.gridSource;
    a.keySource = t.keySource;
    a.cueMark = t.importedCueMask;
    a.cueNames = t.hotCueLabels;
    return a;
}

// Seconds from a file, the lab or the command line become a frame position only when they are a
// real, non-negative number; the deck player keeps the position inside the track.
bool seekFrames(double seconds, uint32_t rate, double& frames) {
    if (!std::isfinite(seconds) || seconds < 0.0 || rate == 0) return false;
    frames = seconds * double(rate);
    return std::isfinite(frames);
}

} // namespace

DropTarget dropTargetFor(const DropZones& z, float x, float y) {
    if (z.stemsPageShown && z.stems.contains(x, y)) return DropTarget::Stems;
    if (z.decks[0].contains(x, y) || z.decks[1].contains(x, y)) return DropTarget::DeckA;
    if (z.decks[2].contains(x, y) || z.decks[3].contains(x, y)) return DropTarget::DeckB;
    if (z.sidePanelShown && z.sidePanel.contains(x, y)) return DropTarget::SidePanel;
    return DropTarget::Library;
}

std::string sidePanelDropText(size_t added, size_t ignored) {
    std::string t = std::to_string(added) + " pista(s) añadidas";
    if (ignored > 0) t += ", " + std::to_string(ignored) + " ignoradas (formato no compatible)";
    return t + ".";
}

std::string libraryDropText(size_t added, size_t ignored) {
    std::string t = std::to_string(added) + " archivo(s) añadidos";
    if (ignored > 0) t += ", " + std::to_string(ignored) + " ignorados (formato no compatible)";
    return t + ".";
}

void App::loadTrack(unsigned deck, const std::wstring& path, bool force) {
    // 1.
    if (deck >= 2) return;
    DeckState& s = decks[deck];
    // 2. Format.
    const std::wstring ext = lowerExtension(path);
    if (!isAudioFile(ext)) {
        s.loadError = unsupportedFormatText(platform::displayUtf8(ext));
        s.loadErrorTime = now;
        setStatus(s.loadError, true);
        return;
    }
    // 3. A playing deck asks first.
    if (!force && settings.confirmLoad && engine.status[deck].playing.load(std::memory_order_relaxed)) {
        pendingLoadDeck = int32_t(deck);
        pendingLoadPath = path;
        return;
    }
    // 4-5. What the library knows.
    LoadRequest req;
    req.deck = int32_t(deck);
    req.path = path;
    fillRequestAnalysis(req, emptyDeckAnalysis());
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (const LibraryTrack* known = library.find(path)) {
            fillRequestAnalysis(req, analysisOf(*known));
            req.title = known->title;
            req.artist = known->artist;
        }
    }
    // 6. Tags, then the file name.
    if (req.title.empty()) {
        const TrackTags tags = readTags(path);
        req.title = tags.title;
        req.artist = tags.artist;
    }
    if (req.title.empty()) req.title = platform::displayUtf8(fileNameOf(path));
    // 7.
    s.loadError.clear();
    // A load still waiting for room in the command ring is superseded by this request.
    s.hasHeldLoad = false;
    s.heldLoad = LoadResult{};
    // 8.
    req.minBpm = settings.minBpm;
    req.maxBpm = settings.maxBpm;
    req.useVdjGrid = settings.useVdjGrid ? 1 : 0;
    trackLoader.request(std::move(req));
}

void App::loadSelectedTrack(int deck, bool play) {
    const std::wstring path = selectedTrackPath();
    if (path.empty()) {
        setStatus("Selecciona una pista en la biblioteca para cargarla.", true);
        return;
    }
    auto playing = [this](int d) { return engine.status[size_t(d)].playing.load(std::memory_order_relaxed); };
    if (deck < 0) {
        if (!playing(0)) deck = 0;
        else if (!playing(1)) deck = 1;
        else {
            setStatus("Los dos platos están sonando.", true);
            return;
        }
    } else if (deck > 1) {
        return;
    } else if (playing(deck)) {
        setStatus("Ese plato está sonando: páralo antes de cargar otra pista.", true);
        return;
    }
    loadTrack(unsigned(deck), path, false);
    if (play) decks[size_t(deck)].playWhenLoaded = path;
}

void App::addFiles(const std::vector<std::wstring>& paths, float dropX, float dropY) {
    // 1. Folders and playlists first; everything else is a file to place.
    std::vector<std::wstring> files;
    for (const std::wstring& p : paths) {
        if (platform::isDirectory(p)) {
            addFavoriteFolder(p);
            setStatus("Carpeta añadida: " + platform::displayUtf8(p), false);
            continue;
        }
        const std::wstring ext = lowerExtension(p);
        if (ext == L".m3u" || ext == L".m3u8") {
            const int32_t index = library.importM3u(p);
            if (index >= 0) {
                selectNode(BrowserNode{kNodePlaylist, std::wstring(), index});
                setStatus("Lista importada con estilos y Hot Cues: " + platform::displayUtf8(fileNameOf(p)), false);
            }
            continue;
        }
        files.push_back(p);
    }
    if (files.empty()) return;
    // 2. The place of the drop.
    DropZones zones;
    zones.stemsPageShown = mainView == 1;
    zones.stems = stemsDropRect;
    zones.decks = deckDropRects;
    zones.sidePanelShown = settings.showSide;
    zones.sidePanel = sidePanelRect;
    switch (dropTargetFor(zones, dropX, dropY)) {
    case DropTarget::Stems:
        for (const std::wstring& f : files) queueStemSeparation(f);
        return;
    case DropTarget::DeckA:
        loadTrack(0, files.front(), false);
        return;
    case DropTarget::DeckB:
        loadTrack(1, files.front(), false);
        return;
    case DropTarget::SidePanel: {
        const std::vector<std::wstring> added = library.addFiles(files);
        if (settings.sideTab == kAutomixTab && !added.empty())
            library.addToPlaylist(playlistIndex(kAutomixPlaylist), added);
        else addToSidelist(added);
        const size_t ignored = files.size() - added.size();
        setStatus(sidePanelDropText(added.size(), ignored), ignored > 0);
        return;
    }
    case DropTarget::Library: {
        const std::vector<std::wstring> added = library.addFiles(files);
        // Dropped on the table while a playlist is shown: the list gets what the library took in.
        if (!added.empty() && selectedNode.kind == kNodePlaylist && selectedNode.index >= 0 &&
            trackTableRect.contains(dropX, dropY))
            library.addToPlaylist(selectedNode.index, added);
        const size_t ignored = files.size() - added.size();
        setStatus(libraryDropText(added.size(), ignored), ignored > 0);
        return;
    }
    }
}

void App::finishTrackLoads() {
    // Loads held back by a full command ring go first, in deck order.
    for (int d = 0; d < 2; ++d) {
        DeckState& s = decks[size_t(d)];
        if (!s.hasHeldLoad) continue;
        if (installLoad(s.heldLoad)) {
            s.hasHeldLoad = false;
            s.heldLoad = LoadResult{};
        }
    }
    LoadResult r;
    while (trackLoader.takeResult(r)) {
        const int d = r.deck & 1;
        DeckState& s = decks[size_t(d)];
        if (!r.track) {
            // 1-2. Failed or cancelled.
            if (r.error == kCancelledText) continue;
            s.loadError = r.error;
            s.loadErrorTime = now;
            setStatus(std::string("Plato ") + deckLetter(d) + ": " + r.error, true);
            continue;
        }
        // A newer track for the deck replaces one still waiting for the ring.
        s.hasHeldLoad = false;
        s.heldLoad = LoadResult{};
        if (!installLoad(r)) {
            s.heldLoad = std::move(r);
            s.hasHeldLoad = true;
            setStatus(kRingFullText, true);
        }
        r = LoadResult{};
    }
}

bool App::installLoad(const LoadResult& r) {
    const int d = r.deck & 1;
    const int o = 1 - d;
    DeckState& s = decks[size_t(d)];
    const std::shared_ptr<Track>& t = r.track;
    if (!t) return true;
    // 1. The cue points of the leaving track reach the library before the audio thread can
    // replace them with the new track's.
    pullDeckCues(d, true);
    // 2, 8. The load command; nothing of the new track is shown or published unless it went in.
    if (!sendTrackCommand(d, t)) return false;
    // 3.
    s.path = t->path;
    s.title = t->title;
    s.artist = t->artist;
    if (auto it = stemTitles.find(s.path); it != stemTitles.end()) {
        s.title = it->second;
        s.artist = kStemArtist;
    }
    // 4.
    const bool wasSync = s.sync;
    const float oldPitch = s.pitch;
    const bool otherTempo = decks[size_t(o)].track && decks[size_t(o)].analysis.bpm > 0.0;
    // 5.
    s.analysis = analysisOfTrack(*t);
    // 6.
    s.loadError.clear();
    s.playedSeconds = 0.0;
    s.historyAdded = false;
    s.startedPlaying = false;
    s.pitchLoadNotice = false;
    s.matchPitchOk = false;
    // The controller's pitch fader must catch the new track's pitch before it moves it.
    softTakeover[size_t(midiSlotIndex(kMidiActionPitch, d))].picked = false;
    // 7.
    publishDeckGrid(d);
    DeckControls& c = engine.controls[size_t(d)];
    const DeckControls& oc = engine.controls[size_t(o)];
    // 9. Tempo match against the other deck.
    double x = 0.0;
    if (otherTempo && s.analysis.bpm > 0.0) {
        const double ratio = tempoRatio(d, o);
        x = matchingPitch(s.analysis.bpm, ratio, decks[size_t(o)].analysis.bpm, oc.pitch.load(std::memory_order_relaxed));
        s.matchPitch = float(x);
        s.matchPitchOk = std::fabs(x) <= kMaxMatchPitch;
    }
    float& range = pitchRangeOf(settings, d);
    if (wasSync && s.matchPitchOk) {
        // 10. SYNC stays on and follows at once.
        s.sync = true;
        if (std::fabs(x) > double(range) / 100.0) {
            const float w = rangeStepFor(x);
            if (w > 0.0f) range = w;
        }
        s.pitch = float(x);
        c.pitch.exchange(s.pitch);
        c.syncRatio.exchange(tempoRatio(d, o));
        c.syncTarget.exchange(o);
    } else {
        // 11. Pitch on load.
        s.sync = false;
        c.syncTarget.exchange(-1);
        const PitchOnLoad p = pitchOnLoad(settings.pitchOnLoadMode, oldPitch, s.matchPitchOk, x, range);
        if (p.changed) {
            s.previousPitch = oldPitch;
            s.pitch = p.pitch;
            s.pitchLoadNotice = p.notice;
        }
        c.pitch.exchange(s.pitch);
    }
    // 12. Mix points.
    const double length = t->sampleRate ? double(t->frameCount) / double(t->sampleRate) : 0.0;
    const MixPoints mix = mixPointsFor(length, s.analysis.bpm, s.analysis.anchor, s.analysis.hotCues);
    s.mixIn = mix.in;
    s.mixOut = mix.out;
    // 13. Seek, after the load command so it applies to the new track.
    double frames = 0.0;
    if (loadSeek[size_t(d)] >= 0.0 || !std::isfinite(loadSeek[size_t(d)])) {
        if (seekFrames(loadSeek[size_t(d)], t->sampleRate, frames)) sendAudioCommand(d, CmdSeek, frames, 0);
        loadSeek[size_t(d)] = -1.0;
    } else if (s.resumeSeekPos >= 0.0 && s.resumeSeekPath == s.path) {
        if (seekFrames(s.resumeSeekPos, t->sampleRate, frames)) sendAudioCommand(d, CmdSeek, frames, 0);
        s.resumeSeekPos = -1.0;
    }
    // 14. Start when asked. The deck's playing flag still describes the track being replaced
    // until the audio thread takes the load, so a plain start is sent rather than a toggle.
    if (playAfterLoad[size_t(d)]) {
        playAfterLoad[size_t(d)] = false;
        sendAudioCommand(d, CmdPlay, 0.0, 0);
    }
    // A track made in memory has no file: nothing of it reaches the library or the searches.
    if (s.path.empty()) return true;
    // 15. Library.
    bool known = false;
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        known = library.find(s.path) != nullptr;
    }
    if (!known) library.addFiles({s.path});
    if (auto it = stemTitles.find(s.path); it != stemTitles.end()) {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (LibraryTrack* lt = library.find(s.path)) {
            lt->title = it->second;
            lt->artist = kStemArtist;
            lt->searchText = foldForSearch(it->second + " separador");
            library.markChanged(s.path);
        }
    }
    if (r.analysisChanged || !s.analysis.analyzed) library.setAnalysis(s.path, s.analysis);
    // The self test's report lists every load it saw land.
    if (autotest.running) autotest.lines.push_back(autotestLoadLine(d, s.title, s.analysis.bpm));
    // 16. An online cover search for what was just loaded.
    if (settings.coverDownload > 0) searchCoversOnline({s.path}, false);
    return true;
}

bool App::installTrack(int deck, const TrackPtr& track) {
    if (!validDeck(deck) || !track || !track->path.empty()) return false;
    LoadResult r;
    r.deck = deck;
    r.track = track;
    return installLoad(r);
}

void App::ejectDeck(int deck) {
    if (!validDeck(deck)) return;
    DeckState& s = decks[size_t(deck)];
    // 1.
    if (engine.status[size_t(deck)].playing.load(std::memory_order_relaxed)) {
        setStatus("Para expulsar, primero pausa el plato.", true);
        return;
    }
    // 2.
    pullDeckCues(deck, true);
    // 3. An unload that cannot be queued leaves the deck as it is, so it never looks empty
    // while the audio thread still holds the track.
    if (!sendTrackCommand(deck, nullptr)) {
        setStatus(kRingFullText, true);
        return;
    }
    // 4.
    s.path.clear();
    s.title.clear();
    s.artist.clear();
    s.analysis = emptyDeckAnalysis();
    s.sync = false;
    s.hasHeldLoad = false;
    s.heldLoad = LoadResult{};
    // 5.
    publishDeckGrid(deck);
}

} // namespace zol
