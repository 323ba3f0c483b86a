// The browser's small operations on the App: playlist edits of the track table (moves and
// removals), loading onto a free deck, the cursor moves and list steps of controllers, and the
// "Favoritos" and "Sidelist" lists. UI thread; the library's mutex is taken for every edit.
#include "app/app.h"
#include "ui/browser/track_drag.h"

#include <algorithm>
#include <mutex>

namespace zol {

namespace {

// Row moves and removals treat a table row's index as the entry's position in the playlist, so
// they work on `paths` directly. Edits under the library's mutex finish with `markListsChanged`,
// and the selection is then cleared or rebuilt because it is keyed by position. The cursor and
// list steps change only what is selected, and the favourites and side list are ordinary playlists
// found by name.
constexpr const char* kFavoritesList = "Favoritos";
constexpr const char* kSidelistName = "Sidelist";
constexpr ImGuiID kPlaylistIdBit = 0x80000000u;

}  // namespace

void App::moveSelectedRows(int direction) {
    if (direction != -1 && direction != 1) return;
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    const int32_t list = selectedNode.index;
    if (selectedNode.kind != kNodePlaylist || list < 0 || size_t(list) >= library.playlists.size()) return;
    if (trackRows.empty()) return;
    // `rowStorageId` is a plain callback that receives the storage, so `UserData` has to carry the
    // App before the first call below.
    tableSelection.UserData = this;
    tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
    std::vector<int32_t> picked;
    for (int32_t i = 0; i < int32_t(trackRows.size()); ++i)
        if (tableSelection.Contains(rowStorageId(&tableSelection, i))) picked.push_back(i);
    std::vector<std::wstring>& entries = library.playlists[size_t(list)].paths;
    const int32_t size = int32_t(entries.size());
    if (picked.empty()) return;
    // One selected row at the edge refuses the whole move, so a block never gets squeezed against
    // the end and loses its spacing.
    if (direction < 0 && picked.front() == 0) return;
    if (direction > 0 && picked.back() + 1 >= size) return;
    // The rows may be older than the list (another thread or view shortened it): every index
    // and its neighbour must still be an entry.
    if (picked.back() >= size) return;
    // The row nearest the target goes first. With a,b,c,d and rows 1 and 2 moving down, swapping 2
    // then 1 gives a,d,b,c; in ascending order b would be carried along twice and end last.
    if (direction > 0) std::reverse(picked.begin(), picked.end());
    for (int32_t p : picked) std::swap(entries[size_t(p)], entries[size_t(p + direction)]);
    tableSelection.Clear();
    // The selection follows the entries to their new places. An id is the position plus one with
    // the high bit set: an entry moved from 4 to 3 is selected as 0x80000004.
    for (int32_t p : picked) tableSelection.SetItemSelected(ImGuiID(p + direction + 1) | kPlaylistIdBit, true);
    library.markListsChanged();
}

void App::removeFromPlaylist(int list, std::vector<int32_t> positions) {
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    if (list < 0 || size_t(list) >= library.playlists.size()) return;
    // Erasing from the highest position down keeps the lower ones valid. Duplicates go too: a
    // second 3 would erase the entry that slid into place 3.
    std::sort(positions.begin(), positions.end(), std::greater<int32_t>());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<std::wstring>& entries = library.playlists[size_t(list)].paths;
    for (int32_t p : positions)
        if (p >= 0 && size_t(p) < entries.size()) entries.erase(entries.begin() + p);
    library.markListsChanged();
    // The ids of the selected rows come from positions, which now name other entries.
    tableSelection.Clear();
}

void App::loadToFreeDeck(const std::wstring& path) {
    if (path.empty()) return;
    for (unsigned d = 0; d < 2; ++d) {
        // Only `playing` decides, so a deck that holds a stopped track counts as free, and deck 0
        // is tried first.
        if (!engine.status[d].playing.load()) {
            loadTrack(d, path, false);
            return;
        }
    }
    setStatus("Los dos platos están sonando: arrastra la pista al plato que quieras sustituir.", true);
}

void App::moveBrowserSelection(int n) {
    if (n == 0) return;
    // The rows name records by index: they are brought up to date with the library first.
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    buildTrackList();
    if (trackRows.empty()) return;
    scrollToCurrent = true;
    const int64_t last = int64_t(trackRows.size()) - 1;
    // The sum is made in 64 bits so a large `n` cannot overflow, then stops at the ends: row 8 of
    // 10 plus 5 gives row 9.
    const int64_t row = std::clamp(int64_t(currentRow) + n, int64_t(0), last);
    currentRow = int32_t(row);
    selectedPath = rowPath(trackRows[size_t(row)], library.tracks);
    tableSelection.UserData = this;
    tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
    tableSelection.Clear();
    tableSelection.SetItemSelected(rowStorageId(&tableSelection, currentRow), true);
}

void App::selectPlaylistStep(int step) {
    std::vector<BrowserNode> cycle;
    cycle.push_back(BrowserNode{kNodeCollection, std::wstring(), -1});
    cycle.push_back(BrowserNode{kNodePlaylist, std::wstring(), playlistIndex(kFavoritesList)});
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        for (size_t i = 0; i < library.playlists.size(); ++i) {
            const std::string& name = library.playlists[i].name;
            // Favourites already hold the second place in the cycle, so they are skipped here to
            // avoid appearing twice.
            if (name == kSidelistName || name == "Automix" || name == kFavoritesList || name == "Grabaciones") continue;
            if (name.rfind("Historial", 0) == 0) continue;
            cycle.push_back(BrowserNode{kNodePlaylist, std::wstring(), int32_t(i)});
        }
    }
    cycle.push_back(BrowserNode{kNodeSuggestions, std::wstring(), -1});
    // A selected node outside the cycle counts as the collection, so a step of 1 from it lands on
    // the favourites.
    int64_t p = 0;
    for (size_t i = 0; i < cycle.size(); ++i)
        if (cycle[i] == selectedNode) p = int64_t(i);
    const int64_t c = int64_t(cycle.size());
    // C++ remainders keep the sign, hence the second addition: with 5 nodes, -1 from place 0 gives
    // 4.
    const int64_t next = ((p + step) % c + c) % c;
    selectNode(cycle[size_t(next)]);
}

bool App::isFavorite(const std::wstring& path) {
    if (path.empty()) return false;
    return inFavorites(path);
}

bool App::inFavorites(const std::wstring& path) {
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    const int32_t i = library.findPlaylist(kFavoritesList);
    if (i < 0) return false;
    const std::vector<std::wstring>& entries = library.playlists[size_t(i)].paths;
    // The comparison is exact, so a path with different case or separators is not a favourite.
    return std::find(entries.begin(), entries.end(), path) != entries.end();
}

void App::toggleFavorite(const std::wstring& path) {
    if (path.empty()) return;
    const int32_t i = playlistIndex(kFavoritesList);
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    // The index was obtained before the lock was taken, so its range is checked again under it.
    if (i < 0 || size_t(i) >= library.playlists.size()) return;
    std::vector<std::wstring>& entries = library.playlists[size_t(i)].paths;
    const auto it = std::find(entries.begin(), entries.end(), path);
    if (it == entries.end()) {
        entries.push_back(path);
        setStatus("Añadida a favoritos.", false);
    } else {
        entries.erase(it);
        setStatus("Quitada de favoritos.", false);
    }
    library.markListsChanged();
}

void App::addToSidelist(const std::vector<std::wstring>& paths) {
    if (paths.empty()) return;
    library.addToPlaylist(playlistIndex(kSidelistName), paths);
    if (paths.size() == 1) setStatus("Añadida a la Sidelist.", false);
    else setStatus(std::to_string(paths.size()) + " pistas añadidas a la Sidelist.", false);
}

}  // namespace zol
