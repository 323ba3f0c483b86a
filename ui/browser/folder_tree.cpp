// The browser's folder tree column "arbol": the filter box, the rows of the full tree (smart
// lists, collection, favourites, suggestions, history, recordings, folders, "Este equipo",
// playlists), the filter results, the footer with its one action and the playlist drop
// targets. The library's mutex is held from the first row to the end of the footer, so no
// playlist, record or root changes while the tree reads them. UI thread only.
#include "ui/browser/folder_tree.h"

#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/shell_open.h"
#include "platform/utf8.h"
#include "ui/browser/track_drag.h"
#include "ui/browser/track_fit.h"
#include "ui/widgets/buttons.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <imgui.h>

namespace zol {

// ---------------------------------------------------------------------------------------------
// Pure rules

bool isHistoryListName(const std::string& name) {
    // A name that is the prefix alone passes too. Callers may therefore read from c_str() +
    // kHistoryPrefixLength, which is at worst the terminating null.
    return name.size() >= kHistoryPrefixLength && name.compare(0, kHistoryPrefixLength, kHistoryPrefix) == 0;
}

// Turns the text after the prefix into a number that sorts by time: three dash-separated fields,
// the last one weighing most. Fields 9, 4 and 30 give 30 * 10000 + 4 * 100 + 9 = 300409. A name
// that is not a history list, or whose rest is not exactly three such fields, gives 0.
int32_t historyDateKey(const std::string& listName) {
    if (!isHistoryListName(listName)) return 0;
    const char* p = listName.c_str() + kHistoryPrefixLength;
    long parts[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (*p != '-') return 0;
            ++p;
        }
        // strtol would also accept leading spaces and a sign, so the first character has to be a
        // digit before it is called.
        if (*p < '0' || *p > '9') return 0;
        char* end = nullptr;
        parts[k] = std::strtol(p, &end, 10);
        // Dates have short fields; anything longer is no date and must not overflow the key.
        if (end - p > 4) return 0;
        p = end;
    }
    if (*p != '\0') return 0;
    // Three fields of at most 4 digits reach 100999899, well within int32_t. The fields are not
    // checked against a calendar.
    return int32_t(parts[2] * 10000 + parts[1] * 100 + parts[0]);
}

// Returns indices into playlists, highest date first; lists without a readable date have key 0 and
// come last. The indices hold only while the vector keeps its order and size, so drawHistoryRows
// works them out again in every frame.
std::vector<int32_t> dayListOrder(const std::vector<Playlist>& playlists) {
    struct Day {
        int32_t key;
        int32_t index;
    };
    std::vector<Day> days;
    for (size_t i = 0; i < playlists.size(); ++i)
        if (isHistoryListName(playlists[i].name)) days.push_back(Day{historyDateKey(playlists[i].name), int32_t(i)});
    std::sort(days.begin(), days.end(), [](const Day& a, const Day& b) {
        // The index breaks ties, later list first. Without it std::sort, which is not stable,
        // could order lists of equal key either way.
        return a.key != b.key ? a.key > b.key : a.index > b.index;
    });
    std::vector<int32_t> out;
    out.reserve(days.size());
    for (const Day& d : days) out.push_back(d.index);
    return out;
}

// Gives the icon as a plain number, the form in which FsNode keeps it; drawTreeRow casts it when
// it draws. A kind without a case of its own gets 12.
int32_t driveIconId(DriveKind kind) {
    switch (kind) {
    case DriveKind::Removable: return 41;
    case DriveKind::Network: return 34;
    case DriveKind::Optical: return 31;
    default: return 12;
    }
}

// ---------------------------------------------------------------------------------------------
// The column

namespace {

constexpr const char* kFavoritesList = "Favoritos";
constexpr const char* kTreeKeyComputer = "pc";
constexpr const char* kTreeKeyHistory = "historial";
constexpr const char* kTreeKeyStems = "stems";
// Rows of one loop all pass the same id string ("smart", "lista", "song"), so the loop pushes its
// base plus the row index to give every row its own ImGui id.
constexpr int kStemSongIdBase = 3000;
constexpr int kSmartListIdBase = 50000;
constexpr int kPlaylistIdBase = 2000;

// These numbers must agree with the values of ui::Icon: iconOf casts them without a check.
constexpr int32_t kIconSearch = 1, kIconHeart = 5, kIconPlaylist = 9, kIconHistory = 10, kIconMusic = 11,
                  kIconComputer = 13, kIconPlus = 14, kIconClosed = 16, kIconOpen = 17, kIconRecord = 23,
                  kIconBulb = 25, kIconStems = 26, kIconDay = 40;

ui::Icon iconOf(int32_t id) { return static_cast<ui::Icon>(id); }

// "%zu" into a small buffer.
const char* countText(char (&buffer)[24], size_t n) {
    // 24 bytes hold the 20 digits of the largest 64-bit count and the terminator. The result
    // points into the caller's buffer, so the next call with that buffer overwrites it;
    // drawTreeRow is done with the text before then.
    std::snprintf(buffer, sizeof buffer, "%zu", n);
    return buffer;
}

}  // namespace

// Parts of the column, each next to the rows it draws.
static bool pastTreeBottom(const App& app);
static void drawHistoryRows(App& app);
static void drawSeparatedSongRows(App& app);
static void drawTreeFooter(App& app, float width);
static void addFavouriteFromPicker(App& app);

// Draws the column from top to bottom: panel, filter box, scrolling rows, footer. A non-empty
// filter replaces the full tree with its matches and hides the footer. Clicks that need a file
// dialog only leave a request in folderTreeView->picker, which is served at the very end, outside
// the lock.
void App::drawTree(const ImVec2& min, const ImVec2& max) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    // 1.
    ui::drawPanel(ImGui::GetWindowDrawList(), min, max, 10.0f * u, pal.panelBg, pal.border);
    // 2.
    if (!ui::beginPanelChild("arbol", min, max, 8.0f * u)) return;
    // 3. The filter box with the glass drawn inside its left padding.
    const float width = ImGui::GetContentRegionAvail().x;
    // Kept because the glass and the start of the list are both placed from the box's corner,
    // after the input has moved the cursor.
    const ImVec2 box = ImGui::GetCursorScreenPos();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(28.0f * u, 6.0f * u));
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint("##filtroarbol", "Buscar carpetas y listas", treeFilter, sizeof treeFilter);
    ImGui::PopStyleVar();
    const float boxHeight = ImGui::GetItemRectSize().y;
    ui::drawIcon(ImGui::GetWindowDrawList(), iconOf(kIconSearch), ImVec2(box.x + 14.0f * u, box.y + boxHeight * 0.5f),
                 14.0f * u, pal.textDim);
    ImGui::SetCursorScreenPos(ImVec2(box.x, box.y + boxHeight + 2.0f * u));
    // 4.
    const bool busy = library.scanning.load() || library.browsePending.load() > 0 || library.analysisPending.load() > 0;
    // Space kept for the footer: its 26-unit button with margins, and 12 units more for the status
    // line. It is kept during a filter too, so the list does not change height when the footer
    // disappears.
    const float reserve = (busy ? 46.0f : 34.0f) * u;
    // In a very low column the list keeps 40 units, even if the footer then falls below the
    // visible part.
    const float height = std::max(40.0f * u, ImGui::GetContentRegionAvail().y - reserve);
    const float scrollTop = ImGui::GetCursorScreenPos().y;
    const std::string folded = foldForSearch(treeFilter);
    {
        // 6. Held to the end of the footer; the library's mutex is recursive.
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        // EndChild follows whatever BeginChild returns, as ImGui requires for child windows. The
        // rows are skipped when it returns false.
        if (ImGui::BeginChild("arbolscroll", ImVec2(width, height), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground)) {
            // 5.
            treeLeft = ImGui::GetCursorScreenPos().x;
            // treeLeft, treeRight and treeRowHeight have to be set before the first row:
            // drawTreeRow and the section headers take their geometry from them. They are read
            // inside the scrolling child, so they follow the scroll position and leave out the
            // scrollbar.
            treeRight = treeLeft + ImGui::GetContentRegionAvail().x;
            treeRowHeight = 26.0f * u;
            // 7.
            if (!folded.empty()) drawTreeMatches(folded);
            else drawFullTree();
        }
        ImGui::EndChild();
        if (folded.empty()) {
            ImGui::SetCursorScreenPos(ImVec2(box.x, scrollTop + height + 2.0f * u));
            drawTreeFooter(*this, width);
        }
    }
    ImGui::EndChild();
    // Pickers block until the user answers: they run once the library is free again.
    const int32_t picker = folderTreeView->picker;
    // Cleared before the dialog opens; a request left standing would open it again in the next
    // frame.
    folderTreeView->picker = 0;
    if (picker == kTreePickFolder) addFavouriteFromPicker(*this);
    if (picker == kTreePickFiles) {
        const std::vector<std::wstring> files = pickAudioFiles(true);
        if (!files.empty()) library.addFiles(files);
    }
}

// Has to be called with the scrolling child as the current window, since it compares the cursor
// with that window's lower edge. Rows are placed downwards, so once this is true for one row of a
// loop it is true for the rest, and the loop may skip them together.
static bool pastTreeBottom(const App& app) {
    // The test log wants every row; the program skips the rows below the child's lower edge.
    return !app.folderTreeView->rowLog && ImGui::GetCursorScreenPos().y > ImGui::GetWindowPos().y + ImGui::GetWindowHeight();
}

// Draws one row of fixed height at the cursor and moves the cursor just below it. The result has
// bit 1 for a click and bit 2 for a double click, and is 0 for a row out of sight. Opening and
// closing goes through open, which may be null. The row's main button is the last ImGui item
// submitted, so a caller's tooltip, menu or drop target belongs to it and not to the arrow.
int App::drawTreeRow(const char* id, int depth, int32_t icon, uint32_t color, const char* label, const char* count,
                     bool selected, bool expandable, bool* open) {
    const float h = treeRowHeight;
    // Scale taken from the row height, so every offset in the row keeps its proportion to the
    // 26-unit height.
    const float u = h / 26.0f;
    const ui::Palette& pal = ui::palette;
    const float top = ImGui::GetCursorScreenPos().y;
    const bool isOpenBefore = open && *open;
    // A row out of sight takes its place and nothing else: it cannot be clicked, hovered or
    // dropped on, and thousands of them must cost next to nothing. Callers attach tooltips,
    // menus and drop targets only while folderTreeView->rowShown is set.
    folderTreeView->rowShown = ImGui::IsRectVisible(ImVec2(treeLeft, top), ImVec2(treeRight, top + h));
    if (!folderTreeView->rowShown) {
        if (folderTreeView->rowLog)
            folderTreeView->rowLog->push_back(TreeRowRecord{id, label ? label : "", count ? count : "", depth, top, selected,
                                                expandable, isOpenBefore});
        // Moving by the full row height keeps the rows below and the scroll range where they would
        // be if this row were drawn.
        ImGui::SetCursorScreenPos(ImVec2(treeLeft, top + h));
        return 0;
    }
    // 1.
    ImGui::PushID(id);
    // 2.
    const float arrowX = treeLeft + 4.0f * u + 14.0f * u * float(depth);
    // The 16 units of the arrow are kept even when there is none, so labels of one depth line up.
    // At depth 2 with u = 1 the arrow starts 32 px from the left, the icon at 48 and the label at
    // 72.
    const float iconX = arrowX + 16.0f * u;
    // 3.
    bool hovered = false;
    if (expandable) {
        ImGui::SetCursorScreenPos(ImVec2(arrowX, top));
        // The arrow is a button of its own, so opening a folder with it does not select the
        // folder.
        if (ImGui::InvisibleButton("##abrir", ImVec2(16.0f * u, h)) && open) *open = !*open;
        hovered = ImGui::IsItemHovered();
    }
    // 4.
    ImGui::SetCursorScreenPos(ImVec2(iconX, top));
    // Deep nesting can push iconX past the right edge; the 10-pixel floor keeps the width
    // positive, since ImGui does not accept an empty button.
    int result = ImGui::InvisibleButton("##fila", ImVec2(std::max(10.0f, treeRight - iconX), h)) ? 1 : 0;
    if (ImGui::IsItemHovered()) {
        hovered = true;
        // ImGui reports a double click on the second press, while the button answers on release,
        // so bits 2 and 1 normally arrive in different frames.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            result |= 2;
            if (expandable && open) *open = !*open;
        }
    }
    // Read after the arrow and the double click have had their say, so the icon and the log show
    // the state this frame ends with.
    const bool isOpen = open && *open;
    if (folderTreeView->rowLog)
        folderTreeView->rowLog->push_back(TreeRowRecord{id, label ? label : "", count ? count : "", depth, top, selected,
                                            expandable, isOpen});
    {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // 5.
        const ui::Color contrast = ui::textColorOn(pal.accent);
        // Selection goes before hover: a selected row keeps its accent background under the
        // pointer, and its text and icons take the contrast colour.
        if (selected)
            dl->AddRectFilled(ImVec2(treeLeft, top), ImVec2(treeRight, top + h), pal.accent, 6.0f * u);
        else if (hovered)
            dl->AddRectFilled(ImVec2(treeLeft, top), ImVec2(treeRight, top + h), pal.frameBg, 6.0f * u);
        const float mid = top + h * 0.5f;
        // 6.
        if (expandable)
            ui::drawIcon(dl, iconOf(isOpen ? kIconOpen : kIconClosed), ImVec2(arrowX + 8.0f * u, mid), 11.0f * u,
                         selected ? contrast : pal.textDim);
        // 7.
        ui::drawIcon(dl, iconOf(icon), ImVec2(iconX + 9.0f * u, mid), 16.0f * u, selected ? contrast : color);
        // 8.
        float countWidth = 0.0f;
        // The count is measured before the label because the label gets only the space it leaves;
        // null and empty text take none.
        if (count && *count) {
            countWidth = ImGui::CalcTextSize(count).x;
            dl->AddText(ImVec2(treeRight - 8.0f * u - countWidth, mid - ImGui::GetFontSize() * 0.5f),
                        selected ? ui::withAlpha(contrast, 0xAA) : pal.textDim, count);
        }
        // 9.
        const float labelX = iconX + 24.0f * u;
        // With u = 1, a row 260 px wide at depth 0 and a 20 px count, the label starts at 44 and
        // may use 260 - 44 - 20 - 14 = 182 px. It ends at 226, 6 px before the count at 232.
        const std::string shown =
            ui::ellipsize(label ? label : "", treeRight - labelX - countWidth - 14.0f * u);
        dl->AddText(ImVec2(labelX, mid - ImGui::GetFontSize() * 0.5f), selected ? contrast : pal.text, shown.c_str());
    }
    ImGui::PopID();
    // 10.
    ImGui::SetCursorScreenPos(ImVec2(treeLeft, top + h));
    return result;
}

bool App::drawSectionHeader(const char* title, const char* buttonId, const char* tooltip) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    // 1.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // 6 units above and 20 for the title and its button make 26 in all, so a header takes the
    // height of one row.
    const float y = start.y + 6.0f * u;
    ImFont* font = ui::headingFont(headFont);
    ImGui::GetWindowDrawList()->AddText(font, 13.0f * u, ImVec2(start.x + 6.0f * u, y + 2.0f * u), pal.textDim, title);
    // 2.
    ImGui::SetCursorScreenPos(ImVec2(treeRight - 22.0f * u, y - 2.0f * u));
    const bool clicked =
        ui::iconButton(buttonId, iconOf(kIconPlus), ImVec2(22.0f * u, 20.0f * u), pal.accent, false, true, 0.55f);
    ImGui::SetItemTooltip("%s", tooltip);
    // 3.
    ImGui::SetCursorScreenPos(ImVec2(start.x, y + 20.0f * u));
    return clicked;
}

// Runs under the lock taken by drawTree, which keeps other threads away from the playlists. This
// thread can still change them through a row's menu or a drop, so loops over playlists must not
// rely on an index or reference after those calls.
void App::drawFullTree() {
    const ui::Palette& pal = ui::palette;
    const float u = treeRowHeight / 26.0f;
    char count[24];
    const bool onList = selectedNode.kind == kNodePlaylist;
    // 1. Smart lists.
    for (size_t i = 0; i < settings.smartLists.size(); ++i) {
        ImGui::PushID(int(i) + kSmartListIdBase);
        const bool selected = selectedNode.kind == kNodeSmartList && selectedNode.index == int32_t(i);
        if (drawTreeRow("smart", 0, kIconBulb, pal.accent3, settings.smartLists[i].name.c_str(), nullptr, selected,
                        false, nullptr) & 1)
            selectNode(BrowserNode{kNodeSmartList, std::wstring(), int32_t(i)});
        if (folderTreeView->rowShown) ImGui::SetItemTooltip("Lista inteligente: se actualiza al analizar o etiquetar pistas.");
        ImGui::PopID();
    }
    // 2. The collection.
    if (drawTreeRow("coleccion", 0, kIconMusic, pal.textDim, "Colección", countText(count, library.tracks.size()),
                    selectedNode.kind == kNodeCollection, false, nullptr) & 1)
        selectNode(BrowserNode{});
    if (folderTreeView->rowShown) ImGui::SetItemTooltip("Todas las pistas conocidas (carpetas favoritas y carpetas que has abierto)");
    if (folderTreeView->rowShown && ImGui::BeginPopupContextItem("ctxcol")) {
        collectionContextMenu();
        ImGui::EndPopup();
    }
    // 3. Favourites; the full tree keeps the list in existence for its drop target.
    const int32_t favourites = playlistIndex(kFavoritesList);
    // An index outside the vector leaves the row out for this frame.
    if (favourites >= 0 && size_t(favourites) < library.playlists.size()) {
        const size_t entries = library.playlists[size_t(favourites)].paths.size();
        if (drawTreeRow("favoritos", 0, kIconHeart, pal.accent2, "Favoritos", countText(count, entries),
                        onList && selectedNode.index == favourites, false, nullptr) & 1)
            selectNode(BrowserNode{kNodePlaylist, std::wstring(), favourites});
        if (folderTreeView->rowShown) {
            ImGui::SetItemTooltip("Marca una pista con el corazón del plato o con el botón derecho");
            playlistDropTarget(favourites);
        }
    }
    // 4. Suggestions.
    if (drawTreeRow("ideas", 0, kIconBulb, pal.caution, "Sugerencias", nullptr, selectedNode.kind == kNodeSuggestions,
                    false, nullptr) & 1)
        selectNode(BrowserNode{kNodeSuggestions, std::wstring(), -1});
    if (folderTreeView->rowShown)
        ImGui::SetItemTooltip("Sugerencias: margen ±%.0f %%. Cambia referencia y tonalidad en Organizar biblioteca.",
                              double(settings.suggestBpmPercent));
    // 5. History.
    drawHistoryRows(*this);
    // 6. Recordings, on the folder the recorder writes to (worked out again only when the
    // setting changes: the default asks the desktop's user directories).
    if (!folderTreeView->recordingsKnown || folderTreeView->recordingsSetting != settings.recFolder) {
        // recordingsKnown makes the first frame work out the folder even if the setting already
        // equals the stored copy.
        folderTreeView->recordingsFolder = recordingsFolder();
        folderTreeView->recordingsSetting = settings.recFolder;
        folderTreeView->recordingsKnown = true;
    }
    // Compared by path, so this row is also highlighted when the same folder was selected from
    // another row.
    const bool onRecordings = selectedNode.kind == kNodeFolder && samePath(selectedNode.folder, folderTreeView->recordingsFolder);
    if (drawTreeRow("grabaciones", 0, kIconRecord, pal.danger, "Grabaciones", nullptr, onRecordings, false, nullptr) & 1)
        selectNode(BrowserNode{kNodeFolder, folderTreeView->recordingsFolder, -1});
    if (folderTreeView->rowShown && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
        ImGui::SetTooltip("Tus mezclas grabadas (%s)", platform::displayUtf8(folderTreeView->recordingsFolder).c_str());
    // 7-8. Favourite folders, following the library's roots.
    if (drawSectionHeader("CARPETAS", "##addfav", "Añadir una carpeta favorita (se escanea entera y entra en la colección)"))
        folderTreeView->picker = kTreePickFolder;
    syncFavouriteRoots();
    // The favourites' own key prefix gives them their own colour and keeps their open state apart
    // from the same folder under "Este equipo". Their sub-folders use the common prefix.
    for (FsNode& node : favouriteRoots) drawFolderNode(node, 0, kFavouriteKeyPrefix);
    // 9. The whole computer.
    bool& pcOpen = treeOpen[kTreeKeyComputer];
    // This row stands for no folder and selects nothing, so a click on its label opens or closes
    // it as the arrow does.
    if (drawTreeRow("pc", 0, kIconComputer, pal.textDim, "Este equipo", nullptr, false, true, &pcOpen) & 1)
        pcOpen = !pcOpen;
    if (folderTreeView->rowShown) ImGui::SetItemTooltip("Navega por cualquier carpeta o unidad: sus pistas aparecen en el centro");
    if (folderTreeView->rowShown && ImGui::BeginPopupContextItem("ctxpc")) {
        // Replaces pcRoots with new nodes whose sub-folders are not listed yet. Open states
        // survive because they live in treeOpen, and open folders are listed again as they are
        // drawn. It must stay ahead of the loop over pcRoots, which it clears.
        if (ImGui::MenuItem("Actualizar unidades")) rebuildPcTree();
        ImGui::EndPopup();
    }
    if (pcOpen)
        for (FsNode& node : pcRoots) drawFolderNode(node, 1, kFolderKeyPrefix);
    // 10-11. The user's playlists.
    if (drawSectionHeader("LISTAS", "##addlist", "Nueva lista")) openNameDialog(1, "Nueva lista", {});
    bool anyList = false;
    const size_t listCount = library.playlists.size();
    size_t belowSight = 0;
    // A menu below may add or delete a list, after which index i can mean another one. The loop
    // then stops, and the next frame draws the lists afresh.
    for (size_t i = 0; i < library.playlists.size() && library.playlists.size() == listCount; ++i) {
        // Skipped lists still count in i: selection, drops and menus use the position in
        // library.playlists, not the position on screen.
        if (isSystemPlaylistName(library.playlists[i].name)) continue;
        anyList = true;
        // Rows out of sight are counted one by one, since the program's own lists are mixed in and
        // size minus i would be too many. After the first one the cursor stays put and needs no
        // further test.
        if (belowSight > 0 || pastTreeBottom(*this)) {
            ++belowSight;
            continue;
        }
        ImGui::PushID(int(i) + kPlaylistIdBase);
        // Only for drawing the row: the drop target and the menu further down can change the
        // vector, so the reference is not used after them.
        const Playlist& list = library.playlists[i];
        if (drawTreeRow("lista", 0, kIconPlaylist, pal.textDim, list.name.c_str(), countText(count, list.paths.size()),
                        onList && selectedNode.index == int32_t(i), false, nullptr) & 1)
            selectNode(BrowserNode{kNodePlaylist, std::wstring(), int32_t(i)});
        if (folderTreeView->rowShown) playlistDropTarget(int(i));
        if (folderTreeView->rowShown && ImGui::BeginPopupContextItem("ctxl")) {
            playlistContextMenu(int(i));
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    // Makes room for the rows that were only counted, so that what follows keeps its place. With
    // 480 of them at 26 px, the cursor moves down 12480 px.
    if (belowSight > 0)
        ImGui::SetCursorScreenPos(ImVec2(treeLeft, ImGui::GetCursorScreenPos().y + float(belowSight) * treeRowHeight));
    // 11a.
    if (!anyList) ImGui::TextDisabled("   Aún no hay listas");
    // 12-12a. The separated songs.
    drawSeparatedSongRows(*this);

    // The "Nueva lista" action row.
    const ImVec2 at(treeLeft, ImGui::GetCursorScreenPos().y + 4.0f * u);
    ImGui::SetCursorScreenPos(at);
    ImGui::PushID("nuevalista");
    // The button is invisible and gives only the click and the hover; the icon and text are drawn
    // over its area afterwards in the matching tint.
    const bool clicked = ImGui::InvisibleButton("##nl", ImVec2(std::max(1.0f, treeRight - treeLeft), 24.0f * u));
    const ui::Color tint = ImGui::IsItemHovered() ? pal.accent : pal.textDim;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ui::drawIcon(dl, iconOf(kIconPlus), ImVec2(at.x + 14.0f * u, at.y + 12.0f * u), 13.0f * u, tint);
    dl->AddText(ImVec2(at.x + 30.0f * u, at.y + 12.0f * u - ImGui::GetFontSize() * 0.5f), tint, "Nueva lista");
    ImGui::PopID();
    if (clicked) openNameDialog(1, "Nueva lista", {});
}

// Draws the history heading and, when it is open, one row per day in the order of dayListOrder.
// Without any day the heading has no arrow and no count, and a click on it does nothing.
static void drawHistoryRows(App& app) {
    const ui::Palette& pal = ui::palette;
    char count[24];
    const std::vector<int32_t> days = dayListOrder(app.library.playlists);
    const bool onList = app.selectedNode.kind == kNodePlaylist;
    // While closed, the heading is highlighted in place of the selected day, which has no visible
    // row then. Once open, the day's own row shows the selection.
    const bool daySelected =
        onList && std::find(days.begin(), days.end(), app.selectedNode.index) != days.end();
    // Looked up with find and written only on a change, so merely drawing the heading does not add
    // a key to treeOpen.
    auto found = app.treeOpen.find(kTreeKeyHistory);
    bool open = found != app.treeOpen.end() && found->second;
    const bool before = open;
    const bool any = !days.empty();
    const int r = app.drawTreeRow(kTreeKeyHistory, 0, kIconHistory, pal.textDim, "Historial",
                              any ? countText(count, days.size()) : nullptr, daySelected && !open, any,
                              any ? &open : nullptr);
    if (open != before) app.treeOpen[kTreeKeyHistory] = open;
    // A click on the heading selects the first day in the order, the one with the highest date
    // key.
    if ((r & 1) && any) app.selectNode(BrowserNode{kNodePlaylist, std::wstring(), days.front()});
    if (app.folderTreeView->rowShown) ImGui::SetItemTooltip("Lo que ha sonado más de 30 s, una lista por día");
    if (!open || !any) return;
    const size_t listCount = app.library.playlists.size();
    for (size_t k = 0; k < days.size(); ++k) {
        const int32_t d = days[k];
        // A menu entry may have deleted a list: the order is stale until the next frame.
        if (app.library.playlists.size() != listCount) break;
        // All remaining entries are rows of equal height, so their space follows from the count:
        // of 40 days with k = 12, 28 row heights are added at once.
        if (pastTreeBottom(app)) {
            ImGui::SetCursorScreenPos(
                ImVec2(app.treeLeft, ImGui::GetCursorScreenPos().y + float(days.size() - k) * app.treeRowHeight));
            break;
        }
        const Playlist& list = app.library.playlists[size_t(d)];
        ImGui::PushID(d);
        // Shows the name without its prefix. The pointer reaches into list.name, so it is only
        // good until the menu below can change the lists.
        const char* label = list.name.c_str() + kHistoryPrefixLength;
        if (app.drawTreeRow("dia", 1, kIconDay, pal.textDim, label, countText(count, list.paths.size()),
                        onList && app.selectedNode.index == d, false, nullptr) & 1)
            app.selectNode(BrowserNode{kNodePlaylist, std::wstring(), d});
        if (app.folderTreeView->rowShown && ImGui::BeginPopupContextItem("ctxh")) {
            app.playlistContextMenu(d);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

// Works like the history rows, but its heading has nothing to select: a click on the label opens
// or closes the group. It reads app.stemSongs, and a song is selected by its folder, not by its
// index.
static void drawSeparatedSongRows(App& app) {
    const ui::Palette& pal = ui::palette;
    char count[24];
    const bool any = !app.stemSongs.empty();
    // The subscript creates the key, closed, on first use; the reference lets the row and the
    // click on its label write the state directly.
    bool& open = app.treeOpen[kTreeKeyStems];
    if (app.drawTreeRow(kTreeKeyStems, 0, kIconStems, pal.accent3, "Pistas separadas",
                    any ? countText(count, app.stemSongs.size()) : nullptr, false, any, any ? &open : nullptr) & 1)
        open = !open;
    if (app.folderTreeView->rowShown) ImGui::SetItemTooltip("Canciones separadas con el Separador (voz, batería, bajo…)");
    if (!open || !any) return;
    for (size_t i = 0; i < app.stemSongs.size(); ++i) {
        if (pastTreeBottom(app)) {
            ImGui::SetCursorScreenPos(
                ImVec2(app.treeLeft, ImGui::GetCursorScreenPos().y + float(app.stemSongs.size() - i) * app.treeRowHeight));
            break;
        }
        // A copy: the menu below may open the song, and the list is listed again next frame.
        const StemSong song = app.stemSongs[i];
        ImGui::PushID(int(i) + kStemSongIdBase);
        const bool selected = app.selectedNode.kind == kNodeSeparatedSong && samePath(app.selectedNode.folder, song.folder);
        if (app.drawTreeRow("song", 1, kIconStems, pal.textDim, song.title.c_str(), countText(count, song.stems.size()),
                        selected, false, nullptr) & 1)
            app.selectNode(BrowserNode{kNodeSeparatedSong, song.folder, -1});
        if (app.folderTreeView->rowShown && ImGui::BeginPopupContextItem("ctxs")) {
            if (ImGui::MenuItem("Abrir en el Separador")) {
                app.mainView = 1;
                app.openStemSong(song);
            }
            if (ImGui::MenuItem("Abrir la carpeta")) shellOpen(song.folder);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

// Lists playlists and known folders whose folded name contains the folded filter, all at depth 0.
// The filter text and the match counter sit in folderTreeView because drawFolderMatches, which
// walks the folders recursively, reads and updates them too.
void App::drawTreeMatches(const std::string& foldedFilter) {
    const ui::Palette& pal = ui::palette;
    char count[24];
    folderTreeView->matchCount = 0;
    folderTreeView->filterFolded = foldedFilter;
    // 1. Every playlist, the program's own included.
    for (size_t i = 0; i < library.playlists.size(); ++i) {
        const Playlist& list = library.playlists[i];
        if (foldForSearch(list.name).find(foldedFilter) == std::string::npos) continue;
        ++folderTreeView->matchCount;
        ImGui::PushID(int(i));
        if (drawTreeRow("res", 0, kIconPlaylist, pal.textDim, list.name.c_str(), countText(count, list.paths.size()),
                        selectedNode.kind == kNodePlaylist && selectedNode.index == int32_t(i), false, nullptr) & 1)
            selectNode(BrowserNode{kNodePlaylist, std::wstring(), int32_t(i)});
        if (folderTreeView->rowShown) playlistDropTarget(int(i));
        ImGui::PopID();
    }
    // 2. Folders whose nodes exist: the filter never lists a folder itself.
    syncFavouriteRoots();
    // Adds its hits to matchCount, so the "Sin resultados" test has to come after both walks. Hits
    // show only the folder's name; their tooltip with the full path tells folders of the same name
    // apart.
    for (const FsNode& node : favouriteRoots) drawFolderMatches(node);
    for (const FsNode& node : pcRoots) drawFolderMatches(node);
    // 3. (The last rows may have been out of sight: the dummy keeps the scroll range whole.)
    if (folderTreeView->matchCount == 0) ImGui::TextDisabled("  Sin resultados");
    else ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// Shows at most one status line and then a single button, chosen by state: stop the running
// analysis, else analyse the pending tracks, else add a favourite folder. It must run under
// drawTree's lock because it may walk library.tracks.
static void drawTreeFooter(App& app, float width) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    // 1.
    if (app.library.scanning.load()) {
        ImGui::TextColored(ui::toVec4(pal.caution), " Escaneando… %d", int(app.library.scanCount.load()));
    } else if (app.library.browsePending.load() > 0) {
        ImGui::TextColored(ui::toVec4(pal.caution), " Leyendo carpeta…");
    }
    // 2.
    ImFont* font = ui::headingFont(app.headFont);
    const ImVec2 size(width, 26.0f * u);
    char label[96];
    // Read once, so the test and the number in the label agree even if the analysis moves on in
    // between.
    const int32_t queued = app.library.analysisPending.load();
    if (queued > 0) {
        std::snprintf(label, sizeof label, "Analizando: %d · detener##anstop", int(queued));
        if (ui::button(label, pal.caution, false, size, true, font, 13.0f * u)) app.library.clearAnalysisQueue();
        return;
    }
    if (app.folderTreeView->pendingRevision != app.library.revision.load()) {
        // Stored before counting: a revision that rises during the count differs from the stored
        // one, and the next frame counts again. While it stays equal, the walk over all tracks is
        // spared.
        app.folderTreeView->pendingRevision = app.library.revision.load();
        app.folderTreeView->pendingCount = size_t(std::count_if(app.library.tracks.begin(), app.library.tracks.end(), [](const LibraryTrack& t) {
            // A track is pending if either half of its analysis is absent: one with analyzed set
            // but keyAnalyzed unset counts, while a missing file does not.
            return !t.missing && (!t.analyzed || !t.keyAnalyzed);
        }));
    }
    if (app.folderTreeView->pendingCount == 0) {
        // Only leaves the request: the dialog blocks, and the library's mutex is still held here.
        if (ui::button("+ Carpeta favorita##addf2", pal.accent, false, size, true, font, 13.0f * u))
            app.folderTreeView->picker = kTreePickFolder;
        ImGui::SetItemTooltip("La carpeta se escanea entera (con subcarpetas) y aparece con estrella en el árbol");
    } else {
        std::snprintf(label, sizeof label, "Analizar BPM y tono (%zu)##abpm", app.folderTreeView->pendingCount);
        if (ui::button(label, pal.accent3, false, size, true, font, 13.0f * u))
            app.library.queueAnalysis(app.settings.minBpm, app.settings.maxBpm);
        ImGui::SetItemTooltip("Calcula BPM, rejilla y tonalidad de las pistas sin analizar, en segundo plano");
    }
}

// Makes the item just submitted accept dragged tracks, so it has to be called directly after the
// row and only while the row is shown. list is an index into library.playlists.
void App::playlistDropTarget(int list) {
    if (!ImGui::BeginDragDropTarget()) return;
    const std::vector<std::wstring> paths = ui::acceptTrackDrop();
    // Pairs with the successful begin above, so it has to run before the return for an empty drop.
    ImGui::EndDragDropTarget();
    if (paths.empty()) return;
    std::string name;
    {
        // The tree already holds this mutex when it calls; being recursive, it can be locked again
        // by the same thread.
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (list < 0 || size_t(list) >= library.playlists.size()) return;
        // Copied while the list is known to exist, for the message after the block.
        name = library.playlists[size_t(list)].name;
        library.addToPlaylist(list, paths);
    }
    // Reports the number of tracks dropped; addToPlaylist is not asked how many it took.
    setStatus(std::to_string(paths.size()) + " pista(s) añadidas a «" + name + "».", false);
}

static void addFavouriteFromPicker(App& app) {
    const std::wstring folder = pickFolder();
    // An empty path from the picker ends the action without a message.
    if (folder.empty()) return;
    // The scanning message appears only when addFavoriteFolder returns true; otherwise nothing is
    // reported here.
    if (app.addFavoriteFolder(folder)) app.setStatus("Escaneando " + platform::displayUtf8(folder) + "…", false);
}

}  // namespace zol
