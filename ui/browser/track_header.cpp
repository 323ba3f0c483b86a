// The track table's header strip: the view buttons, the tools from right to left (list menu,
// move buttons, add button, library-wide relocation, scope toggle and search field), the title
// with its rename button, the key-filter chip and the subtitle. Drawn by App::drawTrackTable
// after the rows are built, while it holds the library's mutex. UI thread only (the layout
// helpers at the top are pure).
#include "ui/browser/track_header.h"

#include "analysis/key_display.h"
#include "analysis/key_notation.h"
#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/utf8.h"
#include "ui/browser/track_table_frame.h"
#include "ui/browser/track_table_view.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <imgui.h>

namespace zol {

namespace {

// Ends with an open parenthesis: the caller appends the count and the closing part of the
// sentence.
constexpr const char* kRelocateStatus = "Buscando música en el PC y relocalizando canciones movidas (";

}  // namespace

// Places the tools from the right edge leftwards, each x derived from its right-hand neighbour, so
// changing one width moves everything left of it. With x0 0, W 1000, a unit of 1 and the wide
// form, infoX is 970, sideX 936, menuX 896, downX 862, upX 830 and addX 706.
TrackHeaderLayout layoutTrackHeader(float x0, float y0, float W, float u, float titleWidth) {
    TrackHeaderLayout h;
    h.narrow = W < kHeaderNarrowUnits * u;
    h.height = (h.narrow ? 80.0f : 42.0f) * u;
    h.left = x0 + 38.0f * u;
    h.viewY = y0 + 3.0f * u;
    // The narrow form puts the tools on a second row below the title; the view buttons keep their
    // place in the first.
    h.toolY = h.narrow ? y0 + 44.0f * u : y0 + 3.0f * u;
    h.treeX = x0;
    h.infoX = x0 + W - 30.0f * u;
    h.sideX = h.infoX - 34.0f * u;
    // With a row of their own the tools can start at the right edge. In the wide form they must
    // stop left of the side-panel button.
    h.menuX = h.narrow ? h.infoX : h.sideX - 10.0f * u - 30.0f * u;
    h.downX = h.menuX - 34.0f * u;
    h.upX = h.downX - 32.0f * u;
    h.addX = h.upX - 124.0f * u;
    float x = h.addX;
    // The relocate button gives way first: it is shown only if at least 220 units stay free
    // between the title's left edge and it. In the example 706 - 136 = 570 is more than 258, so it
    // appears.
    h.relocateShown = x - 136.0f * u > h.left + 220.0f * u;
    if (h.relocateShown) {
        h.relocateX = x - 134.0f * u;
        x = h.relocateX;
    }
    if (h.narrow) {
        // The field takes what is left of the second row. Above the minimum of 120 its left end
        // falls exactly on x0.
        h.searchWidth = std::max(x - 30.0f * u - 10.0f * u - x0, 120.0f * u);
    } else {
        // The title may claim its own width plus 34 units for the rename button, but no more than
        // 34 % of the strip. In the example, with a title of 200, room is 572 - 40 - 38 - 234 =
        // 260, so the field starts at 272.
        const float room = x - 30.0f * u - 10.0f * u - h.left - std::min(0.34f * W, 34.0f * u + titleWidth);
        h.searchWidth = std::clamp(room, 150.0f * u, 320.0f * u);
    }
    h.allX = x - 36.0f * u;
    h.searchX = h.allX - 4.0f * u - h.searchWidth;
    // Right limit for the title and subtitle: the view buttons in the narrow form, where the
    // search field is on another row, and the field itself otherwise.
    h.titleRight = h.narrow ? h.sideX - 10.0f * u : h.searchX;
    return h;
}

// Times of an hour or more cut off the seconds, shorter ones round to the nearest minute: 5430
// seconds give "1 h 30 min", 90 seconds "2 min".
std::string formatListDuration(double seconds) {
    // NaN, infinite and negative sums become 0, because converting them to an integer below would
    // be undefined or show nonsense.
    if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
    char text[48];
    const double hours = std::trunc(seconds / 3600.0);
    if (hours > 0.0) {
        const long long minutes = static_cast<long long>(std::trunc(seconds / 60.0)) % 60;
        std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(hours), minutes);
    } else {
        std::snprintf(text, sizeof text, "%lld min", static_cast<long long>(std::llround(seconds / 60.0)));
    }
    return text;
}

// The singular is used for exactly one row; zero rows take the plural.
std::string headerSubtitle(size_t rows, double seconds) {
    char text[96];
    std::snprintf(text, sizeof text, "%zu %s · %s", rows, rows == 1 ? "tema" : "temas",
                  formatListDuration(seconds).c_str());
    return text;
}

size_t countMissingTracks(const std::vector<LibraryTrack>& tracks) {
    size_t n = 0;
    for (const LibraryTrack& t : tracks) n += t.missing ? 1 : 0;
    return n;
}

// Close to isSystemPlaylistName but not the same: "Grabaciones" counts as a system list there and
// can be renamed here.
bool headerOffersRename(const std::string& listName) {
    if (listName == "Favoritos" || listName == "Sidelist" || listName == "Automix") return false;
    return listName.rfind("Historial ", 0) != 0;
}

// A search over the whole collection outranks the selected node, since the rows then no longer
// come from that node. The lock covers the playlist access and may be taken again by a caller that
// holds it, because the mutex is recursive.
static std::string trackTableTitle(App& app) {
    std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
    if (app.searchAll && app.searchQuery[0] != '\0') return "Resultados en la colección";
    const int32_t i = app.selectedNode.index;
    switch (app.selectedNode.kind) {
    case kNodeCollection:
        return "Colección";
    case kNodeFolder: {
        if (samePath(app.selectedNode.folder, app.recordingsFolder())) return "Grabaciones";
        const std::wstring name = fileNameOf(app.selectedNode.folder);
        // When the path has no last component to show, the whole path stands in for the name.
        return platform::displayUtf8(name.empty() ? app.selectedNode.folder : name);
    }
    case kNodePlaylist:
        // The index is checked against the current size because the list may have become shorter
        // since the node was selected.
        return i >= 0 && size_t(i) < app.library.playlists.size() ? app.library.playlists[size_t(i)].name : std::string();
    case kNodeSuggestions:
        return "Sugerencias";
    case kNodeSeparatedSong: {
        std::string title;
        for (const StemSong& s : app.stemSongs)
            if (samePath(s.folder, app.selectedNode.folder)) title = s.title;
        return title;
    }
    case kNodeSmartList:
        return i >= 0 && size_t(i) < app.settings.smartLists.size() ? app.settings.smartLists[size_t(i)].name
                                                                : std::string("Lista inteligente");
    default:
        return std::string();
    }
}

// Runs the strip in a fixed order: the title is found first because its width feeds the layout,
// then each widget is placed from that layout. The cursor is set before every one of them, so
// their order in the code does not affect where they appear.
void App::drawTrackHeader(TrackTableFrame* frame, ImVec2 origin, float W) {
    TrackTableFrame& F = *frame;
    const float u = F.u;
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* hf = ui::headingFont(headFont);
    ImFont* font = ImGui::GetFont();
    const float x0 = origin.x, y0 = origin.y;
    // Taken before the controls are handled, like the title, so both describe the same state. A
    // click or keystroke in this frame shows in them in the next.
    const bool wideSearch = searchAll && searchQuery[0] != '\0';

    const std::string title = trackTableTitle(*this);
    const float titleWidth = ui::textWidth(hf, 22.0f * u, title.c_str());
    const TrackHeaderLayout L = layoutTrackHeader(x0, y0, W, u, titleWidth);
    // Keeps the layout that was used, so it can be read outside this function.
    trackTableView->headerShown = L;
    const ImVec2 button30(30.0f * u, 30.0f * u);

    // 1-3. The view buttons.
    ImGui::SetCursorScreenPos(ImVec2(L.treeX, L.viewY));
    if (ui::iconButton("##vertree", ui::Icon::PanelLeft, button30, pal.accent, false, true, 0.55f))
        settings.showTree = !settings.showTree;
    ImGui::SetItemTooltip("%s", settings.showTree ? "Ocultar carpetas" : "Mostrar carpetas");
    ImGui::SetCursorScreenPos(ImVec2(L.infoX, L.viewY));
    if (ui::iconButton("##verinfo", ui::Icon::Info, button30, pal.accent, settings.showInfo, true, 0.55f))
        settings.showInfo = !settings.showInfo;
    ImGui::SetItemTooltip("Detalles de la pista");
    ImGui::SetCursorScreenPos(ImVec2(L.sideX, L.viewY));
    if (ui::iconButton("##verside", ui::Icon::PanelRight, button30, pal.accent, settings.showSide, true, 0.55f))
        settings.showSide = !settings.showSide;
    ImGui::SetItemTooltip("Sidelist, Automix y estadísticas");

    // 4. The tools, right to left.
    ImGui::SetCursorScreenPos(ImVec2(L.menuX, L.toolY));
    // Opening and drawing are separate in ImGui: OpenPopup marks the menu by name here, and the
    // BeginPopup with the same name at the end of the function draws it.
    if (ui::button("##menulista", pal.accent, false, button30)) ImGui::OpenPopup("menulista");
    ui::drawIcon(dl, ui::Icon::More, ImVec2(L.menuX + 15.0f * u, L.toolY + 15.0f * u), 16.0f * u, pal.text);
    ImGui::SetItemTooltip("Opciones de la lista");

    // The move buttons change the stored order of a playlist. They are offered only when the rows
    // show that order: no sorting by column, no search text, no key filter, and something
    // selected.
    const bool movable = rowsFromPlaylist && sortColumn < 1 && searchQuery[0] == '\0' && keyFilter == -1 &&
                         tableSelection.Size > 0;
    ImGui::SetCursorScreenPos(ImVec2(L.downX, L.toolY));
    if (ui::iconButton("##bajar", ui::Icon::ArrowDown, button30, pal.accent, false, movable, 0.5f)) moveSelectedRows(+1);
    ImGui::SetItemTooltip("Bajar las pistas seleccionadas");
    ImGui::SetCursorScreenPos(ImVec2(L.upX, L.toolY));
    if (ui::iconButton("##subir", ui::Icon::ArrowUp, button30, pal.accent, false, movable, 0.5f)) moveSelectedRows(-1);
    ImGui::SetItemTooltip("Subir las pistas seleccionadas");

    ImGui::SetCursorScreenPos(ImVec2(L.addX, L.toolY));
    if (ui::button("Añadir temas  ##anadir", pal.accent, false, ImVec2(118.0f * u, 30.0f * u), true, hf, 14.0f * u))
        ImGui::OpenPopup("anadir");
    ui::drawIcon(dl, ui::Icon::ChevronDown, ImVec2(L.addX + 104.0f * u, L.toolY + 15.0f * u), 11.0f * u, pal.text);
    ImGui::SetItemTooltip("Añadir archivos, carpetas o escanear y relocalizar toda la música del PC");

    if (L.relocateShown) {
        // Read once, so that the button's highlighted state and its enabled state agree even if
        // the scan ends while it is being drawn.
        const bool scanning = library.scanning.load();
        ImGui::SetCursorScreenPos(ImVec2(L.relocateX, L.toolY));
        if (ui::button("🔄 Relocalizar PC##relocpc", pal.good, scanning, ImVec2(128.0f * u, 30.0f * u), !scanning, hf,
                       12.5f * u)) {
            const int32_t n = relocateLibrary();
            setStatus(kRelocateStatus + std::to_string(n) + " ajustadas al instante)…", false);
        }
        ImGui::SetItemTooltip("Busca todos los MP3/audios del PC, actualiza automáticamente las canciones que hayas "
                              "movido de carpeta\nconservando tus Cues, BPM, Tonalidad y Playlists, y quita las "
                              "borradas.");
    }

    ImGui::SetCursorScreenPos(ImVec2(L.allX, L.toolY));
    if (ui::iconButton("##todo", ui::Icon::Globe, button30, pal.accent, searchAll, true, 0.55f)) searchAll = !searchAll;
    ImGui::SetItemTooltip("%s", searchAll ? "Buscando en toda la colección (clic: solo aquí)"
                                          : "Buscar solo aquí (clic: en toda la colección)");

    ImGui::SetCursorScreenPos(ImVec2(L.searchX, L.toolY));
    // The wide left padding keeps the typed text clear of the magnifier drawn over the field. The
    // vertical padding is half of what the font leaves of 30 units, so the field is as high as the
    // buttons.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(30.0f * u, (30.0f * u - ImGui::GetFontSize()) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, pal.windowBg);
    ImGui::SetNextItemWidth(L.searchWidth);
    // Lets the clear button, which is placed on top of the field, receive the mouse.
    ImGui::SetNextItemAllowOverlap();
    ImGui::InputTextWithHint("##buscar", searchAll ? "Buscar en la colección…" : "Buscar aquí…", searchQuery,
                             sizeof searchQuery);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ui::drawIcon(dl, ui::Icon::Search, ImVec2(L.searchX + 15.0f * u, L.toolY + 15.0f * u), 14.0f * u, pal.textDim);
    // Tested after the field has been handled, so the button appears with the first character
    // typed.
    if (searchQuery[0] != '\0') {
        ImGui::SetCursorScreenPos(ImVec2(L.searchX + L.searchWidth - 24.0f * u, L.toolY + 5.0f * u));
        if (ui::iconButton("##limpiar", ui::Icon::Close, ImVec2(20.0f * u, 20.0f * u), pal.accent, false, true, 0.5f))
            searchQuery[0] = '\0';
    }

    // 5-6. Title and rename button.
    const std::string shownTitle = ui::ellipsize(title, 0.65f * (L.titleRight - L.left - 12.0f * u), hf, 22.0f * u);
    trackTableView->titleShown = shownTitle;
    dl->AddText(hf, 22.0f * u, ImVec2(L.left, y0 - 2.0f * u), pal.text, shownTitle.c_str());
    trackTableView->renameShown = false;
    // A negative index means that the table does not show a playlist, so there is nothing to
    // rename.
    if (F.listIndex >= 0) {
        std::string name;
        {
            std::lock_guard<std::recursive_mutex> lock(library.mutex);
            // The name is copied under the lock and used after it, so nothing below refers to the
            // playlist vector.
            if (size_t(F.listIndex) < library.playlists.size()) name = library.playlists[size_t(F.listIndex)].name;
        }
        if (headerOffersRename(name)) {
            trackTableView->renameShown = true;
            const float drawn = ui::textWidth(hf, 22.0f * u, shownTitle.c_str());
            ImGui::SetCursorScreenPos(ImVec2(L.left + drawn + 8.0f * u, y0 + 2.0f * u));
            if (ui::iconButton("##renombrar", ui::Icon::Edit, ImVec2(20.0f * u, 20.0f * u), pal.accent, false, true,
                               0.6f)) {
                // Set before the dialog opens, so the list to rename is fixed even if the
                // selection changes while the dialog is up.
                renameIndex = F.listIndex;
                openNameDialog(0, name, {});
            }
            ImGui::SetItemTooltip("Renombrar la lista");
        }
    }

    // 7. Subtitle: rows, the duration of those with a record, and for a folder its path.
    std::string subtitle = headerSubtitle(trackRows.size(), trackTableView->rowsSeconds);
    // The additions describe the selected node and are left out during a search over the whole
    // collection, because the rows then come from elsewhere.
    if (!wideSearch && selectedNode.kind == kNodeFolder && library.browsePending.load() > 0) subtitle += " · leyendo…";
    if (!wideSearch && selectedNode.kind == kNodeSuggestions) subtitle += " · según lo que suena";
    if (!wideSearch && selectedNode.kind == kNodeFolder) subtitle += "  ·  " + platform::displayUtf8(selectedNode.folder);

    // 8. Key-filter chip.
    float chipSpace = 0.0f;
    if (keyFilter >= 0) {
        // A copy, because the click below resets keyFilter to -1 and the tooltip after it still
        // needs the key.
        const int32_t k = keyFilter;
        const std::string name = keyName(*this, k);
        const std::string visible = "Encajan con " + name + "   ×";
        const float chip = ui::chipWidth(18.0f * u, visible.c_str(), hf, 12.0f * u) + 6.0f * u;
        // The chip sits at the left of the subtitle's line; this width plus a gap of 8 units
        // pushes the subtitle right and shortens it by the same amount.
        chipSpace = chip + 8.0f * u;
        ImGui::SetCursorScreenPos(ImVec2(L.left, y0 + 21.0f * u));
        if (ui::button((visible + "##quitarfiltro").c_str(), ui::keyColor(keyWheelCode(k)), true,
                       ImVec2(chip, 18.0f * u), true, hf, 12.0f * u))
            keyFilter = -1;
        ImGui::SetItemTooltip("Solo se ven las pistas compatibles con %s (%s). Clic para quitar el filtro.",
                              name.c_str(), keyNameSpanish(k));
    }

    // 9.
    const std::string shownSubtitle =
        ui::ellipsize(subtitle, L.titleRight - L.left - 12.0f * u - chipSpace, font, 13.5f * u);
    // The full subtitle is stored, while the drawn one may be shortened; titleShown above holds
    // the shortened title.
    trackTableView->subtitleShown = subtitle;
    dl->AddText(font, 13.5f * u, ImVec2(L.left + chipSpace, y0 + 22.0f * u), pal.textDim, shownSubtitle.c_str());

    // The two menus.
    if (ImGui::BeginPopup("menulista")) {
        // The menu gets the full title, not the shortened one on screen.
        trackListMenu(title, F.listIndex, F.density);
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopup("anadir")) {
        trackAddMenu(F.listIndex);
        ImGui::EndPopup();
    }
}

}  // namespace zol
