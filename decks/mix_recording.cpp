// Mix recording control: starting the recorder on a fresh name, the tracklist kept on disk while
// it runs, the stop that writes the tracklist, lists the recording in the library and reports,
// and the recovery at start of a recording a crash cut short.
// UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"

#include "app/data_dir.h"
#include "app/paths.h"
#include "app/text.h"
#include "decks/mix_recording.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/utf8.h"
#include "ui/windows/file_helpers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace zol {

namespace {

constexpr size_t kStampPrefixLength = 7;  // "Mezcla " of the stamp, replaced by the user's name
constexpr int kLastCollisionNumber = 100000;  // a folder that full is not worth walking further

} // namespace

std::string mixStampText(const std::tm& local) {
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, kMixStampFormat, &local);
    return std::string(buf, n);
}

std::wstring freeRecordingName(const std::wstring& first) {
    if (!platform::fileExists(first)) return first;
    // Each candidate is built from the first name, so the numbers never pile up: "x (3).wav".
    const std::wstring ext = L".wav";
    const std::wstring stem = first.size() >= ext.size() && first.compare(first.size() - ext.size(), ext.size(), ext) == 0
                                  ? first.substr(0, first.size() - ext.size())
                                  : first;
    std::wstring candidate = first;
    for (int n = 2; n <= kLastCollisionNumber; ++n) {
        candidate = stem + L" (" + std::to_wstring(n) + L")" + ext;
        if (!platform::fileExists(candidate)) break;
    }
    return candidate;
}

std::wstring mixRecordingPath(const std::wstring& folder, const std::string& recName, const std::tm& local) {
    const std::string stamp = mixStampText(local);
    const std::string when = stamp.size() > kStampPrefixLength ? stamp.substr(kStampPrefixLength) : stamp;
    return freeRecordingName(joinPath(folder, sanitizeFileName(utf8ToWide(recName)) + L" " + utf8ToWide(when)));
}

std::wstring tracklistPathFor(const std::wstring& recordingPath) {
    const size_t dot = recordingPath.rfind(L'.');
    const size_t sep = recordingPath.find_last_of(L"/\\");
    if (dot == std::wstring::npos || (sep != std::wstring::npos && sep > dot)) return recordingPath + L".txt";
    return recordingPath.substr(0, dot) + L".txt";
}

std::string tracklistLine(double seconds, int deck, const std::string& artist, const std::string& title) {
    return formatTime(seconds, true) + " | Deck " + deckLetter(deck) + " | " + artist + " - " + title;
}

std::string tracklistText(const std::vector<std::string>& lines) {
    std::string out = kTracklistHeader;
    out += '\n';
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

StatusText recordingOutcomeText(const RecordingOutcome& o) {
    StatusText s;
    if (o.writeError) {
        s.text = kRecWriteErrorText;
        s.warning = true;
    } else if (o.droppedValues > 0) {
        s.text = "Grabación guardada, pero se perdieron " + std::to_string(o.droppedValues / 2) +
                 " muestras (disco lento).";
        s.warning = true;
    } else {
        const double seconds = o.sampleRate > 0 ? double(o.framesWritten) / double(o.sampleRate) : 0.0;
        s.text = "Grabación guardada (" + formatTime(seconds, false) + "): " + o.pathUtf8;
        if (o.bigFile) s.text += std::string(" ") + kRecBigFileNotice;
    }
    // The status line holds one message: a lost tracklist must not hide behind a success.
    if (o.tracklistFailed) {
        s.text += std::string(" ") + kTracklistFailed;
        s.warning = true;
    }
    return s;
}

// The running recording's tracklist so far, written to disk again.
static void writeTracklistSoFar(App& app);

std::wstring App::recordingsFolder() const {
    return settings.recFolder.empty() ? defaultRecordingsDir() : utf8ToWide(settings.recFolder);
}

void App::startRecording() {
    // 1. The local time of the start.
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // 2. The folder, with every missing parent.
    const std::wstring folder = recordingsFolder();
    std::error_code ec;
    const std::filesystem::path fsFolder(wideToUtf8(folder));
    std::filesystem::create_directories(fsFolder, ec);
    if (!ec && !std::filesystem::is_directory(fsFolder, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        setStatus(kRecFolderFailed + platform::errorText(ec), true);
        return;
    }
    // 3-4. A name of its own.
    const std::wstring path = mixRecordingPath(folder, settings.recName, local);
    // 5.
    std::string error;
    const int format = settings.recFormat == RecFloat32 ? RecFloat32 : RecPcm16;
    if (!recorder.start(audioEngine(), path, format, error)) {
        setStatus(error, true);
        return;
    }
    // 6. A fresh tracklist; a deck already playing is noted at time 0.
    recordingFormat = format;
    recordingRate = uint32_t(std::lround(std::max(1.0, engine.sampleRate)));
    tracklistOn = settings.recTracklist;
    tracklistLines.clear();
    tracklistLastPath = {};
    tracklistLogged = {};
    logTracklistLine();
    writeTracklistSoFar(*this);
    setStatus("Grabando en " + platform::displayUtf8(path), false);
}

void App::stopRecording() {
    // 1.
    if (!recorder.running()) return;
    // 2.
    recorder.stop();
    const std::wstring path = recorder.path();
    lastRecordingPath = path;
    // 3.
    bool tracklistFailed = false;
    if (tracklistOn)
        tracklistFailed = !platform::writeFileAtomically(tracklistPathFor(path), tracklistText(tracklistLines));
    if (tracklistFailed) setStatus(kTracklistFailed, true);
    // 4.
    RecordingOutcome o;
    o.writeError = recorder.writeError();
    o.droppedValues = engine.recordDropped.load(std::memory_order_relaxed);
    o.framesWritten = recorder.framesWritten();
    o.sampleRate = recordingRate;
    o.pathUtf8 = wideToUtf8(path);
    o.tracklistFailed = tracklistFailed;
    o.bigFile = recorder.bigFile();
    // 5-6. A file that never got its name (failed close) is not listed as a track.
    const bool listed = !library.addFiles({path}).empty();
    if (listed) {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        int32_t list = -1;
        for (size_t i = 0; i < library.playlists.size(); ++i)
            if (library.playlists[i].name == kRecordingsPlaylist) list = int32_t(i);
        if (list < 0) list = library.createPlaylist(kRecordingsPlaylist);
        library.addToPlaylist(list, {path});
    }
    // 7.
    const StatusText s = recordingOutcomeText(o);
    setStatus(s.text, s.warning);
}

void App::logTracklistLine() {
    if (!recorder.running() || !tracklistOn) return;
    const double seconds = recordingRate > 0 ? double(recorder.framesWritten()) / double(recordingRate) : 0.0;
    const size_t before = tracklistLines.size();
    for (int d = 0; d < 2; ++d) {
        const DeckState& s = decks[size_t(d)];
        const std::string path = wideToUtf8(s.path);
        // A deck seen stopped starts a new play: resuming the same track logs it again.
        if (!engine.status[size_t(d)].playing.load(std::memory_order_relaxed) || s.path.empty()) {
            tracklistLastPath[size_t(d)] = path;
            tracklistLogged[size_t(d)] = false;
            continue;
        }
        if (tracklistLogged[size_t(d)] && tracklistLastPath[size_t(d)] == path) continue;
        tracklistLines.push_back(tracklistLine(seconds, d, s.artist, s.title));
        tracklistLastPath[size_t(d)] = path;
        tracklistLogged[size_t(d)] = true;
    }
    if (tracklistLines.size() != before) writeTracklistSoFar(*this);
}

static void writeTracklistSoFar(App& app) {
    // Kept on disk line by line, so a recording cut short by a crash still has its tracklist. A
    // failure here is reported by the stop, which writes the file once more.
    if (app.tracklistOn) platform::writeFileAtomically(tracklistPathFor(app.recorder.path()), tracklistText(app.tracklistLines));
}

void App::recoverInterruptedRecordings() {
    const std::wstring folder = recordingsFolder();
    std::error_code ec;
    std::vector<std::wstring> found;
    for (std::filesystem::directory_iterator it(std::filesystem::path(wideToUtf8(folder)), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string suffix = ".wav.tmp";
        std::error_code kind;
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            it->is_regular_file(kind))
            found.push_back(joinPath(folder, utf8ToWide(name)));
    }
    std::sort(found.begin(), found.end());
    for (const std::wstring& tmp : found) {
        if (!repairInterruptedRecording(tmp)) continue;
        const std::wstring path = freeRecordingName(tmp.substr(0, tmp.size() - 4));
        if (!platform::renameFile(tmp, path)) continue;
        if (library.addFiles({path}).empty()) continue;
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            int32_t list = library.findPlaylist(kRecordingsPlaylist);
            if (list < 0) list = library.createPlaylist(kRecordingsPlaylist);
            library.addToPlaylist(list, {path});
        }
        setStatus("Se recuperó una grabación interrumpida: «" + platform::displayUtf8(fileNameOf(path)) + "»", false);
    }
}

} // namespace zol
