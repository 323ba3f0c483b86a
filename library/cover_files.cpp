/*
 * Looks for a cover outside the track: an image named after it, the best image in its folder, or a
 * match by name in an index of cached covers. Folder choices and the index are kept in memory for
 * a limited time, each behind its own mutex, so that the tracks of one folder do not repeat the
 * scan. What is kept is the path, not the picture, and the file is read after the lock is
 * released. Time comes from a replaceable clock, which decides when both expire.
 */
#include "library/cover_files.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "library/cover_art.h"
#include "library/file_access.h"
#include "library/tags.h"
#include "platform/known_folders.h"
#include "platform/utf8.h"
#include "vdj/vdj_discovery.h"

namespace zol {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kFolderMemoNs = 19999999999LL;   // an entry answers while younger than 20 s
constexpr int64_t kVdjIndexNs = 300000000000LL;    // the index is rebuilt after 300 s
constexpr size_t kFolderMemoMax = 256;
constexpr int kFolderScanMax = 3000;
constexpr int kVdjScanMax = 200000;
constexpr int kLoneImageMaxTracks = 40;

// Null means the steady clock.
std::atomic<CoverClock> gClock{nullptr};

int64_t nowNs() {
    if (CoverClock c = gClock.load()) return c();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An empty image records that the folder was scanned without finding one, which spares a new scan
// until the entry expires.
struct FolderCoverEntry {
    std::wstring image;
    int64_t scannedAt = 0;
};

struct FolderCoverMemo {
    std::mutex mutex;
    std::unordered_map<std::wstring, FolderCoverEntry> entries;
};

FolderCoverMemo& folderCoverMemo() {
    static FolderCoverMemo memo;
    return memo;
}

// Its fields are read and written with the mutex held. byName maps a folded file name to the full
// path of the image.
struct VdjCoverIndex {
    std::mutex mutex;
    bool built = false;
    int64_t builtAt = 0;
    std::wstring dirSetting;
    std::unordered_map<std::string, std::wstring> byName;
};

VdjCoverIndex& vdjCoverIndex() {
    static VdjCoverIndex index;
    return index;
}

fs::path native(const std::wstring& p) { return fs::path(wideToUtf8(p)); }
std::wstring wide(const fs::path& p) { return platform::pathFromNative(p.string()); }

// A name that begins with its only dot, such as ".jpg", is kept whole; "a.b.mp3" gives "a.b".
std::wstring stemOf(const std::wstring& name) {
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
}

// An unset, empty or overlong value (more than 1023 units) comes back as an empty string, so
// callers cannot tell these apart.
std::wstring envWide(const char* name) {
    auto v = platform::environmentValue(name);
    if (!v || v->empty()) return {};
    std::wstring w = platform::pathFromNative(*v);
    return w.size() <= 1023 ? w : std::wstring();
}

bool contains(const std::wstring& s, const wchar_t* part) { return s.find(part) != std::wstring::npos; }

} // namespace

void setCoverClock(CoverClock clock) { gClock = clock; }

// Expects stem and ext in lower case, as findLocalCover passes them. 0 means that nothing speaks
// for the image.
int folderImageScore(const std::wstring& stem, const std::wstring& ext) {
    int score = 0;
    if (stem == L"cover" || stem == L"folder" || stem == L"front") score = 100;
    else if (contains(stem, L"_large") && stem.rfind(L"albumart", 0) == 0) score = 90;
    else if (contains(stem, L"front") || contains(stem, L"cover") || contains(stem, L"portada") ||
             contains(stem, L"caratula") || contains(stem, L"carátula"))
        score = 80;
    else if (contains(stem, L"folder") || contains(stem, L"albumart")) score = 60;
    // The steps between the scores are at least 10, so these 2 points settle ties without lifting
    // a name over a better one: cover.jpg has 102, cover.png 100, front1.jpg 82.
    if (ext == L".jpg" || ext == L".jpeg") score += 2;
    return score;
}

std::vector<uint8_t> findLocalCover(const std::wstring& track, std::string* source) {
    const std::wstring ext = lowerExtension(track);
    const std::wstring base = ext.empty() ? track : track.substr(0, track.size() - ext.size());
    for (const wchar_t* e : {L".jpg", L".jpeg", L".png", L".webp"}) {
        // For song.mp3 this tries song.jpg, then song.mp3.jpg, before the next image type. These
        // reads are not remembered, so a new image beside the track is found at once.
        for (const std::wstring& cand : {base + e, track + e}) {
            std::vector<uint8_t> img = readWholeFile(cand);
            if (!img.empty()) {
                if (source) *source = "imagen junto a la pista: " + platform::displayUtf8(fileNameOf(cand));
                return img;
            }
        }
    }

    const std::wstring folder = parentPath(track);
    if (folder.empty()) return {};
    const std::wstring key = toLowerWide(folder);
    const int64_t now = nowNs();
    std::wstring chosen;
    bool known = false;
    {
        FolderCoverMemo& memo = folderCoverMemo();
        std::lock_guard<std::mutex> lk(memo.mutex);
        auto it = memo.entries.find(key);
        // The limit is one nanosecond short of 20 s, so with <= an entry aged exactly 20 s has
        // expired.
        if (it != memo.entries.end() && now - it->second.scannedAt <= kFolderMemoNs) {
            chosen = it->second.image;
            known = true;
        }
    }
    // The scan runs without the lock, so a slow folder does not hold up workers on other folders.
    // Two workers may scan the same folder at once; the later result replaces the earlier.
    if (!known) {
        std::wstring best, lastImage;
        int bestScore = 0, images = 0, audio = 0, examined = 0;
        std::error_code ec;
        fs::directory_iterator it(native(folder), fs::directory_options::skip_permission_denied, ec);
        if (!ec) {
            for (fs::directory_iterator end; it != end && examined < kFolderScanMax; it.increment(ec)) {
                if (ec) break;
                ++examined;
                // A separate error code keeps a failed query on one entry from ending the whole
                // scan.
                std::error_code ec2;
                if (!it->is_regular_file(ec2)) continue;
                const std::wstring name = wide(it->path().filename());
                const std::wstring e = lowerExtension(name);
                if (isAudioFile(e)) {
                    ++audio;
                    continue;
                }
                if (!isImageExtension(e)) continue;
                const std::wstring full = joinPath(folder, name);
                lastImage = full;
                int score = folderImageScore(toLowerWide(stemOf(name)), e);
                // Being strict, this keeps the first of equally scored images in the order the
                // directory yields them.
                if (score > bestScore) {
                    bestScore = score;
                    best = full;
                }
                ++images;
            }
        }
        // With no image scoring above 0, a single image still counts as the cover unless the
        // folder holds more than 40 tracks, where it is less likely to belong to them all.
        if (best.empty() && images == 1 && audio <= kLoneImageMaxTracks) best = lastImage;
        chosen = best;
        FolderCoverMemo& memo = folderCoverMemo();
        std::lock_guard<std::mutex> lk(memo.mutex);
        // The memo is emptied as a whole once it holds more than 256 folders; the cost is a new
        // scan for those still in use.
        if (memo.entries.size() > kFolderMemoMax) memo.entries.clear();
        memo.entries[key] = FolderCoverEntry{chosen, now};
    }
    if (chosen.empty()) return {};
    std::vector<uint8_t> img = readWholeFile(chosen);
    if (!img.empty() && source) *source = "imagen de la carpeta: " + platform::displayUtf8(fileNameOf(chosen));
    return img;
}

std::vector<uint8_t> findVdjCover(const std::wstring& track, std::string* source) {
    const std::wstring name = fileNameOf(track);
    // "Artist - Song.mp3" gives "artist song" and "artist song mp3", tried in that order.
    const std::string keys[2] = {foldAccents(stemOf(name)), foldAccents(name)};
    std::wstring found;
    {
        VdjCoverIndex& ix = vdjCoverIndex();
        // Held through a rebuild, so other workers wait for the finished index instead of walking
        // the same folders themselves.
        std::lock_guard<std::mutex> lk(ix.mutex);
        const std::wstring setting = envWide("ZOL_VDJ_DIR");
        const int64_t now = nowNs();
        // Changing the environment variable forces a rebuild at the next search, without waiting
        // for the 300 s.
        if (!ix.built || setting != ix.dirSetting || now - ix.builtAt > kVdjIndexNs) {
            ix.byName.clear();
            ix.dirSetting = setting;
            // The same folders the VirtualDJ import searches for its database.
            std::vector<std::wstring> folders;
            for (const std::wstring& f : vdjCandidateFolders())
                folders.push_back(joinPath(joinPath(f, L"Cache"), L"Covers"));
            int examined = 0;
            for (const std::wstring& f : folders) {
                if (examined > kVdjScanMax) break;
                if (!isExistingFolder(f)) continue;
                std::error_code ec;
                fs::recursive_directory_iterator it(native(f), fs::directory_options::skip_permission_denied, ec);
                if (ec) continue;
                for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
                    if (ec || ++examined > kVdjScanMax) break;
                    std::error_code ec2;
                    if (!it->is_regular_file(ec2)) continue;
                    const std::wstring file = wide(it->path().filename());
                    if (!isImageExtension(lowerExtension(file))) continue;
                    std::wstring stem = stemOf(file);
                    // Cached images may carry the track's full name: song.mp3.jpg first becomes
                    // song.mp3, then song, so that it meets the first key.
                    if (isAudioFile(lowerExtension(stem))) stem = stemOf(stem);
                    std::string k = foldAccents(stem);
                    // Keys of one or two characters would match unrelated tracks too easily; the
                    // lookup below skips them as well.
                    if (k.size() <= 2) continue;
                    // emplace leaves an existing key alone, so the first image found under a name
                    // wins.
                    ix.byName.emplace(std::move(k), wide(it->path()));
                }
            }
            ix.built = true;
            // Read again after the walk, so the time spent building does not count towards the
            // index's age. An index that came out empty is kept just as long.
            ix.builtAt = nowNs();
        }
        if (!ix.byName.empty()) {
            for (const std::string& k : keys) {
                if (k.size() <= 2) continue;
                auto it = ix.byName.find(k);
                if (it != ix.byName.end()) {
                    found = it->second;
                    break;
                }
            }
        }
    }
    if (found.empty()) return {};
    std::vector<uint8_t> img = readWholeFile(found);
    if (!img.empty() && source) *source = "caché de VirtualDJ: " + platform::displayUtf8(fileNameOf(found));
    return img;
}

} // namespace zol
