// The Sidelist tab: the preparation list as a table whose rows are dragged to reorder, take
// tracks dropped on them, open a context menu and load on a double click. Every change the
// rows ask for is applied once the table is closed, under the same hold of the library's lock.
#include "ui/browser/side_panel.h"

#include "analysis/key_notation.h"
#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"
#include "ui/browser/track_drag.h"
#include "ui/widgets/color.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <imgui.h>
#include <mutex>

namespace zol {

namespace {

// Shows the preparation list as a table and edits it. drawSidelist holds the library's lock from
// the list's bounds check to its own end, since the rows read the playlist's vector through
// references. Drops, menu entries and the Delete key do not alter that vector while rows are
// drawn: they fill one SidelistEdits, which ui::applySidelistEdits carries out after EndTable. The
// menu's deck loads and browser jumps are called at once, while the load of a double click waits
// for the end.
constexpr const char* kEmptySidelist =
    "La Sidelist es tu lista de preparación: arrastra aquí pistas del navegador o del Explorador para tenerlas a mano.";
constexpr const char* kReorderHint = "Suelta en otra fila para reordenar, o en un plato o lista";

}  // namespace

// A list that does not exist leaves the tab blank, since its index is tested before anything is
// drawn. Other App methods are called with the lock held; the mutex is recursive, so they can take
// it again on this thread.
void App::drawSidelist() {
    const float u = ui::unit();
    const float fontSize = ImGui::GetFontSize();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    ImFont* textFont = ImGui::GetFont();

    // 1.
    const int32_t s = playlistIndex(ui::kSidelistName);
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    if (s < 0 || size_t(s) >= library.playlists.size()) return;
    std::vector<std::wstring>& entries = library.playlists[size_t(s)].paths;
    const int32_t count = int32_t(entries.size());
    // Holds one request of each kind; a later one in the same frame replaces an earlier one.
    ui::SidelistEdits edits;

    // 2.
    const ImVec2 tableMin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("sidelist", 4, flags, ImVec2(std::max(1.0f, avail.x), std::max(1.0f, avail.y)))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, 24.0f * u);
        ImGui::TableSetupColumn("TEMA", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("BPM", ImGuiTableColumnFlags_WidthFixed, 44.0f * u);
        ImGui::TableSetupColumn("TONO", ImGuiTableColumnFlags_WidthFixed, 40.0f * u);
        ImGui::PushFont(hf, 13.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::toVec4(pal.textDim));
        ImGui::TableHeadersRow();
        ImGui::PopStyleColor();
        ImGui::PopFont();

        // 3.
        const float rowH = 30.0f * u;
        ImGuiListClipper clipper;
        // Just the rows in or near view are submitted. The clipper works out the space of the
        // others from the fixed height, so rows have to keep to rowH.
        clipper.Begin(count, rowH);
        while (clipper.Step()) {
            for (int32_t i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const std::wstring& p = entries[size_t(i)];
                // Null for a path the library does not know; the drag preview and the title column
                // then fall back to the file name.
                const LibraryTrack* r = library.find(p);
                ImGui::TableNextRow(ImGuiTableRowFlags_None, rowH);
                ImGui::TableSetColumnIndex(0);
                ImGui::PushID(i);
                const float rowTop = ImGui::GetCursorScreenPos().y;
                // An unlabelled selectable across all columns takes the row's clicks, and the drag
                // source, drop target and popup that follow attach to it as the last item; another
                // item placed in between would take over that role. The double-click flag makes it
                // report the second click too, which is what lets loadAt be set.
                if (ImGui::Selectable("##s", i == sidelistSelected,
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick,
                                      ImVec2(0.0f, rowH))) {
                    sidelistSelected = i;
                    selectedPath = p;
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) edits.loadAt = i;
                }
                const std::string fileName = platform::displayUtf8(fileNameOf(p));
                if (ImGui::BeginDragDropSource()) {
                    ui::setTrackDragPayload({p});
                    dragSourceList = s;
                    dragRows = {i};
                    if (r) ImGui::Text("%s - %s", r->artist.c_str(), r->title.c_str());
                    else ImGui::TextUnformatted(fileName.c_str());
                    ImGui::TextDisabled("%s", kReorderHint);
                    ImGui::EndDragDropSource();
                }
                if (ImGui::BeginDragDropTarget()) {
                    std::vector<std::wstring> dropped = ui::acceptTrackDrop();
                    if (!dropped.empty()) {
                        // One row dragged within this list is a reorder: row 4 dropped on row 1
                        // sets moveFrom 4 and moveTo 1. Other drops, such as tracks from another
                        // list, are inserted at this row.
                        if (dragSourceList == s && dragRows.size() == 1) {
                            edits.moveFrom = dragRows.front();
                            edits.moveTo = i;
                        } else {
                            edits.insertAt = i;
                            edits.insertPaths = std::move(dropped);
                        }
                        dragSourceList = ui::kNoDragSource;
                    }
                    ImGui::EndDragDropTarget();
                }
                if (ImGui::BeginPopupContextItem("ctx")) {
                    sidelistSelected = i;
                    if (ImGui::MenuItem("Cargar en el plato A")) loadTrack(0, p, false);
                    if (ImGui::MenuItem("Cargar en el plato B")) loadTrack(1, p, false);
                    // Moving up or down uses the same request as a drag, with the neighbouring row
                    // as target; the entries are disabled at the list's ends, so the target stays
                    // inside it.
                    if (ImGui::MenuItem("Subir", nullptr, false, i > 0)) {
                        edits.moveFrom = i;
                        edits.moveTo = i - 1;
                    }
                    if (ImGui::MenuItem("Bajar", nullptr, false, i + 1 < count)) {
                        edits.moveFrom = i;
                        edits.moveTo = i + 1;
                    }
                    // The shortcut is only a label: Dear ImGui does not act on it, and the key
                    // itself is read after the table.
                    if (ImGui::MenuItem("Quitar de la Sidelist", "Supr")) edits.removeAt = i;
                    ImGui::Separator();
                    if (ImGui::MenuItem("Ir a su carpeta")) selectNode(BrowserNode{kNodeFolder, parentPath(p), -1});
                    if (ImGui::MenuItem("Mostrar en el Explorador")) revealInExplorer(p);
                    ImGui::EndPopup();
                }
                ImGui::PopID();

                // Column "#": deck B's colour wins when both decks hold the track.
                ImDrawList* dl = ImGui::GetWindowDrawList();
                ui::Color numberColor = pal.textDim;
                if (decks[1].path == p) numberColor = pal.accent2;
                else if (decks[0].path == p) numberColor = pal.accent;
                char number[16];
                std::snprintf(number, sizeof number, "%d", i + 1);
                // The text goes straight to the draw list, adds no item to the row and so has to
                // be placed by hand: a row of 30 with a font of 14 puts it 8 below the row's top.
                const float numberY = rowTop + (rowH - fontSize) * 0.5f;
                dl->AddText(ImVec2(ImGui::GetCursorScreenPos().x + 2.0f * u, numberY), numberColor, number);

                // Column "TEMA".
                ImGui::TableSetColumnIndex(1);
                const float tx = ImGui::GetCursorScreenPos().x;
                const float tw = ImGui::GetContentRegionAvail().x;
                // A track marked missing gets the same colour as an unknown one, but keeps its
                // title and artist.
                const bool unknown = r == nullptr || r->missing;
                const std::string first = ui::ellipsize(r ? r->title : fileName, tw, hf, 0.98f * fontSize);
                dl->AddText(hf, 0.98f * fontSize, ImVec2(tx, rowTop + u), unknown ? pal.danger : pal.text, first.c_str());
                const std::string second =
                    ui::ellipsize(r ? r->artist : std::string("(no encontrado)"), tw, textFont, 0.8f * fontSize);
                dl->AddText(textFont, 0.8f * fontSize, ImVec2(tx, rowTop + 15.5f * u), pal.textDim, second.c_str());

                // Column "BPM".
                if (r && r->bpm > 0.0) {
                    ImGui::TableSetColumnIndex(2);
                    char bpm[24];
                    std::snprintf(bpm, sizeof bpm, "%.1f", r->bpm);
                    dl->AddText(hf, fontSize, ImVec2(ImGui::GetCursorScreenPos().x, numberY), pal.text, bpm);
                }
                // Column "TONO".
                if (r && r->key >= 0) {
                    ImGui::TableSetColumnIndex(3);
                    const float chipH = 18.0f * u;
                    ui::drawChip(dl, ImVec2(ImGui::GetCursorScreenPos().x, rowTop + (rowH - chipH) * 0.5f), chipH,
                                 camelotCode(r->key), ui::keyColor(keyWheelCode(r->key)), false, hf);
                }
            }
        }
        ImGui::EndTable();
    }

    if (count == 0) {
        // 4.
        ImGui::SetCursorScreenPos(ImVec2(tableMin.x + 10.0f * u, tableMin.y + 40.0f * u));
        // The wrap position counts from the window's left edge, so the window's own screen
        // position is taken off.
        ImGui::PushTextWrapPos(tableMin.x + avail.x - 10.0f * u - ImGui::GetWindowPos().x);
        ImGui::TextDisabled("%s", kEmptySidelist);
        ImGui::PopTextWrapPos();
    } else if (ImGui::IsKeyPressed(ImGuiKey_Delete, true) && sidelistSelected >= 0 && sidelistSelected < count &&
               ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) && !ImGui::IsAnyItemActive()) {
        // 5. Only while the panel has the keyboard and nothing is being typed.
        edits.removeAt = sidelistSelected;
    }

    // 6.
    std::wstring load;
    // Runs after the last use of the row references, because erasing or inserting would invalidate
    // them. A double click alone changes no entry and so does not mark the lists.
    if (ui::applySidelistEdits(entries, edits, sidelistSelected, &load)) library.markListsChanged();
    if (!load.empty()) loadToFreeDeck(load);
}

}  // namespace zol
