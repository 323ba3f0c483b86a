// The side panel's frame: title and entry count, the "sidemenu" of the list shown, the content
// area hosting the tab's view, the drop zone over the panel and the three tabs along the bottom.
#include "ui/browser/side_panel.h"

#include "app/app.h"
#include "app/text.h"
#include "decks/automix.h"
#include "platform/utf8.h"
#include "ui/browser/track_drag.h"
#include "ui/browser/track_list.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <imgui.h>
#include <imgui_internal.h>
#include <mutex>

namespace zol::ui {

// Lays out the side panel for one frame and carries out what its menu, drops and tabs ask for.
// drawSidePanel settles the shown tab first, reads both list sizes under the library's lock, gives
// the middle area to the tab's own drawing method and ends with the tab buttons, whose click shows
// in the next frame. applySidelistEdits stands apart from this: it works on a plain vector,
// without drawing or locking, and applies in one go the requests that the list's rows have
// collected.
int32_t shownSideTab(int32_t sideTab) { return std::clamp(sideTab, kSideTabSidelist, kSideTabStats); }

// The steps run one after another on the same vector, so a later position counts in the list the
// earlier steps left. A request left at -1 fails its test, so a default SidelistEdits changes
// nothing. The caller has to hold whatever lock guards the vector.
bool applySidelistEdits(std::vector<std::wstring>& entries, const SidelistEdits& e, int32_t& selected,
                        std::wstring* loadPath) {
    bool changed = false;
    // A moved entry takes the place of the row it was dropped on.
    const int32_t count = int32_t(entries.size());
    // With entries A B C D E, moving row 1 to row 3 first leaves A C D E and then gives A C D B E;
    // moving row 3 to row 1 gives A D B C E. The target needs no correction for the erased row,
    // since the entry is to end up under that row number.
    if (e.moveFrom >= 0 && e.moveTo >= 0 && e.moveFrom != e.moveTo && e.moveFrom < count) {
        std::wstring moved = std::move(entries[size_t(e.moveFrom)]);
        entries.erase(entries.begin() + e.moveFrom);
        // After the erase the list holds count - 1 entries, so that is the last valid insertion
        // point: in a list of five, a target of 9 becomes 4.
        const int32_t to = std::min(e.moveTo, count - 1);
        entries.insert(entries.begin() + to, std::move(moved));
        selected = e.moveTo;
        changed = true;
    }
    // Dropped tracks go in at the row they were dropped on.
    if (e.insertAt >= 0 && !e.insertPaths.empty()) {
        const size_t at = std::min(size_t(e.insertAt), entries.size());
        entries.insert(entries.begin() + long(at), e.insertPaths.begin(), e.insertPaths.end());
        changed = true;
    }
    // A removed entry leaves no row selected.
    if (e.removeAt >= 0 && size_t(e.removeAt) < entries.size()) {
        entries.erase(entries.begin() + e.removeAt);
        selected = -1;
        changed = true;
    }
    // The entry asked to load, if any.
    if (loadPath) {
        // Cleared first, so an empty string tells the caller that there is nothing to load.
        loadPath->clear();
        if (e.loadAt >= 0 && size_t(e.loadAt) < entries.size()) *loadPath = entries[size_t(e.loadAt)];
    }
    return changed;
}

}  // namespace zol::ui

namespace zol {

namespace {

// Indexed by the tab constants 0 to 2, like the labels and icons below; a reordered tab has to
// move in all three arrays.
constexpr const char* kSideTitles[] = {"LISTA CONTIGUA (SIDELIST)", "AUTOMIX", "ESTADÍSTICAS"};
constexpr const char* kTabLabels[] = {"Sidelist", "Automix", "Estadísticas"};
constexpr ui::Icon kTabIcons[] = {ui::Icon::Playlist, ui::Icon::Automix, ui::Icon::BarChart};
constexpr const char* kExportFailed = "No se pudo exportar la lista.";

}  // namespace

// Entries of "sidemenu" for the tab shown and its list with `count` entries.
static void sidePanelMenu(App& app, int32_t tab, int32_t list, size_t count);

void App::drawSidePanel(const ImVec2& min, const ImVec2& max) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    ImFont* hf = ui::headingFont(headFont);
    // A valid index into the title array whatever number the settings hold: -4 gives 0 and 7 gives
    // 2.
    const int32_t tab = ui::shownSideTab(settings.sideTab);

    // The panel's frame, and the rectangle drops are checked against.
    sidePanelRect = ScreenRect{min.x, min.y, max.x, max.y};
    ui::drawPanel(ImGui::GetWindowDrawList(), min, max, 10.0f * u, pal.panelBg, pal.border);
    if (!ui::beginPanelChild("lateral", min, max, 10.0f * u)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float x0 = origin.x, y0 = origin.y;
    const float W = ImGui::GetContentRegionAvail().x, H = ImGui::GetContentRegionAvail().y;

    // Entry counts of the Sidelist and the Automix list.
    const int32_t side = playlistIndex(ui::kSidelistName);
    const int32_t automixList = playlistIndex(kAutomixPlaylistName);
    size_t sideCount = 0, automixCount = 0;
    {
        // The indices were looked up before this lock was taken, so each is tested against the
        // size before use; a list that does not exist counts 0 entries. This hold ends with the
        // block and does not last through the drawing or the menu's file dialog.
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (side >= 0 && size_t(side) < library.playlists.size()) sideCount = library.playlists[size_t(side)].paths.size();
        if (automixList >= 0 && size_t(automixList) < library.playlists.size())
            automixCount = library.playlists[size_t(automixList)].paths.size();
    }

    // The tab's title.
    const char* title = kSideTitles[tab];
    dl->AddText(hf, 14.0f * u, ImVec2(x0, y0 + 4.0f * u), pal.text, title);
    // Title row 28, tab bar 30 and a gap of 6 come off the height: with u = 1 and H = 600 the
    // content is 536 high, from 28 to 564, and the tabs start at 570. The floor of 1 matters
    // because Dear ImGui reads a child size of 0 or less as a share of the space left.
    const float contentH = std::max(1.0f, H - 28.0f * u - 30.0f * u - 6.0f * u);
    if (tab == ui::kSideTabStats) {
        // The statistics tab.
        ImGui::SetCursorScreenPos(ImVec2(x0, y0 + 28.0f * u));
        if (ImGui::BeginChild("lateralcontenido", ImVec2(W, contentH), ImGuiChildFlags_None,
                              ImGuiWindowFlags_NoBackground))
            drawStatsTab();
        // EndChild is due whatever BeginChild returned, unlike EndPopup below, which belongs
        // inside its condition.
        ImGui::EndChild();
    } else {
        // A list tab: its count, its menu and its rows.
        const size_t count = tab == ui::kSideTabAutomix ? automixCount : sideCount;
        const float titleW = ui::textWidth(hf, 14.0f * u, title);
        char countText[24];
        std::snprintf(countText, sizeof countText, "%zu", count);
        dl->AddText(hf, 14.0f * u, ImVec2(x0 + titleW + 8.0f * u, y0 + 4.0f * u), pal.textDim, countText);
        ImGui::SetCursorScreenPos(ImVec2(x0 + W - 26.0f * u, y0));
        if (ui::iconButton("##sidemenu", ui::Icon::More, ImVec2(26.0f * u, 24.0f * u), pal.accent, false, true, 0.6f))
            ImGui::OpenPopup("sidemenu");
        if (ImGui::BeginPopup("sidemenu")) {
            sidePanelMenu(*this, tab, tab == ui::kSideTabAutomix ? automixList : side, count);
            ImGui::EndPopup();
        }
        ImGui::SetCursorScreenPos(ImVec2(x0, y0 + 28.0f * u));
        if (ImGui::BeginChild("lateralcontenido", ImVec2(W, contentH), ImGuiChildFlags_None,
                              ImGuiWindowFlags_NoBackground)) {
            if (tab == ui::kSideTabAutomix) drawAutomixTab();
            else drawSidelist();
        }
        ImGui::EndChild();
        // The whole panel takes tracks; a row's own target is smaller and wins over it.
        if (ImGui::BeginDragDropTargetCustom(ImRect(min, max), ImGui::GetID("ladrop"))) {
            const std::vector<std::wstring> paths = ui::acceptTrackDrop();
            if (!paths.empty()) {
                if (tab == ui::kSideTabAutomix) {
                    if (dragSourceList != automixList) library.addToPlaylist(automixList, paths);
                } else if (dragSourceList != side) {
                    addToSidelist(paths);
                }
                // Forgotten after a delivered drop, so that a later drag is not taken for one from
                // the same list.
                dragSourceList = ui::kNoDragSource;
            }
            ImGui::EndDragDropTarget();
        }
    }

    // The line above the tabs.
    const float Y = y0 + H - 30.0f * u;
    dl->AddLine(ImVec2(x0 - 10.0f * u, Y - 4.0f * u), ImVec2(x0 + W + 10.0f * u, Y - 4.0f * u), pal.border, 1.0f);

    // The tabs.
    const float tabW = W / 3.0f;
    for (int i = 0; i < 3; ++i) {
        const float tx = x0 + tabW * float(i);
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(ImVec2(tx, Y));
        // The three buttons share a label, and the number pushed above tells them apart. The width
        // floor is there because Dear ImGui does not accept a zero-sized invisible button.
        if (ImGui::InvisibleButton("##sidetab", ImVec2(std::max(1.0f, tabW), 30.0f * u))) settings.sideTab = i;
        const bool hovered = ImGui::IsItemHovered();
        // Tracks can be dropped on the first two tabs without opening them; the statistics tab has
        // no list to fill.
        if (i < 2 && ImGui::BeginDragDropTarget()) {
            const std::vector<std::wstring> paths = ui::acceptTrackDrop();
            if (!paths.empty()) {
                if (i == 0) addToSidelist(paths);
                else library.addToPlaylist(automixList, paths);
                dragSourceList = ui::kNoDragSource;
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::PopID();
        const bool selected = i == tab;
        ui::Color iconColor = pal.textDim, labelColor = pal.textDim;
        if (selected) {
            dl->AddRectFilled(ImVec2(tx + 2.0f * u, Y), ImVec2(tx + tabW - 2.0f * u, Y + 30.0f * u), pal.frameBg, 6.0f * u);
            dl->AddRectFilled(ImVec2(tx + 12.0f * u, Y + 28.0f * u), ImVec2(tx + tabW - 12.0f * u, Y + 30.0f * u),
                              pal.accent, u);
            iconColor = pal.accent;
            labelColor = pal.text;
        } else if (hovered) {
            iconColor = labelColor = ui::lerpColor(pal.textDim, pal.text, 0.5f);
        }
        const float labelW = ui::textWidth(hf, 13.0f * u, kTabLabels[i]);
        // Centres icon and label as one block, the label's width plus 18: with u = 1, a tab 120
        // wide and a label of 60, it starts at 21 and the label runs from 39 to 99, which leaves
        // 21 on the right.
        const float c = tx + tabW * 0.5f - (labelW + 18.0f * u) * 0.5f;
        ui::drawIcon(dl, kTabIcons[i], ImVec2(c + 7.0f * u, Y + 15.0f * u), 13.0f * u, iconColor);
        dl->AddText(hf, 13.0f * u, ImVec2(c + 18.0f * u, Y + 7.5f * u), labelColor, kTabLabels[i]);
    }
    ImGui::EndChild();
}

// `count` was read earlier in the frame and only greys out entries. The branches that change a
// playlist take the lock and test the index again.
static void sidePanelMenu(App& app, int32_t tab, int32_t list, size_t count) {
    const bool automixTab = tab == ui::kSideTabAutomix;
    if (!automixTab) {
        // The suggested name drops the first 10 bytes of today's history name, which must be at
        // least that long, as substr throws std::out_of_range past the end.
        if (ImGui::MenuItem("Guardar como lista nueva…", nullptr, false, count > 0))
            app.openNameDialog(2, "Sesión " + todayHistoryName().substr(10), {});
        if (ImGui::MenuItem("Pasar todo al Automix", nullptr, false, count > 0)) {
            const int32_t automixList = app.playlistIndex(kAutomixPlaylistName);
            std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
            if (list >= 0 && size_t(list) < app.library.playlists.size() && automixList >= 0 &&
                size_t(automixList) < app.library.playlists.size()) {
                // A copy, so the inserted range can never point into the vector that is growing.
                // The Sidelist keeps its entries.
                const std::vector<std::wstring> entries = app.library.playlists[size_t(list)].paths;
                std::vector<std::wstring>& queue = app.library.playlists[size_t(automixList)].paths;
                queue.insert(queue.end(), entries.begin(), entries.end());
                app.library.markListsChanged();
            }
        }
    }
    if (ImGui::MenuItem("Exportar M3U8…")) {
        const std::wstring target = saveFileDialog(automixTab ? L"Automix.m3u8" : L"Sidelist.m3u8", L"Lista M3U8",
                                                   L"*.m3u8", L"m3u8");
        if (!target.empty()) {
            if (app.library.exportM3u(list, target)) app.setStatus("Lista exportada a " + platform::displayUtf8(target), false);
            else app.setStatus(kExportFailed, true);
        }
    }
    if (ImGui::MenuItem("Vaciar", nullptr, false, count > 0)) {
        std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
        if (list >= 0 && size_t(list) < app.library.playlists.size()) {
            app.library.playlists[size_t(list)].paths.clear();
            app.library.markListsChanged();
        }
        // The index goes back to 0 so that no old position outlives the entries.
        if (automixTab) app.automix.index = 0;
    }
}

}  // namespace zol
