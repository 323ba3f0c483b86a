// Adding files to the library, merging re-read files into their records, reconciling records
// with the disk (missing and moved files) and removing a root folder.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "analysis/key_notation.h"
#include "library/audio_fingerprint.h"
#include "library/file_access.h"
#include "library/library.h"
#include "library/lists_beside.h"
#include "library/m3u.h"
#include "library/parallel_pass.h"
#include "library/tags.h"
#include "library/text_codec.h"
#include "library/track_rules.h"
#include "platform/utf8.h"

namespace zol {

namespace {

std::string lowerAsciiKey(const std::string& s) {
    std::string k = s;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return k;
}

bool pathUnder(const std::wstring& path, const std::wstring& prefix) {
    return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

uint64_t printOfKind(const LibraryTrack& file, uint8_t kind) {
    if (file.fingerprint != 0 && file.printKind == kind) return file.fingerprint;
    return file.path.empty() ? 0 : fingerprintOfKind(file.path, kind);
}

namespace {

uint64_t deviceOfRoot(const std::unordered_map<std::wstring, uint64_t>& devices, const std::wstring& root) {
    const auto it = devices.find(root);
    return it == devices.end() ? 0 : it->second;
}

} // namespace

LibraryTrack Library::makeTrack(const std::wstring& path) {
    ListsBeside lists;
    return makeTrack(path, lists);
}

LibraryTrack Library::makeTrack(const std::wstring& path, ListsBeside& lists) {
    LibraryTrack t;
    t.path = path;
    int64_t size = 0, mtime = 0;
    if (fileSizeAndTime(path, size, mtime)) {
        t.size = size;
        t.mtime = mtime;
    }
    t.fingerprint = audioFingerprint(path);
    TrackTags tags = readTags(path);
    t.title = utf8OrLatin1(tags.title);
    t.artist = utf8OrLatin1(tags.artist);
    t.tagBpm = std::isfinite(tags.bpm) ? tags.bpm : 0.0;
    t.genre = utf8OrLatin1(tags.genre);
    t.rating = std::clamp(tags.rating, 0, 5);
    t.tagsRead = true;
    if (validKey(tags.key) && useTagKeys.load()) {
        t.key = tags.key;
        t.keyAnalyzed = true;
        t.keySource = 3;
    }
    t.fileName = platform::displayUtf8(fileNameOf(path));
    t.refreshSearchText();
    t.firstSeen = unixNow();

    std::wstring folder = parentPath(path);
    std::vector<std::wstring> folders;
    if (!folder.empty()) {
        folders.push_back(folder);
        std::wstring up = parentPath(folder);
        if (!up.empty() && up != folder) folders.push_back(up);
    }
    for (const std::wstring& dir : folders) {
        if (const M3uExtras* x = lists.inFolder(dir, path)) {
            t.applyM3uExtras(*x);
            break;
        }
    }

    if (genreSaysNothingForNewTrack(t.genre)) {
        std::string style = classifyStyle(t.artist, t.title, t.fileName, t.bpm > 0 ? t.bpm : t.tagBpm);
        if (!style.empty()) {
            t.genre = style;
            t.refreshSearchText();
        }
    }
    return t;
}

std::vector<std::wstring> Library::addFiles(const std::vector<std::wstring>& paths, std::atomic<int32_t>* progress) {
    std::vector<std::wstring> taken;
    std::vector<LibraryTrack> built;
    ListsBeside lists;
    for (const std::wstring& p : paths) {
        if (progress) {
            if (stopping) return {};
            progress->fetch_add(1);
        }
        int64_t size, mtime;
        if (!isAudioFile(lowerExtension(p)) || !fileSizeAndTime(p, size, mtime)) continue;
        built.push_back(makeTrack(p, lists));
        taken.push_back(p);
    }
    std::lock_guard<std::recursive_mutex> lk(mutex);
    for (LibraryTrack& t : built) upsertTrack(std::move(t));
    settleDisplacedNow();
    if (!built.empty()) {
        dirty = true;
        revision.fetch_add(1);
    }
    return taken;
}

void Library::upsertTrack(LibraryTrack&& r) {
    if (!pending.everything) pending.tracks.insert(r.path);
    auto it = pathIndex.find(r.path);
    if (it == pathIndex.end()) {
        pathIndex[r.path] = tracks.size();
        tracks.push_back(std::move(r));
        return;
    }
    searchIndex.touched(it->second);
    LibraryTrack& e = tracks[it->second];
    const bool changed = r.size != e.size || r.mtime != e.mtime;
    const TrackAnalysis old = analysisOf(e);
    const std::string oldGenre = e.genre;
    const int32_t oldRating = e.rating, oldPlays = e.playCount;
    const int64_t oldLast = e.lastPlayed, oldFirst = e.firstSeen;
    // The file's print of the kind the record holds (read again for an older kind).
    const uint64_t filePrint = changed && e.fingerprint != 0 ? printOfKind(r, e.printKind) : 0;
    const bool sameSound = !changed || (e.fingerprint != 0 && filePrint == e.fingerprint);
    // Other audio at the path (a file that took the name of another): the old record is kept
    // aside so a reconcile can hand its data to the file its sound went to.
    if (changed && filePrint != 0 && filePrint != e.fingerprint) displaced.push_back(Displaced{e, r});
    const uint8_t oldReview = e.review;

    const std::array<double, kHotCueCount> rHot = r.hotCues;
    const std::array<std::string, kHotCueCount> rNames = r.cueNames;
    const double rCue = r.cue, rBpm = r.bpm, rAnchor = r.anchor;
    const int32_t rVersion = r.analysisVersion, rKeySource = r.keySource, rKey = r.key;
    const bool rHasHot = r.hasHotCue();

    e = std::move(r);
    if (genreSaysNothingOnMerge(e.genre) && !oldGenre.empty()) {
        e.genre = oldGenre;
        e.refreshSearchText();
    }
    e.cueNames = old.cueNames;
    if (!changed) {
        TrackAnalysis keep = old;
        applyAnalysis(e, keep);
        bool oldHasHot = std::any_of(old.hotCues.begin(), old.hotCues.end(), [](double h) { return h >= 0; });
        if (!oldHasHot && rHasHot) {
            e.hotCues = rHot;
            e.cueNames = rNames;
            if (rCue > 0) e.cue = rCue;
        }
        if (rVersion == 3 && rBpm > 0) {
            e.bpm = rBpm;
            e.anchor = rAnchor;
            e.analyzed = true;
            e.analysisVersion = 3;
        }
        if (rKeySource == 5 && rKey >= 0) {
            e.key = rKey;
            e.keyAnalyzed = true;
            e.keySource = 5;
        }
    } else {
        // Another program rewrote the file. Hot cues are the user's own work and stay; only a
        // record without any takes the cues the file brings. With the same audio (only the tags
        // were rewritten) grid, key and duration still hold. Otherwise what was detected is
        // detected afresh in the background, and a grid or key set by hand is kept all the same,
        // marked for the user to look at again.
        bool oldHasHot = std::any_of(old.hotCues.begin(), old.hotCues.end(), [](double h) { return h >= 0; });
        if (oldHasHot) {
            e.hotCues = old.hotCues;
            e.cue = old.cue;
        }
        const bool handGrid = old.analysisVersion == kUserGridVersion && old.bpm > 0;
        const bool handKey = old.keySource == kUserKeySource && old.key >= 0;
        if (sameSound || handGrid) {
            e.bpm = old.bpm;
            e.anchor = old.anchor;
            e.analyzed = old.analyzed;
            e.analysisVersion = old.analysisVersion;
        }
        if ((sameSound && old.key >= 0 && e.keySource != 3) || handKey) {
            e.key = old.key;
            e.keyAnalyzed = old.keyAnalyzed;
            e.keySource = old.keySource;
        }
        if (sameSound && old.duration > 0) e.duration = old.duration;
        if (!sameSound) e.review |= uint8_t((handGrid ? kReviewGrid : 0) | (handKey ? kReviewKey : 0));
    }
    e.review |= oldReview;
    e.rating = oldRating != 0 ? oldRating : e.rating;
    e.playCount = oldPlays;
    e.lastPlayed = oldLast;
    e.firstSeen = oldFirst != 0 ? oldFirst : e.firstSeen;
    e.missing = false;
}

int32_t Library::reconcile(bool purge) { return reconcileKeeping(purge, {}); }

int32_t Library::reconcileKeeping(bool purge, const std::vector<std::wstring>& keepUnder, ReconcileCounts* counts) {
    return reconcileWith(purge, keepUnder, counts, nullptr);
}

constexpr int kPrintsToRecogniseADrive = 4;

bool rootReachable(const std::wstring& root, const std::vector<LibraryTrack>& tracks, uint64_t device) {
    if (!isExistingFolder(root)) return false;
    const std::wstring prefix = !root.empty() && root.back() == L'/' ? root : root + L'/';
    uint64_t now = 0;
    if (device != 0 && folderDevice(root, now) && now != device) {
        // Another file system at the root's place (the folder a drive is mounted on, with the
        // drive away and something else in it), unless a file of its records is there with its
        // sound: then it is the same drive under another number. Times say nothing here (a FAT
        // drive's times move with the clock's summer time); a few prints are read at most.
        int looked = 0;
        const bool found = std::any_of(tracks.begin(), tracks.end(), [&](const LibraryTrack& t) {
            int64_t size = 0, mtime = 0;
            if (looked >= kPrintsToRecogniseADrive || t.fingerprint == 0 || !pathUnder(t.path, prefix) ||
                !fileSizeAndTime(t.path, size, mtime) || size != t.size)
                return false;
            ++looked;
            return fingerprintOfKind(t.path, t.printKind) == t.fingerprint;
        });
        if (!found) return false;
    }
    if (!listFolder(root).empty()) return true;
    return std::none_of(tracks.begin(), tracks.end(), [&](const LibraryTrack& t) { return pathUnder(t.path, prefix); });
}

std::vector<std::wstring> Library::awayRoots() {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    std::vector<std::wstring> away;
    for (const std::wstring& r : roots)
        if (!rootReachable(r, tracks, deviceOfRoot(rootDevices, r))) away.push_back(r);
    return away;
}

namespace {

std::wstring withSeparator(const std::wstring& folder) {
    return !folder.empty() && folder.back() == L'/' ? folder : folder + L'/';
}

// Which records the library must hold exactly as they are because their place cannot be looked
// at now: everything under a root folder that is not there or is an empty folder although it
// held records (an unplugged drive, whose mount point stays behind; a renamed folder), and a
// file outside every root whose folder is gone. Such a record is missing but has not vanished:
// it is never merged into a same-named file, purged or re-pointed in playlists.
class HeldPlaces {
public:
    HeldPlaces(const std::vector<std::wstring>& roots, const std::vector<std::wstring>& alsoHeld,
               const std::vector<LibraryTrack>& tracks, const std::unordered_map<std::wstring, uint64_t>& devices) {
        for (const std::wstring& r : roots)
            if (!r.empty()) places.push_back({withSeparator(r), rootReachable(r, tracks, deviceOfRoot(devices, r))});
        for (const std::wstring& k : alsoHeld)
            if (!k.empty()) places.push_back({withSeparator(k), false});
    }
    bool held(const std::wstring& path) const {
        // The innermost root decides: a renamed sub-root is away even when its drive is there.
        const Place* best = nullptr;
        for (const Place& p : places)
            if (pathUnder(path, p.prefix) && (!best || p.prefix.size() > best->prefix.size() ||
                                              (p.prefix.size() == best->prefix.size() && !p.reachable)))
                best = &p;
        if (best && !best->reachable) return true;
        const std::wstring folder = parentPath(path);
        if (folder.empty()) return true;
        // Thousands of files share a few folders: each is looked at once.
        auto [it, fresh] = folderHeld.try_emplace(folder, false);
        if (fresh) it->second = best ? !placeReadable(folder, best->prefix) : !isExistingFolder(folder);
        return it->second;
    }
    // Whether records under `prefix` were held because a folder could not be read.
    bool anyUnreadable() const { return unreadable; }

private:
    struct Place {
        std::wstring prefix;
        bool reachable = false;
    };
    // A file is gone only when the folder it was in (or, that folder gone, the nearest one
    // above it that is there, up to its root) can be read: behind a folder this user may not
    // read now, it may be there all the same.
    bool placeReadable(std::wstring folder, const std::wstring& rootPrefix) const {
        while (folder.size() + 1 >= rootPrefix.size()) {
            if (isExistingFolder(folder)) {
                if (folderReadable(folder)) return true;
                unreadable = true;
                return false;
            }
            const std::wstring up = parentPath(folder);
            if (up.empty() || up == folder) break;
            folder = up;
        }
        return true;
    }
    std::vector<Place> places;
    mutable std::unordered_map<std::wstring, bool> folderHeld;
    mutable bool unreadable = false;
};

bool anyCueName(const LibraryTrack& t) {
    return std::any_of(t.cueNames.begin(), t.cueNames.end(), [](const std::string& n) { return !n.empty(); });
}

// Both records carry user data of the same kind: one record cannot keep both, so the vanished
// one is not merged into the other.
bool userDataClash(const LibraryTrack& m, const LibraryTrack& t) {
    return (m.hasHotCue() && t.hasHotCue()) || (anyCueName(m) && anyCueName(t)) ||
           (m.playCount > 0 && t.playCount > 0);
}

bool userGrid(const LibraryTrack& t) { return t.analysisVersion == kUserGridVersion && t.bpm > 0; }
bool userKey(const LibraryTrack& t) { return t.keySource == kUserKeySource && t.key >= 0; }

bool durationsAgree(const LibraryTrack& a, const LibraryTrack& b) {
    return a.duration <= 0 || b.duration <= 0 || std::fabs(a.duration - b.duration) < 0.05;
}

// Among files whose sound is a vanished record's, the one its tags, then its name, point to;
// none when that leaves a tie (two copies of one song stay two records).
size_t pickAmongEqualPrints(const LibraryTrack& m, const std::vector<size_t>& fit,
                            const std::vector<LibraryTrack>& tracks) {
    if (fit.size() == 1) return fit[0];
    const std::string name = lowerAsciiKey(m.fileName);
    auto score = [&](const LibraryTrack& t) {
        int s = 0;
        if (!m.title.empty() && t.title == m.title && t.artist == m.artist) s += 2;
        if (lowerAsciiKey(t.fileName) == name) s += 1;
        return s;
    };
    size_t best = tracks.size();
    int bestScore = 0;
    bool tie = false;
    for (size_t c : fit) {
        const int sc = score(tracks[c]);
        if (sc > bestScore) {
            best = c;
            bestScore = sc;
            tie = false;
        } else if (sc == bestScore) {
            tie = true;
        }
    }
    return bestScore > 0 && !tie ? best : tracks.size();
}

// The present files a vanished record may have gone to, and the rule that picks one: the same
// sound under any name, size or tags (its print of the record's kind is the record's print),
// with durations that agree where both are known. A record without a print (stored before
// prints were kept, or a damaged file) may go to the one file of its name and its size (when
// the size is known); a record with a print never goes to a file whose print differs, by name
// or anything else.
class FilesBySound {
public:
    FilesBySound(std::vector<LibraryTrack>& tracks, const std::vector<size_t>& present) : tracks(tracks) {
        for (size_t i : present) {
            const LibraryTrack& t = tracks[i];
            if (t.fingerprint != 0 && t.printKind == kPrintPayload) byPrint[t.fingerprint].push_back(i);
            byName[lowerAsciiKey(t.fileName)].push_back(i);
            bySize[t.size].push_back(i);
        }
    }
    bool empty() const { return byName.empty(); }
    // Whether any present file could be the record's (cheap: no file is read).
    bool mayMatch(const LibraryTrack& m) const {
        if (m.fingerprint == 0) return byName.count(lowerAsciiKey(m.fileName)) > 0;
        if (m.printKind == kPrintPayload) return byPrint.count(m.fingerprint) > 0;
        return byName.count(lowerAsciiKey(m.fileName)) > 0 || bySize.count(m.size) > 0;
    }
    size_t find(const LibraryTrack& m, const std::vector<bool>& taken) {
        std::vector<size_t> fit;
        auto consider = [&](size_t c) {
            if (taken[c] || !durationsAgree(m, tracks[c]) || userDataClash(m, tracks[c])) return;
            if (std::find(fit.begin(), fit.end(), c) == fit.end()) fit.push_back(c);
        };
        if (m.fingerprint == 0) {
            const auto it = byName.find(lowerAsciiKey(m.fileName));
            if (it != byName.end())
                for (size_t c : it->second)
                    if (m.size <= 0 || tracks[c].size == m.size) consider(c);
            return fit.size() == 1 ? fit[0] : tracks.size();
        }
        if (m.printKind == kPrintPayload) {
            const auto it = byPrint.find(m.fingerprint);
            if (it != byPrint.end())
                for (size_t c : it->second) consider(c);
        } else {
            // An older kind of print: compared with the same kind read from the files of its
            // name or its size (as the older rule asked for), each read once.
            auto check = [&](size_t c) {
                auto [at, fresh] = olderPrints.try_emplace(c, 0);
                if (fresh) at->second = windowsFingerprint(tracks[c].path);
                if (at->second == m.fingerprint) consider(c);
            };
            if (auto it = byName.find(lowerAsciiKey(m.fileName)); it != byName.end())
                for (size_t c : it->second) check(c);
            if (auto it = bySize.find(m.size); it != bySize.end())
                for (size_t c : it->second) check(c);
        }
        return fit.empty() ? tracks.size() : pickAmongEqualPrints(m, fit, tracks);
    }

private:
    std::vector<LibraryTrack>& tracks;
    std::unordered_map<uint64_t, std::vector<size_t>> byPrint;
    std::unordered_map<std::string, std::vector<size_t>> byName;
    std::unordered_map<int64_t, std::vector<size_t>> bySize;
    std::unordered_map<size_t, uint64_t> olderPrints;
};

// The vanished record `m` goes into the record of its file under the new path. Field by field,
// whichever record has the data keeps it (the clash test leaves no field where both have user
// data), and a grid or key the user set by hand wins over one that was only detected or read.
void mergeVanished(const LibraryTrack& m, LibraryTrack& t) {
    if (t.title.empty() && !m.title.empty()) t.title = m.title;
    if (t.artist.empty() && !m.artist.empty()) t.artist = m.artist;
    if ((t.bpm <= 0 && m.bpm > 0) || (userGrid(m) && !userGrid(t))) {
        t.bpm = m.bpm;
        t.anchor = m.anchor;
        t.analyzed = m.analyzed;
        t.analysisVersion = m.analysisVersion;
    }
    if (t.duration <= 0 && m.duration > 0) t.duration = m.duration;
    if (!t.hasHotCue() && m.hasHotCue()) {
        t.hotCues = m.hotCues;
        t.cueMark = m.cueMark;
        if (m.cue > 0) t.cue = m.cue;
    }
    if (!anyCueName(t) && anyCueName(m)) t.cueNames = m.cueNames;
    if ((t.key < 0 && m.key >= 0) || (userKey(m) && !userKey(t))) {
        t.key = m.key;
        t.keyAnalyzed = m.keyAnalyzed;
        t.keySource = m.keySource;
    }
    if (genreSaysNothingOnMerge(t.genre) && !m.genre.empty()) t.genre = m.genre;
    t.rating = std::max(t.rating, m.rating);
    t.playCount = std::max(t.playCount, m.playCount);
    t.lastPlayed = std::max(t.lastPlayed, m.lastPlayed);
    if (m.firstSeen > 0 && (t.firstSeen == 0 || t.firstSeen > m.firstSeen)) t.firstSeen = m.firstSeen;
    t.review |= m.review;
    t.refreshSearchText();
}

} // namespace

int32_t Library::reconcileWith(bool purge, const std::vector<std::wstring>& keepUnder, ReconcileCounts* counts,
                               const ScanScope* scope) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    const HeldPlaces places(roots, keepUnder, tracks, rootDevices);
    // Only the missing flags: the stored size and time stay those of the last read of the
    // file, so the scan's change test still sees a file that was rewritten meanwhile.
    std::vector<uint8_t> excludedAt(tracks.size(), 0);
    if (!scope) {
        parallelPass(tracks.size(), [this, &excludedAt](size_t i) {
            LibraryTrack& t = tracks[i];
            int64_t size, mtime;
            excludedAt[i] = isExcludedPath(t.path) ? 1 : 0;
            t.missing = excludedAt[i] != 0 || !fileSizeAndTime(t.path, size, mtime);
        });
    } else {
        // After a scan only what it walked is looked at: a record under a walked root that the
        // scan did not meet (a vanished file, or one in a folder the walk does not enter) is
        // asked of the disk; every other record keeps its flag.
        std::vector<std::wstring> prefixes;
        for (const std::wstring& w : scope->walked) prefixes.push_back(withSeparator(w));
        for (size_t i = 0; i < tracks.size(); ++i) {
            LibraryTrack& t = tracks[i];
            if (t.scanMark == scope->stamp) continue;
            if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::wstring& p) { return pathUnder(t.path, p); }))
                continue;
            int64_t size, mtime;
            excludedAt[i] = isExcludedPath(t.path) ? 1 : 0;
            t.missing = excludedAt[i] != 0 || !fileSizeAndTime(t.path, size, mtime);
        }
    }
    // The files a vanished record may have gone to: every present record, or after a scan the
    // files it met.
    std::unordered_map<std::wstring, std::wstring> moved;
    settleDisplaced(moved);
    std::vector<size_t> present;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (!tracks[i].missing && (!scope || tracks[i].scanMark == scope->stamp)) present.push_back(i);
    FilesBySound files(tracks, present);

    std::vector<bool> drop(tracks.size(), false);
    std::vector<bool> taken(tracks.size(), false); // a file takes over one vanished record at most
    ReconcileCounts c;
    for (size_t i = 0; i < tracks.size(); ++i) {
        LibraryTrack& m = tracks[i];
        if (!m.missing) continue;
        const bool excluded = excludedAt[i] != 0;
        const bool mayMatch = !files.empty() && files.mayMatch(m);
        // A record with no file to join and nothing to drop it for stays as it is, held or not,
        // so its place is not looked at (most of a library whose drive is away).
        if (!excluded && !purge && !counts && !mayMatch) continue;
        if (!excluded && places.held(m.path)) continue;
        const size_t target = mayMatch ? files.find(m, taken) : tracks.size();
        if (target != tracks.size()) {
            mergeVanished(m, tracks[target]);
            taken[target] = true;
            moved[m.path] = tracks[target].path;
            pending.tracks.insert(tracks[target].path);
            pending.tracks.insert(m.path);
            drop[i] = true;
            ++c.relocated;
        } else if (purge || excluded) {
            pending.tracks.insert(m.path);
            drop[i] = true;
            ++c.removed;
        } else {
            ++c.unmatched;
            c.unmatchedPaths.push_back(m.path);
        }
    }
    c.unreadable = places.anyUnreadable();
    if (counts) *counts = c;
    const int32_t dropped = c.relocated + c.removed;
    if (dropped > 0) {
        std::vector<LibraryTrack> kept;
        kept.reserve(tracks.size() - size_t(dropped));
        for (size_t i = 0; i < tracks.size(); ++i)
            if (!drop[i]) kept.push_back(std::move(tracks[i]));
        tracks = std::move(kept);
        rebuildPathIndex();
    }
    if (dropped > 0 || !moved.empty()) {
        followMovedInLists(moved, purge, [&](const std::wstring& q) { return places.held(q); });
        dirty = true;
        revision.fetch_add(1);
    }
    return dropped;
}

int32_t Library::removeMissing(const std::vector<std::wstring>& paths) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    const HeldPlaces places(roots, {}, tracks, rootDevices);
    std::unordered_set<std::wstring> gone;
    for (const std::wstring& p : paths) {
        int64_t size, mtime;
        if (!find(p) || fileSizeAndTime(p, size, mtime) || places.held(p)) continue;
        gone.insert(p);
    }
    if (gone.empty()) return 0;
    std::vector<LibraryTrack> kept;
    kept.reserve(tracks.size());
    for (LibraryTrack& t : tracks) {
        if (gone.count(t.path)) pending.tracks.insert(t.path);
        else kept.push_back(std::move(t));
    }
    tracks = std::move(kept);
    rebuildPathIndex();
    for (Playlist& pl : playlists) {
        const size_t before = pl.paths.size();
        pl.paths.erase(std::remove_if(pl.paths.begin(), pl.paths.end(), [&](const std::wstring& q) { return gone.count(q) > 0; }),
                       pl.paths.end());
        if (pl.paths.size() != before) pending.lists = true;
    }
    dirty = true;
    revision.fetch_add(1);
    return int32_t(gone.size());
}

void Library::followMovedInLists(const std::unordered_map<std::wstring, std::wstring>& moved, bool purge,
                                 const std::function<bool(const std::wstring&)>& held) {
    bool listsChanged = false;
    for (Playlist& pl : playlists) {
        std::vector<std::wstring> out;
        for (const std::wstring& p : pl.paths) {
            auto mv = moved.find(p);
            std::wstring q = mv != moved.end() ? mv->second : p;
            if (purge && !pathIndex.count(q) && !held(q)) {
                int64_t s, mt;
                if (!fileSizeAndTime(q, s, mt) || isExcludedPath(q)) continue;
            }
            if (std::find(out.begin(), out.end(), q) != out.end()) continue;
            out.push_back(std::move(q));
        }
        listsChanged = listsChanged || out != pl.paths;
        pl.paths = std::move(out);
    }
    if (listsChanged) pending.lists = true;
}

void Library::settleDisplacedNow() {
    std::unordered_map<std::wstring, std::wstring> moved;
    settleDisplaced(moved);
    if (moved.empty()) return;
    followMovedInLists(moved, false, [](const std::wstring&) { return false; });
    dirty = true;
    revision.fetch_add(1);
}

void Library::settleDisplaced(std::unordered_map<std::wstring, std::wstring>& moved) {
    if (displaced.empty()) return;
    std::vector<Displaced> list = std::move(displaced);
    displaced.clear();
    // Where each displaced record's sound is now: a present record (not the path it left) whose
    // file has that print.
    std::vector<size_t> present;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (!tracks[i].missing) present.push_back(i);
    std::vector<std::pair<const Displaced*, std::wstring>> found;
    {
        FilesBySound files(tracks, present);
        std::vector<bool> taken(tracks.size(), false);
        for (const Displaced& d : list) {
            const auto at = pathIndex.find(d.old.path);
            if (at == pathIndex.end()) continue;
            taken[at->second] = true; // the path it left holds other audio
        }
        for (const Displaced& d : list) {
            if (d.old.fingerprint == 0 || !files.mayMatch(d.old)) continue;
            std::vector<bool> others = taken;
            for (const auto& f : found)
                if (const auto t = pathIndex.find(f.second); t != pathIndex.end()) others[t->second] = true;
            const size_t target = files.find(d.old, others);
            // Another displaced path may be the target (two files that swapped names).
            if (target == tracks.size()) {
                for (const Displaced& e : list) {
                    if (&e == &d || e.fresh.fingerprint == 0) continue;
                    if (printOfKind(e.fresh, d.old.printKind) != d.old.fingerprint) continue;
                    if (std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.second == e.fresh.path; }))
                        continue;
                    found.emplace_back(&d, e.fresh.path);
                    break;
                }
                continue;
            }
            found.emplace_back(&d, tracks[target].path);
        }
    }
    // The paths whose old record's sound was found give that data away: they keep only what
    // their new file brings, then take what follows its own sound there.
    for (const auto& [d, to] : found) {
        const auto at = pathIndex.find(d->old.path);
        if (at == pathIndex.end()) continue;
        tracks[at->second] = d->fresh;
        pending.tracks.insert(d->old.path);
    }
    for (const auto& [d, to] : found) {
        const auto at = pathIndex.find(to);
        if (at == pathIndex.end()) continue;
        mergeVanished(d->old, tracks[at->second]);
        pending.tracks.insert(to);
        moved[d->old.path] = to;
    }
}

void Library::refreshAfterLoad() {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    // A root that cannot be reached now (a drive left unplugged) stays a root: the next start
    // or rescan with the drive back finds its records as they were.
    std::vector<std::wstring> keptRoots;
    for (const std::wstring& r : roots)
        if (!isExcludedPath(r)) keptRoots.push_back(r);
    if (keptRoots.size() != roots.size()) {
        pending.roots = true;
        dirty = true;
    }
    roots = std::move(keptRoots);
    // The missing flags are set by the reconcile below, which looks at every file.
    parallelPass(tracks.size(), [this](size_t i) {
        LibraryTrack& t = tracks[i];
        t.fileName = platform::displayUtf8(fileNameOf(t.path));
        if (genreSaysNothingAfterLoad(t.genre)) {
            std::string style = classifyStyle(t.artist, t.title, t.fileName, t.bpm > 0 ? t.bpm : t.tagBpm);
            if (!style.empty()) t.genre = style;
        }
        t.refreshSearchText();
    });
    reconcile(false);
    revision.fetch_add(1);
}

void Library::removeFolder(size_t rootPosition) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    if (rootPosition >= roots.size()) return;
    std::wstring prefix = roots[rootPosition];
    rootDevices.erase(prefix);
    if (prefix.empty() || prefix.back() != L'/') prefix += L'/';
    roots.erase(roots.begin() + long(rootPosition));
    std::unordered_map<std::wstring, bool> listed;
    for (const Playlist& pl : playlists)
        for (const std::wstring& p : pl.paths) listed[p] = true;
    std::vector<LibraryTrack> kept;
    kept.reserve(tracks.size());
    for (LibraryTrack& t : tracks) {
        if (!pathUnder(t.path, prefix) || listed.count(t.path)) kept.push_back(std::move(t));
        else pending.tracks.insert(t.path);
    }
    tracks = std::move(kept);
    rebuildPathIndex();
    markRootsChanged();
}

} // namespace zol
