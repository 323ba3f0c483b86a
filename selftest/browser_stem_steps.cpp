// The self test's browser step (track A's folder listed, two tracks to the Sidelist and out
// again, the favourite mark toggled twice, suggestions that leave out the decks) and the stem
// steps (the newest separated song opened and played, its instrumental exported onto deck B, its
// voice loaded onto deck A). UI thread only.
#include "app/app.h"

#include "app/paths.h"
#include "app/text.h"
#include "selftest/autotest_state.h"
#include "selftest/deck_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace zol {

namespace {

// Seconds that must pass before the listing is read, even when browsePending is already 0.
constexpr double kBrowseSettle = 0.3;
constexpr double kBrowseTimeout = 20.0;
constexpr const char* kSidelistName = "Sidelist";
constexpr double kStemOpenTimeout = 30.0;
constexpr double kStemStart = 30.0;          // seconds into the song
constexpr double kStemPlay = 1.5;
constexpr float kStemPeak = 0.001f;
constexpr double kExportTimeout = 60.0;
constexpr double kDurationTolerance = 0.1;
constexpr double kVoiceTimeout = 20.0;

constexpr const char* kStemsSkipped = "Separador: no hay canciones separadas en esta carpeta de datos; prueba omitida";

// Six decimals keep a level near kStemPeak readable: 0.0012 prints as "0.001200".
std::string fixed6(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

} // namespace

// Paths in the named playlist (created when missing), read under the library mutex.
static size_t autotestPlaylistSize(App& app, const std::string& name) {
    // The lock spans the index lookup and the size read, so a thread that takes the mutex cannot
    // change the playlists between the two.
    std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
    const int i = app.playlistIndex(name);
    if (i < 0 || size_t(i) >= app.library.playlists.size()) return 0;
    return app.library.playlists[size_t(i)].paths.size();
}

// Returns true whenever the step id belongs to this group, also while it is still waiting; the
// unchanged step is then looked at again in the next frame. False makes updateAutotest try the
// next group, and once no group takes the id the run ends. That is how kAutotestResult, where the
// stem steps lead on success, timeout or skip, reaches the report.
bool App::runBrowserStemStep(double elapsed) {
    AutotestState& t = autotest;
    // Step and start time move together, so the next step's timeouts count from zero. The elapsed
    // argument still belongs to the old step, which is why callers return right after this.
    const auto next = [&](int32_t step) {
        t.step = step;
        t.stepStart = now;
    };
    const auto rowsHold = [&](const std::wstring& path) {
        return std::any_of(trackRows.begin(), trackRows.end(), [&](const TrackRow& r) {
            // The comparison stays inside the lock because the row's path is looked up in
            // library.tracks.
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            return rowPath(r, library.tracks) == path;
        });
    };
    const auto select = [&](int32_t kind) {
        BrowserNode node;
        node.kind = kind;
        node.index = -1;
        selectNode(node);
    };

    switch (t.step) {
    case kAutotestBrowser: {
        if (library.browsePending.load() >= 1 || elapsed <= kBrowseSettle) {
            // The timeout is tested just while the listing is not ready, so one that is ready in a
            // late frame still counts. Giving up also returns to the collection and moves on, so
            // later groups run.
            if (elapsed > kBrowseTimeout) {
                autotestCheck(t, false, "Navegador: no se pudo leer la carpeta de la pista A");
                select(kNodeCollection);
                next(kAutotestControllers);
            }
            return true;
        }
        buildTrackList();
        autotestCheck(t, rowsHold(t.trackA),
                      "Navegador: la carpeta de la pista A muestra sus archivos (" + std::to_string(trackRows.size()) +
                          ")");
        const size_t before = autotestPlaylistSize(*this, kSidelistName);
        addToSidelist({t.trackA, t.trackB});
        const size_t after = autotestPlaylistSize(*this, kSidelistName);
        // Growth by exactly two passes: 5 paths must become 7.
        autotestCheck(t, after == before + 2, "Navegador: añadir dos pistas a la Sidelist");
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            // The lock was released after the sizes were read, so the playlist is looked up and
            // its size checked again before trimming.
            const int i = playlistIndex(kSidelistName);
            if (i >= 0 && size_t(i) < library.playlists.size()) {
                std::vector<std::wstring>& paths = library.playlists[size_t(i)].paths;
                // Only what this step appended comes out.
                if (after == before + 2 && paths.size() >= 2) paths.resize(paths.size() - 2);
            }
            library.markListsChanged();
        }
        const bool was = isFavorite(t.trackA);
        toggleFavorite(t.trackA);
        autotestCheck(t, isFavorite(t.trackA) != was, "Navegador: marcar y desmarcar favorito");
        // Toggled back only if the first toggle took effect; otherwise a second one could leave
        // the user's mark flipped.
        if (isFavorite(t.trackA) != was) toggleFavorite(t.trackA);
        select(kNodeSuggestions);
        buildTrackList();
        const bool repeats = std::any_of(trackRows.begin(), trackRows.end(), [&](const TrackRow& r) {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            const std::wstring& path = rowPath(r, library.tracks);
            // An empty deck is left out of the comparison, or a row without a path would match it
            // and count as a repeat.
            return (!decks[0].path.empty() && path == decks[0].path) || (!decks[1].path.empty() && path == decks[1].path);
        });
        // An empty list leaves nothing out: it proves nothing, so it counts neither way.
        if (trackRows.empty())
            t.lines.push_back("Navegador: las sugerencias no repiten lo que hay en los platos (0 sugerencias): "
                              "no hay otras pistas que sugerir; prueba omitida");
        else
            autotestCheck(t, !repeats,
                          "Navegador: las sugerencias no repiten lo que hay en los platos (" +
                              std::to_string(trackRows.size()) + " sugerencias)");
        select(kNodeCollection);
        next(kAutotestControllers);
        return true;
    }
    case kAutotestStemOpen: {
        const std::vector<StemSong> songs = stems.listSongs();
        if (songs.empty()) {
            // A plain line instead of a check: having no separated songs leaves the failure count
            // alone.
            t.lines.push_back(kStemsSkipped);
            next(kAutotestResult);
            return true;
        }
        // Has to differ from 0 here, because the instrumental step later checks that loading a
        // deck sets it back to 0.
        mainView = 1;
        t.stemSong = songs.front();
        openStemSong(songs.front());
        next(kAutotestStemPlay);
        return true;
    }
    case kAutotestStemPlay: {
        // The stems are ready once some are open, the opening task has been collected and the
        // engine has acknowledged the current set number. Seeking before that acknowledgement
        // could address the previous set.
        const bool taken = stemCount > 0 && !stemOpenTask.valid() && stemSetSeq == engine.stemSetAck.load();
        if (!taken) {
            if (elapsed > kStemOpenTimeout) {
                autotestCheck(t, false, "Separador: no se abrieron las pistas");
                next(kAutotestResult);
            }
            return true;
        }
        autotestCheck(t, size_t(stemCount) == t.stemSong.stems.size(),
                      "Separador: abre las " + std::to_string(stemCount) + " pistas de «" + t.stemSong.title + "»");
        // Cleared so that a position left from earlier playback cannot pass the next step's check
        // of moving beyond the seek point.
        engine.stemPlayerPosition.store(0.0);
        const double rate = stemTracks[0] ? double(stemTracks[0]->sampleRate) : 0.0;
        AudioCommand seek;
        seek.code = CmdStemSeek;
        // The seek target is in sample frames: at 44100 Hz, 30 s is 1323000. Without a first stem
        // the rate is 0, and the next step fails on its rate test.
        seek.value = rate * kStemStart;
        // Seek goes into the queue ahead of play, so that playback starts at the mark and not at
        // the old position.
        engine.commands.push(seek);
        AudioCommand play;
        play.code = CmdStemPlay;
        engine.commands.push(play);
        next(kAutotestStemPeak);
        return true;
    }
    case kAutotestStemPeak: {
        if (elapsed <= kStemPlay) return true;
        // The loudest stem decides, so silent stems do no harm as long as one sounds. The loop is
        // bounded by the open stems and by the engine's level slots.
        float peak = 0.0f;
        for (int32_t i = 0; i < stemCount && size_t(i) < engine.stemPlayerLevel.size(); ++i)
            peak = std::max(peak, engine.stemPlayerLevel[size_t(i)].load());
        const double rate = stemTracks[0] ? double(stemTracks[0]->sampleRate) : 0.0;
        const double position = engine.stemPlayerPosition.load();
        const bool playing = engine.stemPlayerPlaying.load();
        // The position must be past the seek point, not on it: at 44100 Hz exactly 1323000 means
        // the seek arrived but nothing played.
        autotestCheck(t, playing && rate > 0.0 && position > rate * kStemStart && peak > kStemPeak,
                      "Separador: el reproductor de stems suena y avanza (pos " +
                          formatTime(rate > 0.0 ? position / rate : 0.0, true) + ", pico " + fixed6(peak) +
                          (playing ? ", sonando)" : ", parado)"));
        AudioCommand stop;
        stop.code = CmdStemStop;
        engine.commands.push(stop);
        t.instrumentalPath = joinPath(openStemFolder, L"instrumental.wav");
        exportStemMix(t.instrumentalPath, true, 1);
        next(kAutotestStemInstrumental);
        return true;
    }
    case kAutotestStemInstrumental: {
        // Both the finished export and the exact path on deck B are required, so a track already
        // loaded there cannot pass for the instrumental.
        if (stemExportTask.valid() || !deckHolds(decks[1], t.instrumentalPath)) {
            if (elapsed > kExportTimeout) {
                autotestCheck(t, false, "Separador: la exportación del instrumental no terminó");
                next(kAutotestResult);
            }
            return true;
        }
        autotestCheck(t, contains(decks[1].title, "(Instrumental)"),
                      "Separador: «Instrumental → plato B» exporta y carga «" + decks[1].title + "»");
        // The song's length is its longest stem, measured on the stems as opened, not on the
        // file that was written from them.
        double songLength = 0.0;
        for (int32_t i = 0; i < stemCount && size_t(i) < stemTracks.size(); ++i)
            songLength = std::max(songLength, trackSeconds(stemTracks[size_t(i)].get()));
        const double instrumentalLength = trackSeconds(decks[1].track.get());
        // The length above 0 is needed because two missing tracks of 0 s would otherwise agree.
        // With a 240 s song, 240.05 s passes and 240.2 s fails.
        autotestCheck(t, songLength > 0.0 && std::fabs(instrumentalLength - songLength) < kDurationTolerance,
                      "Separador: el instrumental dura lo mismo que la canción");
        t.lines.push_back("  [info] instrumental " + fixed6(instrumentalLength) + " s, canción " + fixed6(songLength) +
                          " s");
        autotestCheck(t, mainView == 0, "Separador: vuelve al modo MEZCLA al cargar en un plato");
        mainView = 1;
        // The next step waits for "voz.flac" in the open song's folder, so this stem name and that
        // file name must stay matched.
        loadStemToDeck(0, "voz");
        next(kAutotestStemVoice);
        return true;
    }
    case kAutotestStemVoice: {
        const std::wstring voice = joinPath(openStemFolder, L"voz.flac");
        if (!deckHolds(decks[0], voice)) {
            if (elapsed > kVoiceTimeout) {
                autotestCheck(t, false, "Separador: no se cargó la voz en el plato A");
                next(kAutotestResult);
            }
            return true;
        }
        // Title and artist are read before the decks are ejected below.
        autotestCheck(t, contains(decks[0].title, "(Voz)") && decks[0].artist == "Separador",
                      "Separador: la voz se carga en el plato A como «" + decks[0].title + "»");
        // The decks are emptied before the file is removed, since deck B may still hold the
        // exported instrumental.
        ejectDeck(0);
        ejectDeck(1);
        std::error_code ec;
        // The error_code overload does not throw on a file system error, and ec is not read: a
        // file that cannot be deleted does not fail the run.
        std::filesystem::remove(std::filesystem::path(wideToUtf8(t.instrumentalPath)), ec);
        next(kAutotestResult);
        return true;
    }
    default:
        return false;
    }
}

} // namespace zol
