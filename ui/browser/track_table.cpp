// The browser's track table "pistas": its frame, the rows with their deck, tempo and key marks,
// the multi-selection, and what the user does with the rows (current row, drags, drops on a
// playlist, keys, loading). The library's mutex is held from the rebuild of the rows until the
// table is closed, so no record read through a row changes meanwhile. UI thread only.
#include "app/app.h"
#include "audio/engine_controls.h"
#include "app/paths.h"
#include "app/text.h"
#include "ui/browser/track_drag.h"
#include "ui/browser/track_fit.h"
#include "ui/browser/track_header.h"
#include "ui/browser/track_order.h"
#include "ui/browser/track_table_frame.h"
#include "ui/browser/track_table_view.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_set>

#include <imgui.h>
#include <imgui_internal.h>

namespace zol {

namespace {

// Marks ids built from a row's position, keeping them apart from ids built from a record index:
// record 0 has id 1, while position 0 has id 0x80000001.
constexpr ImGuiID kPlaylistIdBit = 0x80000000u;
// Must equal the number of TableSetupColumn calls in drawTrackTable.
constexpr int kColumnCount = 13;
// This and the next constant are places in the order of the TableSetupColumn calls, not user ids:
// the style column is declared at 7 but has id 11, the rating column at 8 with id 12. Inserting a
// column before them shifts both.
constexpr int kStyleColumn = 7;
constexpr int kRatingColumn = 8;
// A bit of autoHiddenColumns, set while the rating column is hidden for lack of width.
constexpr int32_t kRatingAutoHidden = 2;
constexpr float kRatingMinWidthUnits = 720.0f;
}  // namespace

// Zero or less gives the tallest rows, and 2 or more the lowest. The result is in interface units,
// so the caller multiplies it by ui::unit().
float rowHeightUnits(int32_t density) {
    if (density <= 0) return 36.0f;
    if (density == 1) return 26.0f;
    return 21.0f;
}

// Gives the index of the playlist the table stands for, or -1. A non-empty query over everything
// also gives -1, because the rows then do not stand for the selected playlist. It reads
// library.playlists, so drawTrackTable calls it with the mutex held.
int32_t App::tableListIndex() const {
    const bool wide = searchAll && searchQuery[0] != '\0';
    if (selectedNode.kind != kNodePlaylist || wide) return -1;
    if (selectedNode.index < 0 || size_t(selectedNode.index) >= library.playlists.size()) return -1;
    return selectedNode.index;
}

// Ids link the selection to rows across rebuilds. Outside playlists the id comes from the record,
// so a track stays selected when the rows are sorted again: record 41 has id 42. Playlist rows and
// rows without a record use the row index, so a track listed twice can be selected one entry at a
// time: row 3 has id 0x80000004. An invalid index gives 0, which no valid row uses.
ImGuiID App::rowStorageId(ImGuiSelectionBasicStorage* storage, int index) {
    const App* app = storage ? static_cast<const App*>(storage->UserData) : nullptr;
    if (!app || index < 0 || size_t(index) >= app->trackRows.size()) return 0;
    const TrackRow& r = app->trackRows[size_t(index)];
    if (!app->rowsFromPlaylist && r.track >= 0 && size_t(r.track) < app->library.tracks.size())
        return ImGuiID(r.track) + 1;
    return (ImGuiID(index) + 1) | kPlaylistIdBit;
}

// Returns copies in display order, so the result stays usable after the rows are rebuilt. It takes
// the lock itself, which works inside the track menu because the mutex is recursive.
std::vector<std::wstring> App::selectedPaths() {
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    tableSelection.UserData = this;
    tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
    std::vector<std::wstring> out;
    for (int i = 0; i < int(trackRows.size()); ++i)
        if (tableSelection.Contains(rowStorageId(&tableSelection, i))) out.push_back(rowPath(trackRows[size_t(i)], library.tracks));
    return out;
}

// Rebuilds the rows under the lock, draws header, table and track menu, and only then unlocks and
// carries out pickers, drops and loads. What the rows and keys request travels in F until that
// point, so the rows are not acted on while they are being drawn.
void App::drawTrackTable(const ImVec2& min, const ImVec2& max) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    trackTableRect = ScreenRect{min.x, min.y, max.x, max.y};
    ui::drawPanel(ImGui::GetWindowDrawList(), min, max, 10.0f * u, pal.panelBg, pal.border);
    if (!ui::beginPanelChild("lista", min, max, 10.0f * u)) return;

    TrackTableFrame F;
    F.u = u;
    // A negative rowDensity means that none is set, and the older two-way setting decides: -1 with
    // compactRows on gives density 1, which is 26 units.
    F.density = settings.rowDensity >= 0 ? settings.rowDensity : (settings.compactRows ? 1 : 0);
    F.rowH = rowHeightUnits(F.density) * u;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    // A narrow panel reserves 80 units for the header strip instead of 42; the missing-files bar
    // and the empty-list text are both placed from this height.
    const float H = (W < kHeaderNarrowUnits * u ? 80.0f : 42.0f) * u;

    // A unique_lock, because it must be released before the function ends.
    std::unique_lock<std::recursive_mutex> lock(library.mutex);
    buildTrackList();
    F.listIndex = tableListIndex();
    // True when nothing reorders or filters a playlist's rows. Sort column 0 is the "#" column and
    // -1 means none, so both count as unsorted.
    F.storedOrder = rowsFromPlaylist && sortColumn <= 0 && searchQuery[0] == '\0' && keyFilter == -1;
    // 3-4. The header strip, then the missing-files bar; the table starts below them.
    drawTrackHeader(&F, origin, W);
    // The header's menus may have changed the list (a deleted playlist, a cleared filter).
    F.listIndex = tableListIndex();
    F.storedOrder = rowsFromPlaylist && sortColumn <= 0 && searchQuery[0] == '\0' && keyFilter == -1;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + H + 4.0f * u));
    drawMissingBar(u);
    // Read after drawMissingBar, so that any room the bar takes is included.
    trackTableView->topShown = ImGui::GetCursorScreenPos().y;

    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                  ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_NoBordersInBody | ImGuiTableFlags_SizingStretchProp |
                                  ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("pistas", kColumnCount, flags, ImVec2(0.0f, 0.0f))) {
        using CF = ImGuiTableColumnFlags_;
        // Keeps the heading row in view while the rows scroll; ImGui honours it because the table
        // has ScrollY.
        ImGui::TableSetupScrollFreeze(0, 1);
        // The last argument of each call is the TrackColumn id, which the sort specs report back.
        // It need not match the order of the calls: "REPROD." is declared at 9 and has id 7.
        ImGui::TableSetupColumn("#", CF::ImGuiTableColumnFlags_PreferSortAscending | CF::ImGuiTableColumnFlags_NoHide |
                                         CF::ImGuiTableColumnFlags_WidthFixed, 38.0f * u, 0);
        ImGui::TableSetupColumn("TEMA", ImGuiTableColumnFlags_NoHide, 1.7f, 1);
        ImGui::TableSetupColumn("ARTISTA", ImGuiTableColumnFlags_None, 1.0f, 2);
        ImGui::TableSetupColumn("REMIX", ImGuiTableColumnFlags_DefaultHide, 0.7f, 3);
        ImGui::TableSetupColumn("BPM", ImGuiTableColumnFlags_WidthFixed, 60.0f * u, 4);
        ImGui::TableSetupColumn("TONALIDAD", ImGuiTableColumnFlags_WidthFixed,
                                (settings.keyNotation == 1 ? 78.0f : 106.0f) * u, 5);
        ImGui::TableSetupColumn("DURACIÓN", ImGuiTableColumnFlags_WidthFixed, 72.0f * u, 6);
        ImGui::TableSetupColumn("ESTILO", ImGuiTableColumnFlags_NoHide, 0.75f, 11);
        ImGui::TableSetupColumn("VALORACIÓN", ImGuiTableColumnFlags_WidthFixed, 92.0f * u, 12);
        ImGui::TableSetupColumn("REPROD.", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_DefaultHide,
                                64.0f * u, 7);
        ImGui::TableSetupColumn("AÑADIDA", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_DefaultHide,
                                88.0f * u, 8);
        ImGui::TableSetupColumn("ARCHIVO", ImGuiTableColumnFlags_DefaultHide, 0.9f, 9);
        ImGui::TableSetupColumn("##menu",
                                ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize |
                                    ImGuiTableColumnFlags_NoReorder | ImGuiTableColumnFlags_NoHide |
                                    ImGuiTableColumnFlags_NoSort,
                                30.0f * u, 10);
        ImGui::TableSetColumnEnabled(kStyleColumn, true);
        const bool ratingOn = (ImGui::TableGetColumnFlags(kRatingColumn) & ImGuiTableColumnFlags_IsEnabled) != 0;
        // Hides the rating column below 720 units of width, 1080 pixels at u = 1.5. The bit is set
        // only if the column was on, so widening the panel brings back a column hidden here but
        // not one the user had hidden. This has to run before TableHeadersRow, which fixes the
        // column layout for the frame.
        if (W < kRatingMinWidthUnits * u) {
            if (ratingOn) {
                ImGui::TableSetColumnEnabled(kRatingColumn, false);
                autoHiddenColumns |= kRatingAutoHidden;
            }
        } else if (autoHiddenColumns != 0) {
            if (autoHiddenColumns & kRatingAutoHidden) ImGui::TableSetColumnEnabled(kRatingColumn, true);
            autoHiddenColumns = 0;
        }

        ImGui::PushFont(ui::headingFont(headFont), 13.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, pal.textDim);
        ImGui::TableHeadersRow();
        ImGui::PopStyleColor();
        ImGui::PopFont();

        // Runs before the row count is read and the selection begins, because a new order rebuilds
        // trackRows.
        if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs(); specs && specs->SpecsDirty) {
            if (specs->SpecsCount > 0) {
                const ImGuiID id = specs->Specs[0].ColumnUserID;
                // The "#" column has id 0 and stands for source order, so it is stored as -1, the
                // same as no sorting at all.
                sortColumn = id == 0 ? -1 : int32_t(id);
                sortAscending = specs->Specs[0].SortDirection == ImGuiSortDirection_Ascending;
            } else {
                sortColumn = -1;
            }
            trackListDirty = true;
            // ImGui leaves this flag set until it is cleared; otherwise the list would be rebuilt
            // on each frame.
            specs->SpecsDirty = false;
            buildTrackList();
            F.storedOrder = rowsFromPlaylist && sortColumn <= 0 && searchQuery[0] == '\0' && keyFilter == -1;
        }

        // Set before ApplyRequests, which turns row indices into ids through the adapter.
        tableSelection.UserData = this;
        tableSelection.AdapterIndexToStorageId = &App::rowStorageId;
        const int rows = int(trackRows.size());
        // With SelectOnClickRelease, pressing an unselected row changes nothing until the button
        // is released, so the row can be dragged without disturbing the selection.
        ImGuiMultiSelectIO* ms = ImGui::BeginMultiSelect(ImGuiMultiSelectFlags_BoxSelect1d |
                                                             ImGuiMultiSelectFlags_ClearOnEscape |
                                                             ImGuiMultiSelectFlags_SelectOnClickRelease,
                                                         tableSelection.Size, rows);
        // Applied before the rows are drawn, so that they show the new state. The requests from
        // clicks on the rows follow after EndMultiSelect.
        tableSelection.ApplyRequests(ms);

        // Played today: every entry of the day's history lists.
        const std::string today = todayHistoryName();
        for (const Playlist& p : library.playlists)
            if (p.name == today) F.playedToday.insert(p.paths.begin(), p.paths.end());
        // Reference decks: the playing ones, or every loaded one when none plays.
        bool anyPlaying = false;
        for (int d = 0; d < 2; ++d) {
            F.playing[d] = decks[size_t(d)].track && engine.status[size_t(d)].playing.load();
            anyPlaying = anyPlaying || F.playing[d];
        }
        // A second loop, because the choice needs anyPlaying from both decks. With A playing and B
        // only loaded, A alone is the reference; with neither playing, both are.
        for (int d = 0; d < 2; ++d) {
            F.reference[d] = anyPlaying ? F.playing[d] : bool(decks[size_t(d)].track);
            if (!F.reference[d]) continue;
            F.refKey[d] = deckKey(d);
            // A deck without an analysed tempo keeps the frame's default refBpm.
            if (decks[size_t(d)].analysis.bpm > 0.0) F.refBpm[d] = engine.effectiveBpm(d);
        }

        ImGuiListClipper clipper;
        clipper.Begin(rows);
        // ImGui needs the row where a range selection starts to be submitted even when it is
        // scrolled out of view, or Shift selection would lose its anchor.
        if (ms->RangeSrcItem >= 0 && ms->RangeSrcItem < rows) clipper.IncludeItemByIndex(int(ms->RangeSrcItem));
        // The row to scroll to may lie outside the visible range and would otherwise not be drawn
        // at all.
        if (scrollToCurrent && currentRow >= 0 && currentRow < rows) clipper.IncludeItemByIndex(currentRow);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) drawTrackRow(i, &F);

        ms = ImGui::EndMultiSelect();
        tableSelection.ApplyRequests(ms);

        // Keys, only while the table has the focus and no field is being edited.
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) && !ImGui::IsAnyItemActive()) {
            // Checked before EndTable, while the focus test still refers to the table's own
            // scrolling window.
            if (ImGui::IsKeyPressed(ImGuiKey_Delete, true) && rowsFromPlaylist && tableSelection.Size > 0) {
                std::vector<int32_t> positions;
                for (int i = 0; i < rows; ++i)
                    if (tableSelection.Contains(rowStorageId(&tableSelection, i)) && trackRows[size_t(i)].listPos >= 0)
                        positions.push_back(trackRows[size_t(i)].listPos);
                // Passes stored positions and not display rows, so the right entries go even when
                // the list is sorted or filtered. F.listIndex was read again after the header
                // menus.
                removeFromPlaylist(F.listIndex, positions);
            }
            // Only notes the row; the load happens below, once the lock is released.
            if ((ImGui::IsKeyPressed(ImGuiKey_Enter, true) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, true)) &&
                currentRow >= 0)
                F.loadRow = currentRow;
        }
        ImGui::EndTable();
    }
    // The track menu, opened by a row's right click or its menu button.
    if (trackTableView->menuId != 0) {
        // Opened by a raw id, so it can be drawn here, outside the table's id scope. When the
        // popup is no longer open, the id returns to 0 and this block is skipped until a menu is
        // requested again.
        if (ImGui::BeginPopupEx(trackTableView->menuId, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                 ImGuiWindowFlags_NoSavedSettings)) {
            std::vector<std::wstring> paths = selectedPaths();
            if (paths.empty()) paths.push_back(trackTableView->menuRowPath);
            trackContextMenu(paths, rowsFromPlaylist);
            ImGui::EndPopup();
        } else {
            trackTableView->menuId = 0;
            trackTableView->menuRowPath.clear();
        }
    }
    // Released here so that the picker, the drops and the deck load do not run under the table's
    // lock.
    lock.unlock();
    runTablePicker();

    finishTableDrops(&F);
    // The row number dates from before the picker and the drops, which may have changed the rows,
    // so its range is tested again.
    if (F.loadRow >= 0 && size_t(F.loadRow) < trackRows.size()) {
        std::wstring path;
        {
            std::lock_guard<std::recursive_mutex> relock(library.mutex);
            // Copied under the lock, so loadToFreeDeck can run without it and does not depend on
            // the record.
            path = rowPath(trackRows[size_t(F.loadRow)], library.tracks);
        }
        loadToFreeDeck(path);
    }

    if (trackRows.empty()) {
        const char* text = "No hay pistas que coincidan.";
        // With a query the general text stays; the specific hints apply only when the source
        // itself gave no rows.
        if (searchQuery[0] == '\0') {
            switch (selectedNode.kind) {
            case kNodeCollection:
                text = "La colección está vacía. Abre una carpeta en el árbol (Este equipo), añade una carpeta "
                       "favorita o arrastra archivos aquí.";
                break;
            case kNodeFolder:
                // While folder reads are pending, an empty list does not yet mean that the folder
                // has no audio.
                text = library.browsePending.load() > 0
                           ? "Leyendo la carpeta…"
                           : "No hay audio en esta carpeta (MP3, WAV, FLAC u OGG). Activa «Leer también las "
                             "subcarpetas» en el menú de opciones de la lista (los tres puntos) si están dentro.";
                break;
            case kNodePlaylist:
                text = "Lista vacía: arrastra aquí pistas de la colección, de una carpeta, de la Sidelist o del "
                       "Explorador.";
                break;
            case kNodeSuggestions:
                text = "Carga o reproduce una pista para ver cuáles encajan (BPM y tonalidad).";
                break;
            case kNodeSeparatedSong:
                text = "Esta canción no tiene pistas separadas.";
                break;
            case kNodeSmartList:
                text = "Ninguna pista cumple las reglas de esta lista inteligente.";
                break;
            default:
                break;
            }
        }
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 16.0f * u, origin.y + H + 60.0f * u));
        // The wrap position is relative to the window, so its screen x is subtracted: with max.x
        // 1000, window x 200 and u = 1 the text wraps at 770.
        ImGui::PushTextWrapPos(max.x - 30.0f * u - ImGui::GetWindowPos().x);
        ImGui::TextDisabled("%s", text);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
}

}  // namespace zol
