#include "vdj/vdj_import.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/paths.h"
#include "app/text.h"
#include "library/library.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"
#include "platform/utf8.h"
#include "vdj/vdj_discovery.h"
#include "vdj/vdj_reader.h"

namespace zol {

namespace {

constexpr size_t kAddBatch = 100;
constexpr size_t kMaxListFiles = 500;  // the listing stops once more than this were kept
constexpr double kMinGridBpm = 30.0;
constexpr double kMaxGridBpm = 300.0;
constexpr int32_t kKeySourceVdj = 4;
constexpr int32_t kKeySourceHand = 5;
constexpr int32_t kVersionVdj = 4;
constexpr int32_t kVersionHand = 3;
constexpr const char* kListPrefix = "VDJ · ";

// A "\"-separated VirtualDJ path in the form the file system takes.
std::wstring fileSystemPath(const std::wstring& vdjPath) {
    std::wstring p = vdjPath;
    for (wchar_t& c : p)
        if (c == L'\\') c = L'/';
    return p;
}

bool exists(const std::wstring& path) {
    platform::PathInfo info;
    return platform::statPath(platform::utf32ToUtf8(path), info);
}

// Whether pathKey(path) equals key, without building the key.
bool hasPathKey(const std::wstring& path, const std::wstring& key) {
    if (path.size() != key.size()) return false;
    for (size_t i = 0; i < path.size(); ++i) {
        wchar_t c = path[i];
        if (c == L'/') c = L'\\';
        else if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != key[i]) return false;
    }
    return true;
}

// Step 4: the songs the library lacks, added in batches. False when cancelled.
bool addMissingSongs(Library& library, const std::vector<VdjSong>& songs, const VdjPathKeyMap& map,
                     VdjImportReport& report, std::atomic<float>& progress, const std::atomic<bool>& cancel) {
    std::vector<std::wstring> toAdd;
    for (const VdjSong& s : songs) {
        if (map.count(pathKey(s.path))) continue;
        if (!isAudioFile(lowerExtension(s.path))) continue;
        const std::wstring p = fileSystemPath(s.path);
        if (!exists(p)) ++report.missing;
        else toAdd.push_back(p);
    }
    for (size_t i = 0; i < toAdd.size(); i += kAddBatch) {
        if (cancel.load()) return false;
        const size_t n = std::min(kAddBatch, toAdd.size() - i);
        const std::vector<std::wstring> batch(toAdd.begin() + long(i), toAdd.begin() + long(i + n));
        report.added += library.addFiles(batch).size();
        progress.store(0.3f + 0.4f * float(i + n) / float(toAdd.size()));
    }
    return true;
}

void mergeSong(const VdjSong& s, LibraryTrack& t, const VdjImportOptions& o, VdjImportReport& r) {
    if (o.keys && s.key >= 0 && !(o.respectManual && t.keySource == kKeySourceHand)) {
        if (t.keyAnalyzed && t.key != s.key) ++r.keysChanged;
        t.key = s.key;
        t.keyAnalyzed = true;
        t.keySource = kKeySourceVdj;
        ++r.keys;
    }
    bool gridTaken = false;
    if (o.grid && s.bpm > kMinGridBpm && s.bpm < kMaxGridBpm &&
        !(o.respectManual && t.analysisVersion == kVersionHand)) {
        t.bpm = s.bpm;
        if (s.firstBeat >= 0.0) {
            const double bar = 4.0 * 60.0 / s.bpm;
            double a = std::fmod(s.firstBeat, bar);
            if (a < 0.0) a += bar;
            t.anchor = a;
        } else if (!t.analyzed) {
            t.anchor = 0.0;
        }
        t.analyzed = true;
        t.analysisVersion = kVersionVdj;
        ++r.grids;
        gridTaken = true;
    }
    if (o.hotCues) {
        for (size_t i = 0; i < s.cues.size(); ++i) {
            const int32_t n = s.cues[i].number;
            if (n < 1 || n > kHotCueCount) continue;
            const size_t slot = size_t(n - 1);
            if (t.hotCues[slot] >= 0.0) continue;
            t.hotCues[slot] = s.cues[i].position;
            if (i < s.cueNames.size() && !s.cueNames[i].empty() && t.cueNames[slot].empty())
                t.cueNames[slot] = s.cueNames[i];
            if (gridTaken) t.cueMark = uint8_t(t.cueMark | (1u << slot));
            ++r.hotCues;
        }
    }
}

// Step 7: the lists of the "Playlists" folder beside the database, as "VDJ · name".
void importLists(Library& library, const std::wstring& xmlPath, VdjImportReport& report,
                 const std::atomic<bool>& cancel) {
    const std::wstring folder = joinPath(parentPath(xmlPath), L"Playlists");
    if (!platform::isDirectory(folder)) return;
    std::vector<std::wstring> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(platform::utf32ToUtf8(folder),
                                           std::filesystem::directory_options::skip_permission_denied, ec);
    for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_directory(ec2)) continue;
        const std::wstring p = platform::pathFromNative(it->path().string());
        const std::wstring ext = lowerExtension(p);
        if (ext != L".m3u" && ext != L".m3u8") continue;
        files.push_back(p);
        if (files.size() > kMaxListFiles) break;
    }
    for (const std::wstring& file : files) {
        if (cancel.load()) return;
        std::wstring stem = fileNameOf(file);
        const size_t dot = stem.rfind(L'.');
        if (dot != std::wstring::npos) stem.resize(dot);
        const std::string name = kListPrefix + utf8OrLatin1(wideToUtf8(stem));
        // The new list first: an unreadable file leaves the old one of the same name in place.
        int32_t made = library.importM3u(file);
        if (made < 0) continue;
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        const int32_t old = library.findPlaylist(name);
        if (old >= 0 && old != made) {
            library.deletePlaylist(old);
            if (old < made) --made;
        }
        if (made >= 0 && size_t(made) < library.playlists.size()) {
            library.playlists[size_t(made)].name = name;
            library.markChanged();
            ++report.playlists;
        }
    }
}

}  // namespace

void collectLibraryPathKeys(VdjPathKeyMap& map, Library& library) {
    map.clear();
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    map.reserve(library.tracks.size());
    for (size_t i = 0; i < library.tracks.size(); ++i) map[pathKey(library.tracks[i].path)] = i;
}

VdjImportReport importVdjDatabase(Library& library, const std::wstring& xmlPath, const VdjImportOptions& options,
                                  std::atomic<float>& progress, const std::atomic<bool>& cancel) {
    VdjImportReport report;
    progress.store(0.02f);
    std::vector<VdjSong> songs;
    if (!parseVdjDatabase(xmlPath, songs, report.error, &cancel)) {
        // A cancelled read leaves error empty; the dialog reports the cancellation.
        return report;
    }
    report.songs = songs.size();
    progress.store(0.3f);
    VdjPathKeyMap map;
    collectLibraryPathKeys(map, library);
    if (options.addMissing && !addMissingSongs(library, songs, map, report, progress, cancel)) return report;

    if (options.addMissing) collectLibraryPathKeys(map, library);
    // The keys are made before the merge so the library's mutex is held only for the look-ups.
    std::vector<std::wstring> songKeys;
    songKeys.reserve(songs.size());
    for (const VdjSong& s : songs) songKeys.push_back(pathKey(s.path));

    progress.store(0.75f);
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        // A scan or reconcile since the map was filled may have moved tracks: every position is
        // checked against its track's path before anything is written, and a stale map is filled
        // again inside this hold.
        bool refilled = false;
        for (size_t i = 0; i < songs.size(); ++i) {
            auto it = map.find(songKeys[i]);
            if (it == map.end()) continue;
            if (it->second >= library.tracks.size() || !hasPathKey(library.tracks[it->second].path, songKeys[i])) {
                if (refilled) continue;
                refilled = true;
                collectLibraryPathKeys(map, library);
                it = map.find(songKeys[i]);
                if (it == map.end() || it->second >= library.tracks.size()) continue;
            }
            ++report.matched;
            mergeSong(songs[i], library.tracks[it->second], options, report);
        }
        library.markChanged();
    }
    progress.store(0.85f);
    if (options.playlists) importLists(library, xmlPath, report, cancel);
    progress.store(1.0f);
    return report;
}

}  // namespace zol
