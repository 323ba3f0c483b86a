// The track menu "ctx" of the track table: loading, the Sidelist, Automix, lists and
// favourites, the cover of one track, its key, tags and colours, stems, removal from the shown
// playlist and the track's folder. Drawn inside the popup the table opened, while the table
// holds the library's mutex; a click acts in the same frame (pickers once the table is done).
// UI thread only.
#include "ui/browser/track_menu.h"

#include "analysis/key_display.h"
#include "analysis/key_notation.h"
#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/shell_open.h"
#include "ui/browser/track_fit.h"
#include "ui/browser/track_header.h"
#include "ui/browser/track_table_view.h"
#include "ui/widgets/color.h"
#include "ui/covers/cover_cache.h"
#include "ui/widgets/view_preamble.h"

#include <mutex>
#include <utility>

#include <imgui.h>

namespace zol {

// The match runs over the whole joined text, not tag by tag. From an empty text, "Techno" gives
// "Techno" and then "Vocal" gives "Techno, Vocal"; a second "Vocal" returns false and leaves the
// text as it is.
bool appendTrackTag(std::string& tags, const std::string& tag) {
    if (foldForSearch(tags).find(foldForSearch(tag)) != std::string::npos) return false;
    if (!tags.empty()) tags += ", ";
    tags += tag;
    return true;
}

// The caller passes the selected rows' paths, or the path of the row the menu was opened on when
// nothing is selected. Entries that need one track work on the first path and are greyed out,
// hidden or replaced by a bulk variant for several. The empty check must stay ahead of
// paths.front().
void App::trackContextMenu(const std::vector<std::wstring>& paths, bool inPlaylist) {
    if (paths.empty()) return;
    const bool single = paths.size() == 1;
    const std::wstring& first = paths.front();

    // Load on deck A or B.
    if (ImGui::MenuItem("Cargar en el plato A", nullptr, false, single)) loadTrack(0, first, false);
    if (ImGui::MenuItem("Cargar en el plato B", nullptr, false, single)) loadTrack(1, first, false);
    ImGui::Separator();
    // Add to the Sidelist or the Automix list.
    if (ImGui::MenuItem("Añadir a la Sidelist")) addToSidelist(paths);
    if (ImGui::MenuItem("Añadir al Automix")) {
        library.addToPlaylist(playlistIndex("Automix"), paths);
        setStatus("Añadidas al Automix.", false);
    }
    // Add to a list.
    if (ImGui::BeginMenu("Añadir a una lista")) {
        // Each pair keeps the position in library.playlists, because addToPlaylist takes that
        // index and not the position in this filtered menu. With a system list at 0 and user lists
        // at 1 and 2, the pairs carry 1 and 2.
        std::vector<std::pair<int32_t, std::string>> lists;
        {
            // The table already holds this mutex on the same thread, so the lock has to be a
            // recursive one.
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            for (size_t i = 0; i < library.playlists.size(); ++i)
                if (!isSystemPlaylistName(library.playlists[i].name))
                    lists.emplace_back(int32_t(i), library.playlists[i].name);
        }
        for (const auto& [index, name] : lists) {
            // The index makes the ImGui id unique, so two playlists with the same name do not
            // collide.
            ImGui::PushID(index);
            if (ImGui::MenuItem(name.c_str())) {
                library.addToPlaylist(index, paths);
                setStatus("Añadidas a «" + name + "».", false);
            }
            ImGui::PopID();
        }
        if (!lists.empty()) ImGui::Separator();
        if (ImGui::MenuItem("Lista nueva con estas pistas…")) openNameDialog(3, "Nueva lista", paths);
        ImGui::EndMenu();
    }
    // Covers.
    if (!single) {
        if (ImGui::MenuItem("Buscar en Internet las carátulas que falten")) searchCoversOnline(paths, true);
    } else if (ImGui::BeginMenu("Carátula")) {
        if (ImGui::MenuItem("Buscar en Internet (iTunes / Deezer)")) searchCoversOnline({first}, true);
        if (ImGui::MenuItem("Asignar imagen…")) {
            // Only records the request. drawTrackTable calls runTablePicker after the popup is
            // closed and the library's mutex is released.
            trackTableView->picker = kTablePickCover;
            trackTableView->pickerTrack = first;
        }
        if (ImGui::MenuItem("Recargar carátulas")) coverCache().clear();
        if (ImGui::MenuItem("Quitar la asignada / descargada (usar la del archivo)")) removeAssignedCover(first);
        ImGui::EndMenu();
    }
    // Key.
    if (single) {
        TrackAnalysis a;
        // Without an analysis the submenu is greyed out and BeginMenu returns false, so the key in
        // a is not used.
        const bool known = library.getAnalysis(first, a);
        if (ImGui::BeginMenu("Tonalidad", known)) {
            const int32_t k = a.key;
            // A negative key means that none is known: the heading and the filter entry are left
            // out, but the wheel below stays available to set one by hand.
            if (k >= 0) {
                ImGui::TextColored(ui::toVec4(ui::keyColor(keyWheelCode(k))), "%s · %s",
                                   keyName(*this, k).c_str(), keyNameSpanish(k));
                if (a.keySource != 0) ImGui::TextDisabled("%s", keySourceName(a.keySource));
                ImGui::Separator();
                if (ImGui::MenuItem("Ver en la lista las que encajan con esta")) setKeyFilter(k);
            }
            if (keyFilter >= 0 && ImGui::MenuItem("Quitar el filtro de tonalidad")) setKeyFilter(-1);
            if (ImGui::BeginMenu("Ponerla a mano")) {
                const float u = ui::unit();
                const float size = 230.0f * u;
                ImGui::TextDisabled("Elige en la rueda la tonalidad correcta:");
                const ImVec2 at = ImGui::GetCursorScreenPos();
                int32_t hovered = -1;
                const int32_t picked = drawCamelotWheel("##ruedamano", k, at, size, &hovered, true);
                // The wheel is placed by screen position, so the cursor is moved below it by hand.
                // The Dummy then submits an item there, which makes the menu window grow around
                // the wheel. At u = 1.5 the wheel is 345 pixels wide and the cursor lands 348
                // below its top.
                ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + size + 2.0f * u));
                ImGui::Dummy(ImVec2(size, 0.0f));
                if (picked >= 0) {
                    setManualKey(first, picked);
                    // From inside a sub-menu this closes the whole track menu.
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndMenu();
            }
            ImGui::EndMenu();
        }
    }
    // Tags and colour.
    if (ImGui::BeginMenu("Etiquetas y color")) {
        for (const char* tag : kTrackTagNames) {
            if (!ImGui::MenuItem(tag)) continue;
            // A track without an entry gets an empty text first, so the tag is stored without a
            // leading separator. Paths are turned into UTF-8 here, in the colours and in the
            // removal alike; the keys must match.
            for (const std::wstring& p : paths) appendTrackTag(settings.trackTags[wideToUtf8(p)], tag);
            trackListDirty = true;
            settings.save();
        }
        ImGui::Separator();
        for (size_t c = 0; c < kTrackColourNames.size(); ++c) {
            if (!ImGui::MenuItem(kTrackColourNames[c])) continue;
            // Stores the index in kTrackColourNames, so "Violeta" stores 3. "Sin color" stores 0
            // and keeps the entry instead of erasing it. Reordering that array would change the
            // meaning of the values already saved.
            for (const std::wstring& p : paths) settings.trackColors[wideToUtf8(p)] = int32_t(c);
            settings.save();
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Quitar etiquetas")) {
            // Drops the track's whole tag text, including any tag that is not among the fixed
            // names.
            for (const std::wstring& p : paths) settings.trackTags.erase(wideToUtf8(p));
            trackListDirty = true;
            settings.save();
        }
        ImGui::EndMenu();
    }
    // Favourites.
    if (single) {
        // One track toggles. Several tracks are only added, so a selection that mixes favourites
        // and others does not lose any.
        if (ImGui::MenuItem(isFavorite(first) ? "Quitar de favoritos" : "Añadir a favoritos")) toggleFavorite(first);
    } else if (ImGui::MenuItem("Añadir a favoritos")) {
        library.addToPlaylist(playlistIndex("Favoritos"), paths);
        setStatus(std::to_string(paths.size()) + " pistas añadidas a favoritos.", false);
    }
    // Stem separation.
    if (ImGui::MenuItem("Separar en pistas (voz e instrumentos)…", nullptr, false, single)) queueStemSeparation(first);
    // Remove from the list, by the stored positions of the selected rows, whatever order the table shows.
    if (inPlaylist && ImGui::MenuItem("Quitar de la lista", "Supr") && selectedNode.kind == kNodePlaylist) {
        std::vector<int32_t> positions;
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            // rowStorageId finds the App through UserData and returns 0 without it, so both fields
            // are set before the ids are compared.
            tableSelection.UserData = this;
            tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
            for (int i = 0; i < int(trackRows.size()); ++i)
                if (tableSelection.Contains(rowStorageId(&tableSelection, i)) && trackRows[size_t(i)].listPos >= 0)
                    positions.push_back(trackRows[size_t(i)].listPos);
        }
        // The positions arrive in display order, not ascending: in a list sorted by a column, the
        // first two rows may give 7 and then 2.
        removeFromPlaylist(selectedNode.index, positions);
    }
    // The track's folder and the file manager.
    ImGui::Separator();
    if (ImGui::MenuItem("Ir a su carpeta", nullptr, false, single))
        selectNode(BrowserNode{kNodeFolder, parentPath(first), -1});
    if (ImGui::MenuItem("Mostrar en el Explorador", nullptr, false, single)) revealInExplorer(first);
}

}  // namespace zol
