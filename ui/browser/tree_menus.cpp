// The context menus of the folder tree: the collection's ("ctxcol"), a folder row's ("ctxfs"),
// and the playlist menu that the tree's list and day rows share with the track table; and
// deleting a playlist while the browser keeps pointing at the same list. Every entry acts at
// once; every message is information. UI thread only, inside the popup the caller opened.
#include "ui/browser/folder_tree.h"

#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"
#include "ui/browser/track_drag.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/file_helpers.h"

#include <mutex>

#include <imgui.h>

namespace zol {

namespace {

// playlistContextMenu compares these with the whole list name, case included. A list bearing one
// of the three cannot be renamed, and the first two cannot be deleted either.
constexpr const char* kSidelistName = "Sidelist";
constexpr const char* kAutomixName = "Automix";
constexpr const char* kFavoritesName = "Favoritos";
constexpr int32_t kAutomixSideTab = 1;

}  // namespace

void App::collectionContextMenu() {
    if (ImGui::MenuItem("🔍 Buscar y relocalizar toda la música del PC")) {
        relocateLibrary();
        setStatus("Buscando toda la música del PC, relocalizando pistas movidas y limpiando borradas…", false);
    }
    if (ImGui::MenuItem("🧹 Quitar temas no encontrados de la colección")) {
        // A negative count matches neither branch below, so it leaves the status line as it was.
        const int32_t n = cleanMissingTracks();
        if (n == 0) setStatus("La colección está 100% limpia (0 pistas no encontradas).", false);
        else if (n > 0) setStatus("Relocalizadas / limpiadas " + std::to_string(n) + " pistas no encontradas.", false);
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Añadir carpeta favorita…")) folderTreeView->picker = kTreePickFolder;
    if (ImGui::MenuItem("Añadir archivos…")) folderTreeView->picker = kTreePickFiles;
    if (ImGui::MenuItem("Volver a escanear las carpetas favoritas")) library.rescanFolders();
    if (ImGui::MenuItem("Analizar BPM y tono de lo pendiente")) library.queueAnalysis(settings.minBpm, settings.maxBpm);
    if (ImGui::MenuItem("Importar de VirtualDJ (tonalidad, BPM, cues, listas)…")) openVdjImport();
}

// Whether the folder is a favourite root decides which entries appear: roots get rescan and
// removal, other folders get the offer to be added.
void App::folderContextMenu(FsNode& node) {
    bool root = false;
    {
        // The lock covers only the comparison. The answer is then a snapshot that holds for the
        // rest of this frame's menu.
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        for (const std::wstring& r : library.roots)
            if (samePath(r, node.path)) root = true;
    }
    if (root && ImGui::MenuItem("Volver a escanear")) library.rescanFolders();
    if (!root && ImGui::MenuItem("Añadir a carpetas favoritas")) {
        if (addFavoriteFolder(node.path))
            setStatus("Carpeta favorita: " + node.name + " (se escanea en segundo plano)", false);
    }
    if (ImGui::MenuItem("Leer también las subcarpetas", nullptr, settings.browseRecursive)) {
        // The setting flips first so that the request below carries the new value. What is read
        // again is the folder selected in the browser, which need not be the row whose menu is
        // open.
        settings.browseRecursive = !settings.browseRecursive;
        if (selectedNode.kind == kNodeFolder) library.requestBrowse(selectedNode.folder, settings.browseRecursive);
    }
    if (ImGui::MenuItem("Actualizar subcarpetas")) {
        // Both steps belong together: an emptied child list with the flag still set would look
        // like a folder already read and found to have no subfolders. References to the old child
        // nodes end here.
        node.children.clear();
        node.listed = false;
    }
    if (ImGui::MenuItem("Abrir en el Explorador")) shellOpen(node.path);
    if (root) {
        ImGui::Separator();
        if (ImGui::MenuItem("Quitar de carpetas favoritas")) {
            // One lock spans the search and the removal, so index i still means the folder that
            // matched. The loop must stop after removing, since the removal changes the very list
            // it walks.
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            for (size_t i = 0; i < library.roots.size(); ++i) {
                if (samePath(library.roots[i], node.path)) {
                    library.removeFolder(i);
                    break;
                }
            }
        }
    }
}

// Reads the name and whether the list has entries once, under the lock, and builds the menu from
// that snapshot. An index outside the playlists draws nothing.
void App::playlistContextMenu(int list) {
    // 1.
    std::string name;
    bool hasEntries = false;
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (list < 0 || size_t(list) >= library.playlists.size()) return;
        name = library.playlists[size_t(list)].name;
        hasEntries = !library.playlists[size_t(list)].paths.empty();
    }
    // The paths are copied only when an entry is clicked, not on each frame the menu is open. The
    // lock was released in between, so the index is checked again, and a vanished list yields an
    // empty vector.
    auto entries = [&] {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (list < 0 || size_t(list) >= library.playlists.size()) return std::vector<std::wstring>();
        return library.playlists[size_t(list)].paths;
    };
    // 2.
    const bool history = isHistoryListName(name);
    const bool fixedName = name == kSidelistName || name == kAutomixName || name == kFavoritesName;
    // The entry is greyed out rather than hidden for history and fixed names. The index is stored
    // for the dialog to use later, which is why removePlaylist has to keep it in step.
    if (ImGui::MenuItem("Renombrar…", nullptr, false, !history && !fixedName)) {
        renameIndex = list;
        openNameDialog(0, name, {});
    }
    if (ImGui::MenuItem("Duplicar como lista nueva…")) openNameDialog(3, name + " (copia)", entries());
    if (ImGui::MenuItem("Añadir todo a la Sidelist", nullptr, false, hasEntries)) addToSidelist(entries());
    if (ImGui::MenuItem("Pasar a la lista de Automix", nullptr, false, hasEntries)) {
        // The source is copied before the target is written, so choosing this on the Automix list
        // itself simply puts the same paths back.
        std::vector<std::wstring> copy = entries();
        const int32_t automixList = playlistIndex(kAutomixName);
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            if (automixList >= 0 && size_t(automixList) < library.playlists.size()) {
                library.playlists[size_t(automixList)].paths = std::move(copy);
                library.markListsChanged();
            }
        }
        // The old position belonged to the replaced contents, so playback of the list starts from
        // its first entry.
        automix.index = 0;
        settings.sideTab = kAutomixSideTab;
        settings.showSide = true;
        setStatus("Lista de Automix preparada con «" + name + "».", false);
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Exportar M3U8…")) {
        // The name is the user's; only the suggested file name is made safe.
        const std::wstring target =
            saveFileDialog(sanitizeFileName(utf8ToWide(name)) + L".m3u8", L"Lista M3U8", L"*.m3u8", L"m3u8");
        // An empty path means there is no target: nothing is written and no message appears.
        if (!target.empty()) {
            if (library.exportM3u(list, target)) setStatus("Lista exportada a " + platform::displayUtf8(target), false);
            else setStatus("No se pudo exportar la lista.", false);
        }
    }
    if (ImGui::MenuItem("Vaciar la lista", nullptr, false, hasEntries)) {
        // hasEntries dates from the start of the call, so the upper bound is tested again under
        // the lock. A negative index has already returned above.
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (size_t(list) < library.playlists.size()) {
            library.playlists[size_t(list)].paths.clear();
            library.markListsChanged();
        }
    }
    if (ImGui::MenuItem("Eliminar la lista", nullptr, false, name != kSidelistName && name != kAutomixName))
        removePlaylist(list);
}

// Moves the selection first, then deletes, then repairs the other stored indices. With list 2
// deleted, a selected list 5 becomes 4, a selected list 1 stays, and a selected list 2 gives way
// to an empty node.
void App::removePlaylist(int list) {
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (list < 0 || size_t(list) >= library.playlists.size()) return;
    }
    // 1. The browser keeps showing the list it showed, under its new index.
    if (selectedNode.kind == kNodePlaylist) {
        // The shown list itself is going, so its row selection and current row go with it; they
        // would otherwise refer to rows of a table that is no longer there.
        if (selectedNode.index == list) {
            selectedNode = BrowserNode{};
            tableSelection.Clear();
            currentRow = -1;
            ++nodeSerial;
        } else if (selectedNode.index > list) {
            // The same list stays on show under a lower number, so the row selection is kept.
            --selectedNode.index;
            ++nodeSerial;
        }
    }
    // 2-3.
    library.deletePlaylist(list);
    // This also covers the cases that neither branch above touched, such as a selected folder or a
    // list before the deleted one.
    ++nodeSerial;
    // Indices after the list have moved: a drag origin or a pending rename must not point at
    // the list that took the place.
    dragSourceList = ui::kNoDragSource;
    // Deleting list 3 drops a pending rename of 3, turns one of 4 into 3 and leaves one of 2
    // alone.
    if (renameIndex == list) renameIndex = -1;
    else if (renameIndex > list) --renameIndex;
}

}  // namespace zol
