#include "vdj/vdj_import.h"

#include <cmath>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "app/paths.h"
#include "app/text.h"
#include "library/library.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"
#include "platform/utf8.h"
#include "vdj/vdj_discovery.h"
#include "vdj/vdj_folder.h"
#include "vdj/vdj_match.h"
#include "vdj/vdj_reader.h"

namespace zol {

namespace {

constexpr size_t kAddBatch = 100;
constexpr size_t kMaxListFiles = 500;  // the listing stops once more than this were kept
constexpr size_t kMaxListDepth = 16;   // nested list folders followed at most this deep
constexpr double kMinGridBpm = 30.0;
constexpr double kMaxGridBpm = 300.0;
constexpr int32_t kKeySourceVdj = 4;
constexpr int32_t kKeySourceHand = 5;
constexpr int32_t kVersionVdj = 4;
constexpr int32_t kVersionHand = 3;
constexpr const char* kListPrefix = "VDJ · ";
constexpr const char* kNestedSeparator = " / ";
constexpr const wchar_t* kSubfolders = L".subfolders";
constexpr const char* kListUnreadable = "no se pudo leer.";
constexpr const char* kListNoMatch = "ninguna de sus pistas está en tu colección.";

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

// The library track a VirtualDJ path names, by the rule of vdj_match.h; -1 for none. A map
// position that no longer holds a track of that key counts as stale.
struct TrackMatch {
    long track = -1;
    bool ambiguous = false;
    bool stale = false;
};

TrackMatch matchTrack(const Library& library, const VdjPathKeyMap& map, const std::wstring& key,
                      const std::wstring& fsPath) {
    TrackMatch m;
    auto it = map.find(key);
    if (it == map.end()) return m;
    for (size_t pos : it->second) {
        if (pos >= library.tracks.size() || !hasPathKey(library.tracks[pos].path, key)) {
            m.stale = true;
            return m;
        }
    }
    // The common case: one track, of exactly this path.
    if (it->second.size() == 1 && library.tracks[it->second[0]].path == fsPath) {
        m.track = long(it->second[0]);
        return m;
    }
    std::vector<std::wstring> paths;
    paths.reserve(it->second.size());
    for (size_t pos : it->second) paths.push_back(library.tracks[pos].path);
    const VdjChoice c = vdjChooseMatch(fsPath, paths);
    m.ambiguous = c.ambiguous;
    if (c.index >= 0) m.track = long(it->second[size_t(c.index)]);
    return m;
}

TrackMatch matchLocked(Library& library, const VdjPathKeyMap& map, const std::wstring& key, const std::wstring& fsPath) {
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    return matchTrack(library, map, key, fsPath);
}

// Step 4: the songs the library lacks, added in batches. False when cancelled.
bool addMissingSongs(Library& library, const std::vector<VdjSong>& songs, const VdjPathKeyMap& map,
                     VdjImportReport& report, std::atomic<float>& progress, const std::atomic<bool>& cancel) {
    std::vector<std::wstring> toAdd;
    std::unordered_set<std::wstring> listed;  // a file named by several songs is added once
    for (const VdjSong& s : songs) {
        const std::wstring p = vdjFileSystemPath(s.path);
        if (matchLocked(library, map, pathKey(s.path), p).track >= 0) continue;
        if (!isAudioFile(lowerExtension(s.path))) continue;
        if (!exists(p)) ++report.missing;
        else if (listed.insert(p).second) toAdd.push_back(p);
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

// Whether a cue position lies inside the song: finite, not negative and, when the length of the
// song is known, not past its end.
bool insideSong(double position, double length) {
    if (!std::isfinite(position) || position < 0.0) return false;
    return !(length > 0.0) || position <= length;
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
        const double length = t.duration > 0.0 && std::isfinite(t.duration) ? t.duration : s.length;
        for (size_t i = 0; i < s.cues.size(); ++i) {
            const int32_t n = s.cues[i].number;
            if (n < 1 || n > kHotCueCount) continue;
            const size_t slot = size_t(n - 1);
            if (t.hotCues[slot] >= 0.0) continue;
            if (!insideSong(s.cues[i].position, length)) {
                ++r.cuesOutside;
                continue;
            }
            t.hotCues[slot] = s.cues[i].position;
            if (i < s.cueNames.size() && !s.cueNames[i].empty() && t.cueNames[slot].empty())
                t.cueNames[slot] = s.cueNames[i];
            if (gridTaken) t.cueMark = uint8_t(t.cueMark | (1u << slot));
            ++r.hotCues;
        }
    }
}

// One list file to import, with the name its "VDJ · " list takes.
struct ListFile {
    std::wstring path;
    std::string name;
    bool vdjFolder = false;
};

std::string stemOf(const std::wstring& file) {
    std::wstring stem = fileNameOf(file);
    const size_t dot = stem.rfind(L'.');
    if (dot != std::wstring::npos) stem.resize(dot);
    return utf8OrLatin1(wideToUtf8(stem));
}

std::vector<std::wstring> entriesOf(const std::wstring& folder, std::vector<std::wstring>* subfolders) {
    std::vector<std::wstring> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(platform::utf32ToUtf8(folder),
                                           std::filesystem::directory_options::skip_permission_denied, ec);
    for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        const std::wstring p = platform::pathFromNative(it->path().string());
        if (it->is_directory(ec2)) {
            if (subfolders) subfolders->push_back(p);
            continue;
        }
        files.push_back(p);
    }
    return files;
}

// The ".m3u" and ".m3u8" files of "Playlists" (not its subfolders), in listing order.
void collectM3uLists(const std::wstring& folder, std::vector<ListFile>& out) {
    if (!platform::isDirectory(folder)) return;
    for (const std::wstring& p : entriesOf(folder, nullptr)) {
        if (out.size() > kMaxListFiles) return;
        const std::wstring ext = lowerExtension(p);
        if (ext != L".m3u" && ext != L".m3u8") continue;
        out.push_back(ListFile{p, kListPrefix + stemOf(p), false});
    }
}

// The ".vdjfolder" lists of "MyLists"; a folder "Name.subfolders" holds the lists nested in
// "Name", which are named "Name / List".
void collectFolderLists(const std::wstring& folder, const std::string& prefix, size_t depth,
                        std::vector<ListFile>& out) {
    if (depth > kMaxListDepth || !platform::isDirectory(folder)) return;
    std::vector<std::wstring> subfolders;
    for (const std::wstring& p : entriesOf(folder, &subfolders)) {
        if (out.size() > kMaxListFiles) return;
        if (lowerExtension(p) != L".vdjfolder") continue;
        out.push_back(ListFile{p, kListPrefix + prefix + stemOf(p), true});
    }
    for (const std::wstring& sub : subfolders) {
        const std::wstring name = fileNameOf(sub);
        const size_t n = std::wcslen(kSubfolders);
        if (name.size() <= n || name.compare(name.size() - n, n, kSubfolders) != 0) continue;
        const std::string parent = utf8OrLatin1(wideToUtf8(name.substr(0, name.size() - n)));
        collectFolderLists(sub, prefix + parent + kNestedSeparator, depth + 1, out);
    }
}

// A ".vdjfolder" as a new list of the library tracks it names, in its order; -1 with the reason
// when it cannot be read or names none of them.
int32_t importFolderList(Library& library, const ListFile& file, const VdjPathKeyMap& map, std::string& reason) {
    VdjFolderList list;
    std::string error;
    if (!parseVdjFolder(file.path, list, error)) {
        reason = error;
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    std::vector<std::wstring> paths;
    for (const std::wstring& p : list.paths) {
        const TrackMatch m = matchTrack(library, map, pathKey(p), vdjFileSystemPath(p));
        if (m.track >= 0) paths.push_back(library.tracks[size_t(m.track)].path);
    }
    if (paths.empty()) {
        reason = kListNoMatch;
        return -1;
    }
    const int32_t made = library.createPlaylist(file.name);
    library.addToPlaylist(made, paths);
    return made;
}

// An M3U list as a new list (its files are added to the library as they are read); -1 with the
// reason when it cannot be read or names no file.
int32_t importM3uList(Library& library, const ListFile& file, std::string& reason) {
    const int32_t made = library.importM3u(file.path);
    if (made < 0) {
        reason = kListUnreadable;
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    if (size_t(made) < library.playlists.size() && library.playlists[size_t(made)].paths.empty()) {
        library.deletePlaylist(made);
        reason = kListNoMatch;
        return -1;
    }
    return made;
}

// Step 7: the lists beside the database, each as "VDJ · name". A list that cannot be read or
// matches none of the library's songs leaves the user's list of that name as it was.
void importLists(Library& library, const std::wstring& xmlPath, VdjImportReport& report,
                 const std::atomic<bool>& cancel) {
    // Lists import their own files into the library; these only append, so positions stay.
    VdjPathKeyMap map;
    collectLibraryPathKeys(map, library);
    std::vector<ListFile> files;
    const std::wstring folder = parentPath(xmlPath);
    collectM3uLists(joinPath(folder, L"Playlists"), files);
    collectFolderLists(joinPath(folder, L"MyLists"), "", 0, files);
    if (files.size() > kMaxListFiles + 1) files.resize(kMaxListFiles + 1);
    for (const ListFile& file : files) {
        if (cancel.load()) return;
        std::string reason;
        int32_t made = file.vdjFolder ? importFolderList(library, file, map, reason) : importM3uList(library, file, reason);
        if (made < 0) {
            report.listProblems.push_back("«" + file.name + "»: " + reason);
            continue;
        }
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        const int32_t old = library.findPlaylist(file.name);
        if (old >= 0 && old != made) {
            library.deletePlaylist(old);
            if (old < made) --made;
        }
        if (made >= 0 && size_t(made) < library.playlists.size()) {
            library.playlists[size_t(made)].name = file.name;
            library.markListsChanged();
            ++report.playlists;
        }
    }
}

}  // namespace

void collectLibraryPathKeys(VdjPathKeyMap& map, Library& library) {
    map.clear();
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    map.reserve(library.tracks.size());
    for (size_t i = 0; i < library.tracks.size(); ++i) map[pathKey(library.tracks[i].path)].push_back(i);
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
    std::vector<std::wstring> songKeys, songFiles;
    songKeys.reserve(songs.size());
    songFiles.reserve(songs.size());
    for (const VdjSong& s : songs) {
        songKeys.push_back(pathKey(s.path));
        songFiles.push_back(vdjFileSystemPath(s.path));
    }

    progress.store(0.75f);
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        // A scan or reconcile since the map was filled may have moved tracks: every position is
        // checked against its track's path before anything is written, and a stale map is filled
        // again inside this hold.
        bool refilled = false;
        for (size_t i = 0; i < songs.size(); ++i) {
            const std::wstring& fsPath = songFiles[i];
            TrackMatch m = matchTrack(library, map, songKeys[i], fsPath);
            if (m.stale && !refilled) {
                refilled = true;
                collectLibraryPathKeys(map, library);
                m = matchTrack(library, map, songKeys[i], fsPath);
            }
            if (m.ambiguous) ++report.ambiguous;
            if (m.track < 0) continue;
            ++report.matched;
            mergeSong(songs[i], library.tracks[size_t(m.track)], options, report);
            library.markChanged(library.tracks[size_t(m.track)].path);
        }
        library.revision.fetch_add(1); // the views look again, even when nothing matched
    }
    progress.store(0.85f);
    if (options.playlists) importLists(library, xmlPath, report, cancel);
    progress.store(1.0f);
    return report;
}

}  // namespace zol
