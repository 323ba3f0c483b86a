/*
 * Holds the track records and playlists in memory, edits them, and answers searches and
 * statistics. An edit takes the recursive mutex, finds the record, changes it and then marks it,
 * which notes in pending what changed, sets dirty and raises revision. pathIndex maps a path to
 * its position in tracks, so it must be rebuilt whenever positions shift. Two workers start with
 * the object; the destructor joins all workers before the last save.
 */
#include "library/library.h"

#include <algorithm>
#include <cmath>

#include "analysis/key_notation.h"
#include "library/file_access.h"
#include "library/m3u.h"
#include "library/text_codec.h"

namespace zol {

// ---------------------------------------------------------------- record helpers

std::string trackSearchText(const std::string& artist, const std::string& title,
                            const std::string& fileName, const std::string& genre) {
    // The spaces keep the end of one field from joining the start of the next. The stored text
    // goes stale when one of these four fields changes, until refreshSearchText runs.
    return foldForSearch(artist + " " + title + " " + fileName + " " + genre);
}

void LibraryTrack::refreshSearchText() { searchText = trackSearchText(artist, title, fileName, genre); }

// A negative position means an unset slot; 0 is a real cue at the very start.
bool LibraryTrack::hasHotCue() const {
    for (double h : hotCues)
        if (h >= 0) return true;
    return false;
}

// Must copy the same fields as applyAnalysis. A field added to only one of them would be lost
// between getAnalysis and setAnalysis.
TrackAnalysis analysisOf(const LibraryTrack& t) {
    TrackAnalysis a;
    a.bpm = t.bpm;
    a.anchor = t.anchor;
    a.analyzed = t.analyzed;
    a.duration = t.duration;
    a.cue = t.cue;
    a.hotCues = t.hotCues;
    a.key = t.key;
    a.keyAnalyzed = t.keyAnalyzed;
    a.analysisVersion = t.analysisVersion;
    a.keySource = t.keySource;
    a.cueMark = t.cueMark;
    a.cueNames = t.cueNames;
    return a;
}

void applyAnalysis(LibraryTrack& t, const TrackAnalysis& a) {
    t.bpm = a.bpm;
    t.anchor = a.anchor;
    t.analyzed = a.analyzed;
    t.duration = a.duration;
    t.cue = a.cue;
    t.hotCues = a.hotCues;
    t.key = a.key;
    t.keyAnalyzed = a.keyAnalyzed;
    t.analysisVersion = a.analysisVersion;
    t.keySource = a.keySource;
    t.cueMark = a.cueMark;
    t.cueNames = a.cueNames;
}

// ---------------------------------------------------------------- lifecycle

Library::Library() {
    analysisWorker = std::thread(&Library::analysisThread, this);
    browseWorker = std::thread(&Library::browseThread, this);
}

Library::~Library() {
    // The flags are raised first, then each mutex is taken and released before its notify. A
    // worker that has tested its flag under the mutex but is not yet waiting would otherwise miss
    // the wake-up, and the join would hang.
    stopping = true;
    analysisCancel = true;
    { std::lock_guard<std::mutex> lk(analysisMutex); }
    analysisCv.notify_all();
    { std::lock_guard<std::mutex> lk(browseMutex); }
    browseCv.notify_all();
    // Some workers may never have been started, hence the joinable tests. All joins come before
    // save, so changes made by a worker on its way out are still written.
    if (browseWorker.joinable()) browseWorker.join();
    if (scanWorker.joinable()) scanWorker.join();
    if (tagCheckWorker.joinable()) tagCheckWorker.join();
    if (analysisWorker.joinable()) analysisWorker.join();
    if (m3uWorker.joinable()) m3uWorker.join();
    waitForBackgroundSave();
    save();
    std::lock_guard<std::mutex> one(saveMutex);
    dropKeptConnection();
}

// ---------------------------------------------------------------- change tracking and records

bool Library::markChanged() {
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        pending.everything = true;
        searchIndex.recheckAll();
    }
    // Tells the caller whether unsaved changes were already waiting before this one.
    bool was = dirty.exchange(true);
    revision.fetch_add(1);
    return was;
}

void Library::markChanged(const std::wstring& path) {
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        pending.tracks.insert(path);
        // A path without a record still goes into pending, but there is no position to report to
        // the search index.
        if (const auto it = pathIndex.find(path); it != pathIndex.end()) searchIndex.touched(it->second);
    }
    dirty = true;
    revision.fetch_add(1);
}

void Library::markListsChanged() {
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        pending.lists = true;
    }
    dirty = true;
    revision.fetch_add(1);
}

void Library::markRootsChanged() {
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        pending.roots = true;
    }
    dirty = true;
    revision.fetch_add(1);
}

// The pointer leads into tracks, and an erase such as the one in forgetFile moves the records
// under it. Callers therefore hold the mutex for as long as they use it; being recursive, it can
// be locked again here.
LibraryTrack* Library::find(const std::wstring& path) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    auto it = pathIndex.find(path);
    if (it == pathIndex.end() || it->second >= tracks.size()) return nullptr;
    return &tracks[it->second];
}

bool Library::getAnalysis(const std::wstring& path, TrackAnalysis& out) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    LibraryTrack* t = find(path);
    if (!t) return false;
    out = analysisOf(*t);
    return true;
}

void Library::setAnalysis(const std::wstring& path, const TrackAnalysis& a) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    LibraryTrack* t = find(path);
    if (!t) return;
    // A grid or key set by hand again is the user's look at what a rewrite of the file asked for.
    if (a.analysisVersion == kUserGridVersion && (a.bpm != t->bpm || a.anchor != t->anchor))
        t->review = uint8_t(t->review & ~kReviewGrid);
    if (a.keySource == kUserKeySource && a.key != t->key) t->review = uint8_t(t->review & ~kReviewKey);
    // Applied after the two tests above, which compare the new values with the old ones.
    applyAnalysis(*t, a);
    markChanged(path);
}

void Library::setRating(const std::wstring& path, int32_t stars) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    LibraryTrack* t = find(path);
    if (!t) return;
    t->rating = std::clamp(stars, 0, 5);
    markChanged(path);
}

void Library::setCueName(const std::wstring& path, int32_t slot, const std::string& name) {
    // The cast turns a negative slot into a huge number, so one test refuses both -1 and 8.
    if (uint32_t(slot) > 7) return;
    std::lock_guard<std::recursive_mutex> lk(mutex);
    LibraryTrack* t = find(path);
    if (!t) return;
    // The limit is 40 bytes, not characters. With 39 ASCII letters and a two-byte letter the cut
    // leaves half of the last one, and a single pop brings the name to 39 bytes. Three pops are
    // enough because a UTF-8 character has at most four bytes.
    std::string n = name.size() > 40 ? name.substr(0, 40) : name;
    // A cut through a multi-byte character would leave bad UTF-8 in the database; drop the tail.
    for (int k = 0; k < 3 && n.size() < name.size() && !isValidUtf8(n); ++k) n.pop_back();
    t->cueNames[size_t(slot)] = n;
    markChanged(path);
}

void Library::markPlayed(const std::wstring& path) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    LibraryTrack* t = find(path);
    if (!t) return;
    t->playCount += 1;
    t->lastPlayed = unixNow();
    markChanged(path);
}

// ---------------------------------------------------------------- playlists

int32_t Library::findPlaylist(const std::string& name) {
    // Names may repeat, as createPlaylist does not check them; the first match is returned, or -1.
    std::lock_guard<std::recursive_mutex> lk(mutex);
    for (size_t i = 0; i < playlists.size(); ++i)
        if (playlists[i].name == name) return int32_t(i);
    return -1;
}

int32_t Library::createPlaylist(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    playlists.push_back(Playlist{name, {}});
    markListsChanged();
    return int32_t(playlists.size()) - 1;
}

// Later playlists move down by one, so positions a caller kept from before are no longer right.
void Library::deletePlaylist(int32_t position) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    if (position < 0 || size_t(position) >= playlists.size()) return;
    playlists.erase(playlists.begin() + position);
    markListsChanged();
}

void Library::addToPlaylist(int32_t position, const std::vector<std::wstring>& paths) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    if (position < 0 || size_t(position) >= playlists.size()) return;
    auto& p = playlists[size_t(position)].paths;
    // Paths are appended in the given order, with no test for duplicates or for a record in the
    // library.
    p.insert(p.end(), paths.begin(), paths.end());
    markListsChanged();
}

// Removes the record and every playlist entry for the path, leaving the file on disk alone.
// Returns false, and marks nothing, when the path was in neither.
bool Library::forgetFile(const std::wstring& path) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    bool record = false, listed = false;
    if (auto it = pathIndex.find(path); it != pathIndex.end()) {
        tracks.erase(tracks.begin() + std::ptrdiff_t(it->second));
        // The erase shifts every later record, so the index has to be rebuilt before the mutex is
        // released.
        rebuildPathIndex();
        record = true;
    }
    for (Playlist& pl : playlists) {
        const size_t before = pl.paths.size();
        pl.paths.erase(std::remove(pl.paths.begin(), pl.paths.end(), path), pl.paths.end());
        listed = listed || pl.paths.size() != before;
    }
    // The path stays in pending although its record is gone. Marking by hand here raises revision
    // once, even when both record and lists changed.
    if (record) pending.tracks.insert(path);
    if (listed) pending.lists = true;
    if (record || listed) {
        dirty = true;
        revision.fetch_add(1);
    }
    return record || listed;
}

// ---------------------------------------------------------------- search

std::vector<size_t> Library::search(const std::string& query, int32_t playlist) {
    const std::vector<std::string> words = searchWords(query);
    std::lock_guard<std::recursive_mutex> lk(mutex);
    // Read under the mutex: the setters here raise revision before they release it, so the number
    // matches the records passed along with it.
    const int64_t at = revision.load();
    if (playlist >= 0 && size_t(playlist) < playlists.size()) {
        // Entries keep the playlist's order and repeats, and paths without a record are left out.
        // A position outside the playlists, such as -1, searches the whole library instead.
        std::vector<size_t> entries;
        entries.reserve(playlists[size_t(playlist)].paths.size());
        for (const std::wstring& p : playlists[size_t(playlist)].paths)
            if (auto it = pathIndex.find(p); it != pathIndex.end()) entries.push_back(it->second);
        return searchIndex.filter(tracks, at, entries, words);
    }
    return searchIndex.searchAll(tracks, at, words);
}

std::vector<size_t> Library::tracksInFolder(const std::wstring& folder, bool recursive) {
    std::vector<size_t> out;
    if (folder.empty()) return out;
    std::wstring prefix = folder;
    // The closing slash keeps "/music/a" from matching "/music/ab/x.mp3".
    if (prefix.back() != L'/') prefix += L'/';
    std::lock_guard<std::recursive_mutex> lk(mutex);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::wstring& p = tracks[i].path;
        if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) continue;
        // Another slash after the prefix means a deeper folder: with "/m/", the path "/m/b/x.mp3"
        // is skipped.
        if (!recursive && p.find(L'/', prefix.size()) != std::wstring::npos) continue;
        out.push_back(i);
    }
    return out;
}

void Library::clearAnalysisQueue() {
    // One lock covers all three changes, so a thread that takes analysisMutex afterwards finds
    // them made together.
    std::lock_guard<std::mutex> lk(analysisMutex);
    analysisQueue.clear();
    analysisCancel = true;
    analysisPending = 0;
}

// Takes no lock itself, so the caller must hold the mutex. If two records share a path, the later
// one is the one find returns.
void Library::rebuildPathIndex() {
    searchIndex.restructured();
    pathIndex.clear();
    pathIndex.reserve(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) pathIndex[tracks[i].path] = i;
}

// ---------------------------------------------------------------- statistics

LibraryStats Library::stats() {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    LibraryStats s;
    s.trackCount = tracks.size();
    std::vector<std::pair<int32_t, size_t>> played;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const LibraryTrack& t = tracks[i];
        if (t.missing) ++s.missingCount;
        if (t.bpm > 0) {
            ++s.withBpm;
            // Thirteen buckets of ten BPM: 128 gives 68 / 10, cut to 6. Everything below 70 lands
            // in bucket 0 and everything from 180 up in bucket 12.
            double b = std::trunc(std::trunc(t.bpm - 60.0) / 10.0);
            int bucket = b < 0 ? 0 : b > 12 ? 12 : int(b);
            ++s.bpmHistogram[size_t(bucket)];
        }
        if (t.key >= 0) {
            ++s.withKey;
            // validKey guards the array index; a key that fails it is still counted in withKey.
            if (validKey(t.key)) ++s.keyHistogram[size_t(t.key)];
        }
        s.totalSeconds += t.duration;
        if (t.playCount > 0) {
            ++s.playedCount;
            played.emplace_back(t.playCount, i);
        }
    }
    // Most plays first, and among equals the later record first. Positions differ, so the order is
    // fully settled although std::sort is not stable.
    std::sort(played.begin(), played.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second > b.second;
    });
    for (size_t k = 0; k < played.size() && k < 10; ++k)
        s.mostPlayed.push_back(PlayedEntry{tracks[played[k].second].path, played[k].first});
    return s;
}

} // namespace zol
