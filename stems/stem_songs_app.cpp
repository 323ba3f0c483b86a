// The App's side of separated songs: queueing a file for separation, keeping the song list in
// step with the separator's change counter, opening a song by decoding its stems on a task of
// its own, and loading single stem files onto the decks. UI thread, except openStemSongTask.
#include "app/app.h"

#include "analysis/track_decoder.h"
#include "analysis/waveform.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/error_text.h"
#include "platform/utf8.h"

#include <new>
#include <system_error>

#include <chrono>
#include <exception>
#include <mutex>

namespace zol {

namespace {

constexpr const char* kUnsupportedText = "Formato no compatible para separar (MP3, WAV, FLAC u OGG).";
constexpr const char* kQueuedNoEngineText =
    "Canción en cola. Instala el motor de separación (botón de la izquierda) para empezar.";

std::wstring stemFilePath(const std::wstring& folder, const std::string& name) {
    return joinPath(folder, utf8ToWide(name) + L".flac");
}

template <typename T>
bool ready(const std::future<T>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

void App::queueStemSeparation(const std::wstring& path) {
    // 1. Format.
    if (!isAudioFile(lowerExtension(path))) {
        setStatus(kUnsupportedText, true);
        return;
    }
    // 2. Title from the library.
    std::string title;
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (const LibraryTrack* t = library.find(path)) {
            if (!t->artist.empty()) title = t->artist + " - " + t->title;
            else title = t->title;
        }
    }
    // 3. Else the file name without its last extension.
    if (title.empty()) {
        std::wstring name = fileNameOf(path);
        if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos) name.erase(dot);
        title = platform::displayUtf8(name);
    }
    // 4-5.
    stems.enqueue(path, title, sixStems ? "htdemucs_6s" : "htdemucs");
    // 6-7.
    mainView = 1;
    if (stems.state.load() == StemEngineReady) setStatus("Separando «" + title + "»… (en segundo plano)", false);
    else setStatus(kQueuedNoEngineText, true);
}

void App::openStemSong(const StemSong& song) {
    if (stemOpenTask.valid()) return;
    openedStemSong = song;
    openStemFolder = song.folder;
    stemOpenTask = std::async(std::launch::async, &App::openStemSongTask, song.stems, song.folder);
}

std::vector<TrackPtr> App::openStemSongTask(std::vector<std::string> names, std::wstring folder) {
    std::vector<TrackPtr> result;
    result.reserve(names.size());
    for (const std::string& name : names) {
        std::string error;
        TrackPtr t = decodeTrackFile(stemFilePath(folder, name), error, nullptr, nullptr);
        if (t) computeWaveformOverview(t->samples.data(), t->frameCount, t->sampleRate, t->waveform, t->waveformScale);
        result.push_back(std::move(t));
    }
    return result;
}

void App::loadStemToDeck(int deck, const std::string& stem) {
    if (deck != 0 && deck != 1) return;
    const std::wstring path = stemFilePath(openStemFolder, stem);
    stemTitles[path] = openedStemSong.title + " (" + stemDisplayName(stem) + ")";
    mainView = 0;
    loadTrack(unsigned(deck), path, false);
}

void App::pollStems() {
    // 1. The song list, and the newest song opened when a change shows up on the stems page.
    const uint64_t counter = uint64_t(stems.changeCounter.load());
    if (counter != stemListVersion) {
        stemListVersion = counter;
        stemSongs = stems.listSongs();
        if (!stemSongs.empty() && stemListVersion >= 2 && stemSongs.front().folder != openStemFolder && mainView == 1)
            openStemSong(stemSongs.front());
    }
    // 2. Opened stems to the engine (stem_player_app.cpp), unless their record is still in use.
    if (ready(stemOpenTask) && stemSetRecordFree()) {
        std::vector<TrackPtr> opened;
        try {
            opened = stemOpenTask.get();
        } catch (const std::exception&) {
            opened.clear();  // reported as a song none of whose stems opened
        }
        attachStemTracks(opened);
    }
    // Attaches an earlier frame could not queue go first, in order.
    flushStemAttachBacklog();
    // 3.
    releaseStemSets();
    // 4. A finished export.
    if (ready(stemExportTask)) {
        std::string result;
        try {
            result = stemExportTask.get();
        } catch (const std::system_error& e) {
            result = "La exportación de pistas falló: " + platform::errorText(e.code()) + ".";
        } catch (const std::bad_alloc&) {
            result = "La exportación de pistas falló: memoria insuficiente.";
        } catch (const std::exception&) {
            // The library's own text is English: the user is told in Spanish what is known.
            result = "La exportación de pistas falló por un error interno.";
        }
        if (!result.empty()) {
            setStatus(result, true);
        } else {
            setStatus("Mezcla de pistas exportada: " + platform::displayUtf8(stemExportPath), false);
            if (stemExportDeck >= 0) {
                stemTitles[stemExportPath] = openedStemSong.title + " (Instrumental)";
                mainView = 0;
                loadTrack(unsigned(stemExportDeck & 1), stemExportPath, true);
            }
        }
        stemExportDeck = -1;
    }
}

} // namespace zol
