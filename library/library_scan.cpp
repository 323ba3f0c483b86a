// The folder scan worker (whole root folders, then reconcile and save) and the folder browsing
// worker (one folder the user opens). Both build tracks without the main mutex and merge them in
// batches; both stop on `stopping`.
#include <algorithm>

#include "library/audio_fingerprint.h"
#include "library/file_access.h"
#include "library/library.h"
#include "library/lists_beside.h"
#include "library/track_rules.h"
#include "platform/known_folders.h"
#include "platform/thread_priority.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"

namespace zol {

namespace {

constexpr size_t kScanBatch = 200;
constexpr size_t kBrowseBatch = 100;
constexpr int32_t kBrowseFileLimit = 19999;

bool trimmedSame(std::wstring a, std::wstring b) {
    while (a.size() > 1 && a.back() == L'/') a.pop_back();
    while (b.size() > 1 && b.back() == L'/') b.pop_back();
    return a == b;
}

// Hidden folders (a leading dot here) and linked folders are never entered: links can loop and
// hidden folders hold program data, not music.
bool enterable(const DirEntry& e) { return e.isFolder && !e.isSymlink && !e.name.empty() && e.name[0] != L'.'; }

} // namespace

void Library::startScan(std::vector<std::wstring> list, bool purge, std::vector<std::wstring> unreachable) {
    if (scanWorker.joinable()) scanWorker.join();
    scanning = true;
    scanCount = 0;
    scanWorker = std::thread(&Library::scanThread, this, std::move(list), purge, std::move(unreachable));
}

void Library::rescanFolders() {
    std::vector<std::wstring> list;
    {
        // A folder added while a scan runs is walked when that scan ends, by the same worker
        // (which looks at this flag under the same lock before it finishes).
        std::lock_guard<std::recursive_mutex> lk(mutex);
        if (scanning) {
            rescanWanted = true;
            return;
        }
        list = roots;
    }
    startScan(std::move(list), false);
}

namespace {

// The user's usual music folders, searched by the whole-PC scan, in order. Those marked as roots
// become root folders; the desktop and downloads are only looked through. The folders are the
// desktop's own (XDG user directories: "~/Música", "~/Escritorio" on a Spanish desktop).
struct SuggestedFolder {
    unsigned userFolder; // index of userFolderPath
    const wchar_t* sub;  // below it; empty for the folder itself
    bool makesRoot;
};
constexpr SuggestedFolder kSuggested[] = {
    {0, L"musica2026", true},
    {0, L"Mi sesión", true},
    {1, L"", true},
    {3, L"Soulseek Downloads", true},
    {0, L"", false},
    {2, L"", false},
};

} // namespace

void Library::scanMusicFolders(bool purge) {
    if (scanning) return;
    std::vector<std::wstring> list;
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        // A root that cannot be reached stays a root (its drive may only be unplugged); it is
        // simply not walked.
        std::vector<std::wstring> kept;
        for (const std::wstring& r : roots)
            if (!isExcludedPath(r)) kept.push_back(r);
        if (kept.size() != roots.size()) {
            pending.roots = true;
            dirty = true;
        }
        roots = std::move(kept);
        auto isRoot = [&](const std::wstring& f) {
            return std::any_of(roots.begin(), roots.end(), [&](const std::wstring& r) { return samePath(r, f); });
        };
        const auto homeVar = platform::environmentValue("HOME");
        const std::wstring home = homeVar ? platform::pathFromNative(*homeVar) : std::wstring();
        for (const SuggestedFolder& s : kSuggested) {
            const std::wstring base = userFolderPath(s.userFolder);
            // A user directory set to the home folder itself is how the desktop switches it off;
            // the whole home folder is no music folder.
            if (base.empty() || (!home.empty() && trimmedSame(base, home))) continue;
            const std::wstring f = *s.sub ? joinPath(base, s.sub) : base;
            if (!isExistingFolder(f) || isExcludedPath(f)) continue;
            if (!isRoot(f) && s.makesRoot) {
                roots.push_back(f);
                markRootsChanged();
            }
            if (std::none_of(list.begin(), list.end(), [&](const std::wstring& l) { return samePath(l, f); }))
                list.push_back(f);
        }
        for (const std::wstring& r : roots) {
            bool listed = std::any_of(list.begin(), list.end(), [&](const std::wstring& l) { return samePath(l, r); });
            if (!listed && isExistingFolder(r)) list.push_back(r);
        }
    }
    startScan(std::move(list), purge);
}

std::string Library::addFolder(const std::wstring& given) {
    // The same folder reached through a link, or a link into a root, would give its files a
    // second record each.
    const std::wstring real = realPathOf(given);
    const std::wstring folder = real.empty() ? given : real;
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        for (const std::wstring& r : roots) {
            if (samePath(r, given)) break; // the root itself, named as it is: a rescan
            const std::wstring rootReal = realPathOf(r);
            if (rootReal.empty()) continue;
            const std::wstring prefix = rootReal.back() == L'/' ? rootReal : rootReal + L'/';
            if (samePath(rootReal, folder))
                return "Esa carpeta ya está en la colección como «" + wideToUtf8(r) + "» (es la misma carpeta).";
            // A sub-folder named as it is may become a root of its own (its files keep their
            // paths); one reached through a link would give them second paths.
            if (!samePath(folder, given) && folder.compare(0, prefix.size(), prefix) == 0)
                return "Esa carpeta está dentro de «" + wideToUtf8(r) + "», que ya está en la colección.";
        }
        bool known = std::any_of(roots.begin(), roots.end(), [&](const std::wstring& r) { return samePath(r, given); });
        if (!known) {
            roots.push_back(folder);
            markRootsChanged();
        }
    }
    rescanFolders();
    return {};
}

void Library::requestBrowse(const std::wstring& folder, bool recursive) {
    if (folder.empty()) return;
    {
        std::lock_guard<std::mutex> lk(browseMutex);
        for (const BrowseRequest& r : browseQueue)
            if (r.folder == folder && r.recursive == recursive) return;
        browseQueue.push_back(BrowseRequest{folder, recursive});
        browsePending.fetch_add(1);
    }
    browseCv.notify_all();
}

void Library::flushScanBatch(std::vector<LibraryTrack>& batch) {
    std::lock_guard<std::recursive_mutex> lk(mutex);
    for (LibraryTrack& t : batch) upsertTrack(std::move(t));
    batch.clear();
    dirty = true;
    revision.fetch_add(1);
}

void Library::scanThread(std::vector<std::wstring> list, bool purge, std::vector<std::wstring> unreachable) {
    platform::lowerCurrentThreadPriority(platform::ThreadPriority::BelowNormal);
    for (;;) {
        scanFolders(std::move(list), purge, std::move(unreachable));
        std::lock_guard<std::recursive_mutex> lk(mutex);
        if (stopping || !rescanWanted) {
            rescanWanted = false;
            scanning = false;
            return;
        }
        rescanWanted = false;
        list = roots;
        purge = false;
        unreachable.clear();
    }
}

void Library::scanFolders(std::vector<std::wstring> list, bool purge, std::vector<std::wstring> unreachable) {
    std::vector<std::wstring> stack = std::move(list);
    std::vector<LibraryTrack> batch;
    ListsBeside lists; // each folder's lists read once for the whole scan
    // A root that cannot be listed (an unplugged drive) must not have its records purged as
    // vanished: they stay, marked missing, until the drive is back.
    const std::vector<std::wstring> rootsOfScan = stack;
    ScanScope scope;
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        scope.stamp = ++scanStamp;
    }
    while (!stack.empty() && !stopping) {
        std::wstring folder = std::move(stack.back());
        stack.pop_back();
        if (isExcludedPath(folder)) continue;
        const bool isRootOfScan = std::find(rootsOfScan.begin(), rootsOfScan.end(), folder) != rootsOfScan.end();
        bool reachable = isExistingFolder(folder);
        if (reachable && isRootOfScan) {
            std::lock_guard<std::recursive_mutex> lk(mutex);
            const auto known = rootDevices.find(folder);
            reachable = rootReachable(folder, tracks, known == rootDevices.end() ? 0 : known->second);
            // The file system the records under it are made on, kept for the next scans.
            uint64_t device = 0;
            const bool isRoot = std::find(roots.begin(), roots.end(), folder) != roots.end();
            if (reachable && isRoot && folderDevice(folder, device) && device != 0 &&
                (known == rootDevices.end() || known->second != device)) {
                rootDevices[folder] = device;
                pending.roots = true; // stored, never shown
                dirty = true;
            }
        }
        if (!reachable) {
            if (isRootOfScan) unreachable.push_back(folder);
            continue;
        }
        if (isRootOfScan) scope.walked.push_back(folder);
        for (const DirEntry& e : listFolder(folder)) {
            if (stopping) break;
            if (isExcludedPath(e.path)) continue;
            if (e.isFile) {
                if (!isAudioFile(lowerExtension(e.name))) continue;
                int64_t size = 0, mtime = 0;
                bool known = fileSizeAndTime(e.path, size, mtime);
                bool unchanged = false, printless = false;
                {
                    std::lock_guard<std::recursive_mutex> lk(mutex);
                    LibraryTrack* t = find(e.path);
                    if (t) t->scanMark = scope.stamp;
                    if (t && known && t->size == size && t->mtime == mtime) {
                        if (t->missing) {
                            t->missing = false;
                            revision.fetch_add(1); // the missing-files bar counts again
                        }
                        unchanged = true;
                        printless = t->fingerprint == 0 || t->printKind != kPrintPayload;
                    }
                }
                if (unchanged) {
                    // A record stored before fingerprints were kept, or with a print of the
                    // older kind, gains one of the current kind here, so a later rename or
                    // retag of its file still finds it.
                    if (printless) storeFingerprint(e.path, size, mtime, audioFingerprint(e.path));
                    scanCount.fetch_add(1);
                    continue;
                }
                batch.push_back(makeTrack(e.path, lists));
                batch.back().scanMark = scope.stamp;
                scanCount.fetch_add(1);
                if (batch.size() >= kScanBatch) flushScanBatch(batch);
            } else if (enterable(e)) {
                stack.push_back(e.path);
            }
        }
    }
    flushScanBatch(batch);
    if (!stopping) {
        // The closing reconcile looks only at what this scan walked and met; a purge (the
        // user's clean-up) looks at every record.
        ReconcileCounts counts;
        reconcileWith(purge, unreachable, &counts, purge ? nullptr : &scope);
        {
            std::lock_guard<std::recursive_mutex> lk(mutex);
            lastScanCounts = counts;
        }
        save();
        scansFinished.fetch_add(1);
    }
}

void Library::storeFingerprint(const std::wstring& path, int64_t size, int64_t mtime, uint64_t print) {
    if (print == 0) return;
    std::lock_guard<std::recursive_mutex> lk(mutex);
    LibraryTrack* t = find(path);
    // Only for the file that was read: one rewritten meanwhile is read again whole.
    if (!t || t->size != size || t->mtime != mtime || (t->fingerprint == print && t->printKind == kPrintPayload))
        return;
    t->fingerprint = print;
    t->printKind = kPrintPayload;
    pending.tracks.insert(path);
    dirty = true;
}

void Library::browseThread() {
    platform::lowerCurrentThreadPriority(platform::ThreadPriority::BelowNormal);
    for (;;) {
        BrowseRequest req;
        {
            std::unique_lock<std::mutex> lk(browseMutex);
            browseCv.wait(lk, [&] { return stopping.load() || !browseQueue.empty(); });
            if (stopping) break;
            req = std::move(browseQueue.front());
            browseQueue.pop_front();
        }
        std::wstring folder = req.folder;
        while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
        std::vector<std::wstring> stack{folder};
        std::vector<LibraryTrack> batch;
        ListsBeside lists;
        int32_t counter = 0;
        auto merge = [&] {
            std::lock_guard<std::recursive_mutex> lk(mutex);
            for (LibraryTrack& t : batch) upsertTrack(std::move(t));
            settleDisplacedNow();
            batch.clear();
            dirty = true;
            revision.fetch_add(1);
        };
        while (!stack.empty() && !stopping && counter <= kBrowseFileLimit) {
            std::wstring dir = std::move(stack.back());
            stack.pop_back();
            for (const DirEntry& e : listFolder(dir)) {
                if (stopping) break;
                if (e.isFile) {
                    if (!isAudioFile(lowerExtension(e.name))) continue;
                    ++counter;
                    int64_t size = 0, mtime = 0;
                    bool known = fileSizeAndTime(e.path, size, mtime);
                    {
                        std::lock_guard<std::recursive_mutex> lk(mutex);
                        LibraryTrack* t = find(e.path);
                        if (t && known && t->size == size && t->mtime == mtime) {
                            if (t->missing) {
                                t->missing = false;
                                revision.fetch_add(1); // shown, never stored
                            }
                            continue;
                        }
                    }
                    batch.push_back(makeTrack(e.path, lists));
                    if (batch.size() >= kBrowseBatch) merge();
                } else if (req.recursive && enterable(e)) {
                    stack.push_back(e.path);
                }
            }
        }
        if (!batch.empty()) merge();
        int32_t p = browsePending.load();
        while (p > 0 && !browsePending.compare_exchange_weak(p, p - 1)) {}
    }
}

} // namespace zol
