// One row of the track table with its cells (deck marks, played-today mark, colour stripe,
// title, tempo and key fit, style, stars) and its interactions (current row, drag source, drop
// target, right click), and the playlist drops carried out once the table is closed.
// UI thread only; drawTrackRow runs while the table holds the library's mutex.
#include "analysis/key_notation.h"
#include "app/app.h"
#include "app/paths.h"
#include "app/text.h"
#include "platform/utf8.h"
#include "ui/browser/track_drag.h"
#include "ui/browser/track_fit.h"
#include "ui/browser/track_order.h"
#include "ui/browser/track_table_frame.h"
#include "ui/browser/track_table_view.h"
#include "ui/widgets/buttons.h"
#include "ui/covers/cover_cache.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <imgui.h>
#include <imgui_internal.h>

namespace zol {

namespace {

// Marks the selection ids that finishTableDrops builds for playlist entries, as position plus one
// with this bit set: position 4 becomes 0x80000005. The ids must equal what rowStorageId gives for
// the same rows, or the moved rows would not show as selected.
constexpr ImGuiID kPlaylistIdBit = 0x80000000u;
const ImU32 kEnergyBlue = IM_COL32(56, 189, 248, 255);

// Tags 1 to 3 have a colour each; 4 and whatever lies above it share accent2, so a tag of 9 still
// gets a colour. Zero would land there too, which is why the caller draws a stripe only for values
// above 0.
ui::Color colourTag(int32_t index) {
    const ui::Palette& pal = ui::palette;
    switch (std::min(index, 4)) {
    case 1: return pal.accent;
    case 2: return pal.caution;
    case 3: return pal.accent3;
    default: return pal.accent2;
    }
}

// Green and Blue get a larger dot with a faint ring, Amber and Clash a smaller one without, so the
// better fits stand out by shape as well as colour. The point c is the dot's centre, and the radii
// scale with u.
void drawFitDot(ImDrawList* dl, KeyFit fit, ImVec2 c, float u) {
    const ui::Palette& pal = ui::palette;
    switch (fit) {
    case KeyFit::Green:
        dl->AddCircleFilled(c, 4.8f * u, pal.good, 14);
        dl->AddCircle(c, 6.2f * u, ui::withAlpha(pal.good, 0x5A), 14, 1.2f * u);
        break;
    case KeyFit::Blue:
        dl->AddCircleFilled(c, 4.8f * u, kEnergyBlue, 14);
        dl->AddCircle(c, 6.2f * u, ui::withAlpha(kEnergyBlue, 0x5A), 14, 1.2f * u);
        break;
    case KeyFit::Amber:
        dl->AddCircleFilled(c, 3.8f * u, pal.caution, 14);
        break;
    case KeyFit::Clash:
        dl->AddCircleFilled(c, 3.8f * u, ui::withAlpha(pal.danger, 0x5F), 14);
        break;
    case KeyFit::None:
        break;
    }
}

// Hover test for cells painted straight into the draw list: they are no ImGui items, so
// IsItemHovered cannot answer for them. ImGui clips the rectangle to the current clip rectangle
// first.
bool mouseIn(float x0, float y0, float x1, float y1) {
    return ImGui::IsMouseHoveringRect(ImVec2(x0, y0), ImVec2(x1, y1));
}

}  // namespace

// Submits one selectable over the full width and paints most cells on top of it through the draw
// list, at positions derived from the row's top. Only the stars and the menu button are further
// items. A double click or a playlist drop is merely noted in the frame; finishTableDrops applies
// the drop later, so the list keeps its entries while its rows are being drawn. The index i must
// be valid in trackRows.
void App::drawTrackRow(int i, TrackTableFrame* frame) {
    TrackTableFrame& F = *frame;
    const float u = F.u;
    const ui::Palette& pal = ui::palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    ImFont* hf = ui::headingFont(headFont);
    const float fs = ImGui::GetFontSize();
    const TrackRow& r = trackRows[size_t(i)];
    // The rows were built in this frame under the library's lock, which the table still holds.
    const LibraryTrack* t = r.track >= 0 && size_t(r.track) < library.tracks.size() ? &library.tracks[size_t(r.track)] : nullptr;
    // A copy: what the row's controls do may add records and move the library's storage.
    const std::wstring path = rowPath(r, library.tracks);

    // 1. The row's selectable and its interactions.
    ImGui::TableNextRow(ImGuiTableRowFlags_None, F.rowH);
    ImGui::TableSetColumnIndex(0);
    // Keeps the fixed labels of this row's items apart from those of other rows. It also enters
    // the "ctx" popup id, so each row has its own menu id.
    ImGui::PushID(i);
    const ImGuiID id = rowStorageId(&tableSelection, i);
    // Read before the selectable is submitted and not refreshed: the drag, the right click and the
    // menu button below work with the selection as it was when the row began.
    const bool selected = tableSelection.Contains(id);
    // Taken before the selectable moves the cursor down. The cells measure from this value and not
    // from the cursor, which keeps them on one line.
    const float top = ImGui::GetCursorScreenPos().y;
    const float bottom = top + F.rowH;
    const float textY = top + (F.rowH - fs) * 0.5f;
    // Must come right before the selectable: ImGui's multi-selection uses this value to know which
    // row the next item stands for, for instance when a range is selected.
    ImGui::SetNextItemSelectionUserData(i);
    // AllowOverlap lets the stars and the menu button, submitted later over the same area, receive
    // the mouse. Without it the row would take their clicks.
    ImGui::Selectable("##fila", selected,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                          ImGuiSelectableFlags_AllowOverlap,
                      ImVec2(0.0f, F.rowH));
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) F.loadRow = i;
    const ImGuiID itemId = ImGui::GetItemID();
    // Keyboard focus counts only when it reaches another item than last time. Otherwise the
    // focused row would claim currentRow again in each frame and undo a change made elsewhere. A
    // click skips that comparison, so clicking the focused row makes it current again.
    if ((ImGui::IsItemFocused() && itemId != trackTableView->lastCurrentItem) || ImGui::IsItemClicked(ImGuiMouseButton_Left) ||
        ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        currentRow = i;
        selectedPath = path;
        trackTableView->lastCurrentItem = itemId;
    }
    // The request is cleared by the row that serves it, so it scrolls once and the user can scroll
    // away afterwards. It stays pending until the current row is actually drawn.
    if (scrollToCurrent && currentRow == i) {
        ImGui::SetScrollHereY(0.5f);
        scrollToCurrent = false;
    }
    // True in each frame of the drag, so the lists are built anew each time. A selected row drags
    // the whole selection in display order; an unselected one drags itself alone and leaves the
    // selection as it is. paths and dragRows are filled in step: the paths serve an insert, the
    // list positions a move.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) {
        dragRows.clear();
        std::vector<std::wstring> paths;
        if (selected) {
            for (int k = 0; k < int(trackRows.size()); ++k) {
                if (!tableSelection.Contains(rowStorageId(&tableSelection, k))) continue;
                paths.push_back(rowPath(trackRows[size_t(k)], library.tracks));
                dragRows.push_back(trackRows[size_t(k)].listPos);
            }
        } else {
            paths.push_back(path);
            dragRows.push_back(r.listPos);
        }
        // Positions can only be used for a move when the table shows the playlist in its stored
        // order. In a sorted or searched view the source is set to none, and a drop on a row then
        // inserts the paths.
        dragSourceList = F.storedOrder && F.listIndex >= 0 ? F.listIndex : ui::kNoDragSource;
        ui::setTrackDragPayload(paths);
        if (paths.size() == 1) {
            if (t && !t->artist.empty()) ImGui::Text("%s - %s", t->artist.c_str(), t->title.c_str());
            else ImGui::TextUnformatted(t ? t->title.c_str() : r.label.c_str());
        } else {
            ImGui::Text("%zu pistas", paths.size());
        }
        ImGui::TextDisabled("%s", dragSourceList >= 0 ? "Suelta en otra fila para reordenar, o en un plato o lista"
                                                      : "Suelta en un plato, en la Sidelist o en una lista");
        ImGui::EndDragDropSource();
    }
    if (rowsFromPlaylist && ImGui::BeginDragDropTarget()) {
        // A move needs the drag to have started in this same list while it shows its stored order.
        // Dragging the entries at 2 and 5 onto the row at 0 records dropMoved {2, 5} and dropPos
        // 0; a drag from elsewhere records its paths for the same position.
        const bool isMove = F.storedOrder && F.listIndex >= 0 && dragSourceList == F.listIndex;
        // Yields the payload only when the button is released over the row, so hovering records
        // nothing.
        const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(ui::kTrackPayloadType);
        if (payload) {
            F.dropRecorded = true;
            F.dropPos = r.listPos;
            F.dropIsMove = isMove;
            if (isMove) F.dropMoved = dragRows;
            else F.dropPaths = ui::dragPayloadPaths(payload);
        }
        ImGui::EndDragDropTarget();
    }
    // A right click on a row outside the selection makes it the selection; its release opens the
    // track menu "ctx", drawn once the table is closed.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && !selected) {
        tableSelection.Clear();
        tableSelection.SetItemSelected(id, true);
    }
    // The flag lets a right click on another row count while an earlier menu is still open; that
    // popup would otherwise block the hover test.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
        // The id depends on the PushID above, so it is stored for the code that draws the menu
        // outside this row. The path is stored with it, since a row index may mean another track
        // after a rebuild.
        trackTableView->menuId = ImGui::GetID("ctx");
        trackTableView->menuRowPath = path;
        ImGui::OpenPopupEx(trackTableView->menuId);
    }

    // 2. States.
    const bool missing = t ? t->missing : true;
    // A lookup by path, so rows that share a path share the mark.
    const bool played = F.playedToday.count(path) > 0;
    // The test for an empty deck path keeps an unloaded deck from matching a row whose own path is
    // empty.
    const bool onA = !decks[0].path.empty() && decks[0].path == path;
    const bool onB = !decks[1].path.empty() && decks[1].path == path;
    // With the track on both decks, deck A decides the colour and the play state; the title prefix
    // still names both.
    const int deck = onA ? 0 : (onB ? 1 : -1);
    const ui::Color deckCol = deck == 1 ? pal.accent2 : pal.accent;
    const ui::Color missingCol = ui::withAlpha(pal.danger, 0xC8);
    const ui::Color playedCol = ui::lerpColor(pal.text, pal.textDim, 0.6f);

    // 3. Deck background.
    if (deck >= 0 && !selected) {
        // ImGui blends RowBg1 over RowBg0, and setting both also replaces the alternating row
        // colour, so odd and even rows get the same tint. Selected rows are left out to keep their
        // highlight readable.
        const ui::Color bg = ui::withAlpha(deckCol, F.playing[deck] ? 0x3E : 0x24);
        ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, bg);
        ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, bg);
    }
    // The cursor is back at the left edge of column 0 after the selectable, though on the next
    // line; only its x is used.
    const float x0 = ImGui::GetCursorScreenPos().x;
    // 4. Colour stripe.
    if (auto it = settings.trackColors.find(wideToUtf8(path)); it != settings.trackColors.end() && it->second > 0)
        dl->AddRectFilled(ImVec2(x0, top + 2.0f * u), ImVec2(x0 + 3.0f * u, bottom - 2.0f * u), colourTag(it->second));
    // 5. Column "#" and the title colour.
    ui::Color titleCol = missing ? missingCol : (played ? playedCol : pal.text);
    // Sixteen bytes hold the longest int32_t text, 11 characters, and its terminator.
    char num[16];
    std::snprintf(num, sizeof num, "%d", r.listPos + 1);
    if (deck >= 0) {
        // The deck bar ends at x0 - u and the colour stripe starts at x0, so a row that has both
        // shows both.
        dl->AddRectFilled(ImVec2(x0 - 4.0f * u, top + 3.0f * u), ImVec2(x0 - u, bottom - 3.0f * u), deckCol, 1.5f * u);
        ui::drawIcon(dl, F.playing[deck] ? ui::Icon::Play : ui::Icon::Pause, ImVec2(x0 + 9.0f * u, top + F.rowH * 0.5f),
                     12.0f * u, deckCol);
        // The number moves from 4 u to 18 u to clear the icon in front of it.
        if (rowsFromPlaylist) dl->AddText(font, 0.85f * fs, ImVec2(x0 + 18.0f * u, textY + u), deckCol, num);
        // The deck colour replaces the missing or played colour, so a loaded track is recognised
        // first.
        titleCol = deckCol;
    } else if (rowsFromPlaylist) {
        dl->AddText(font, 0.85f * fs, ImVec2(x0 + 4.0f * u, textY + u), pal.textDim, num);
    } else if (played) {
        // The check appears only outside playlists, where the column has no number to show; in a
        // playlist the dimmed title alone tells that the track was played.
        ui::drawIcon(dl, ui::Icon::Check, ImVec2(x0 + 10.0f * u, top + F.rowH * 0.5f), 12.0f * u, pal.textDim);
    }

    // 6. TEMA. At density 0 the cover square (side row height - 8 u) comes first.
    if (ImGui::TableSetColumnIndex(1)) {
        const float cx = ImGui::GetCursorScreenPos().x;
        const float right = cx + ImGui::GetContentRegionAvail().x;
        const float side = F.rowH - 8.0f * u;
        // With u = 1 and a row of 36 the cover is 28 wide, and the text starts 38 to the right of
        // the cell. Other densities start at the cell's edge.
        const float textX = F.density <= 0 ? cx + side + 10.0f * u : cx;
        std::string title = t ? t->title : r.label;
        if (F.density <= 0)
            ui::drawCover(dl, path, ImVec2(cx, top + 4.0f * u), ImVec2(cx + side, top + 4.0f * u + side), 4.0f * u,
                          title.c_str());
        const char* prefix = "";
        // Both decks are tested first, as onA and onB each hold in that case and a later branch
        // would name one deck only.
        if (onA && onB) prefix = "[DECK A+B] ";
        else if (onB) prefix = F.playing[1] ? "[DECK B ▶] " : "[DECK B] ";
        else if (onA) prefix = F.playing[0] ? "[DECK A ▶] " : "[DECK A] ";
        title = prefix + title;
        // Only a row with a record gets this suffix. One without a record shows its label in the
        // missing colour.
        if (t && t->missing) title += "  (no encontrado)";
        const float size = 1.02f * fs;
        // The room is measured with the same font and size as the drawing; a different size would
        // cut the title too early or let it run over the cell.
        dl->AddText(hf, size, ImVec2(textX, textY - u), titleCol, ui::ellipsize(title, right - textX, hf, size).c_str());
    }
    if (t) {
        // 7.
        if (ImGui::TableSetColumnIndex(2)) {
            const float cx = ImGui::GetCursorScreenPos().x;
            dl->AddText(ImVec2(cx, textY), played ? pal.textDim : ui::lerpColor(pal.text, pal.textDim, 0.25f),
                        ui::ellipsize(t->artist, ImGui::GetContentRegionAvail().x).c_str());
        }
        if (ImGui::TableSetColumnIndex(3)) {
            const float cx = ImGui::GetCursorScreenPos().x;
            dl->AddText(ImVec2(cx, textY), pal.textDim,
                        ui::ellipsize(remixText(t->title), ImGui::GetContentRegionAvail().x).c_str());
        }
        if (ImGui::TableSetColumnIndex(4)) {
            const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            // An analysed track without a tempo shows "?", a missing one that was never analysed
            // "…". The icon is left for files that can still be analysed.
            if (t->analyzed || t->missing) {
                char bpm[32];
                if (t->bpm > 0.0) std::snprintf(bpm, sizeof bpm, "%.2f", t->bpm);
                else std::snprintf(bpm, sizeof bpm, "%s", t->analyzed ? "?" : "…");
                ui::Color c = pal.textDim;
                if (t->bpm > 0.0) {
                    c = pal.text;
                    // Fitting one deck is enough for the good colour. A deck without a reference
                    // tempo (0) is passed over, and so is the deck that holds this very track,
                    // which would trivially fit itself.
                    for (int d = 0; d < 2; ++d)
                        if (F.refBpm[d] > 0.0 && decks[size_t(d)].path != t->path && tempoFits(t->bpm, F.refBpm[d]))
                            c = pal.good;
                }
                const float w = ImGui::CalcTextSize(bpm).x;
                dl->AddText(ImVec2(right - 4.0f * u - w, textY), c, bpm);
            } else {
                // The counter belongs to the whole library, so the spinner means that some
                // analysis is pending, not necessarily this track's.
                ui::drawIcon(dl, library.analysisPending.load() > 0 ? ui::Icon::Spinner : ui::Icon::History,
                             ImVec2(right - 4.0f * u - 7.0f * u, top + F.rowH * 0.5f), 13.0f * u, pal.textDim);
            }
        }
        if (ImGui::TableSetColumnIndex(5)) {
            const float cx = ImGui::GetCursorScreenPos().x;
            if (!validKey(t->key)) {
                dl->AddText(ImVec2(cx, textY), pal.textDim, t->keyAnalyzed ? "?" : "…");
            } else {
                KeyFit fit = KeyFit::None;
                for (int d = 0; d < 2; ++d) {
                    // A negative reference key means there is nothing to compare with; the deck
                    // playing this track is skipped as for the tempo.
                    if (F.refKey[d] < 0 || decks[size_t(d)].path == t->path) continue;
                    const KeyFit f = keyFitAgainst(F.refKey[d], F.refBpm[d], t->key, t->bpm);
                    // The larger enum value wins between the two decks, so the order of KeyFit's
                    // values decides which dot appears. Reordering them would change the result
                    // without a compile error.
                    if (int(f) > int(fit)) fit = f;
                }
                // Centres the 19 u chip: with u = 1 and a row of 36 it starts 8.5 below the top,
                // and the dot at chipTop + 9.5 falls on 18, the middle of the row.
                const float chipTop = top + (F.rowH - 19.0f * u) * 0.5f;
                const float w = drawKeyChip(dl, ImVec2(cx, chipTop), 19.0f * u, t->key, fit == KeyFit::Green);
                if (fit != KeyFit::None) {
                    drawFitDot(dl, fit, ImVec2(cx + w + 8.0f * u, chipTop + 9.5f * u), u);
                    // The 18 u beyond the chip take in the dot, whose ring ends about 15 u after
                    // it.
                    if (mouseIn(cx, top, cx + w + 18.0f * u, bottom)) ImGui::SetTooltip("%s", keyFitText(fit));
                }
            }
        }
        if (ImGui::TableSetColumnIndex(6) && t->duration > 0.0) {
            const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            const std::string d = formatTime(t->duration, false);
            dl->AddText(ImVec2(right - 8.0f * u - ImGui::CalcTextSize(d.c_str()).x, textY), pal.text, d.c_str());
        }
    }
    // 8. ESTILO.
    if (ImGui::TableSetColumnIndex(7)) {
        const float cx = ImGui::GetCursorScreenPos().x;
        const float avail = ImGui::GetContentRegionAvail().x;
        if (t && !t->genre.empty()) {
            dl->AddText(ImVec2(cx, textY), ui::lerpColor(pal.accent, pal.text, 0.62f),
                        ui::ellipsize(t->genre, avail).c_str());
            if (mouseIn(cx, top, cx + avail, bottom)) {
                ImGui::SetTooltip("Estilo: %s\nClic con botón central para filtrar por este estilo", t->genre.c_str());
                // A middle click replaces the whole search text with the genre, whatever was typed
                // before.
                if (ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) {
                    // At most 255 bytes, never half a UTF-8 character.
                    const size_t n = utf8CutLength(t->genre, sizeof searchQuery - 1);
                    std::memcpy(searchQuery, t->genre.data(), n);
                    searchQuery[n] = '\0';
                }
            }
        } else {
            dl->AddText(ImVec2(cx, textY), ui::withAlpha(pal.textDim, 0x6E), "—");
        }
    }
    if (t) {
        // 9.
        if (ImGui::TableSetColumnIndex(8)) {
            const float cx = ImGui::GetCursorScreenPos().x;
            // An unrated track submits its stars only while the mouse is over the cell, which
            // keeps the column quiet but lets a rating be given.
            if (t->rating > 0 || mouseIn(cx, top, cx + 90.0f * u, bottom)) {
                // The widget edits a copy, and the library hears of it only when starRating
                // reports a change.
                int rating = t->rating;
                // Stars are 14 u high at most and shrink with low rows: 36 u gives 14 u, 20 u
                // gives 12 u.
                const float size = std::min(F.rowH - 8.0f * u, 14.0f * u);
                if (ui::starRating("##val", &rating, ImVec2(cx, top + (F.rowH - size) * 0.5f), size, pal.caution,
                                   ui::withAlpha(pal.textDim, 0x78), true))
                    library.setRating(path, rating);
            }
        }
        if (ImGui::TableSetColumnIndex(9) && t->playCount > 0) {
            char n[16];
            std::snprintf(n, sizeof n, "%d", t->playCount);
            dl->AddText(ImVec2(ImGui::GetCursorScreenPos().x, textY), pal.textDim, n);
        }
        if (ImGui::TableSetColumnIndex(10) && t->firstSeen > 0) {
            const std::time_t when = std::time_t(t->firstSeen);
            std::tm tm{};
            // Zeroed so that a failed conversion draws an empty text. The date is in local time.
            char date[32] = {};
            if (localtime_r(&when, &tm)) std::strftime(date, sizeof date, "%d-%m-%Y", &tm);
            dl->AddText(ImVec2(ImGui::GetCursorScreenPos().x, textY), pal.textDim, date);
        }
    }
    // 10. ARCHIVO.
    if (ImGui::TableSetColumnIndex(11)) {
        dl->AddText(ImVec2(ImGui::GetCursorScreenPos().x, textY), pal.textDim,
                    ui::ellipsize(platform::displayUtf8(fileNameOf(path)), ImGui::GetContentRegionAvail().x).c_str());
    }
    // 11. The row's menu button.
    if (ImGui::TableSetColumnIndex(12)) {
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(cell.x, top + (F.rowH - 24.0f * u) * 0.5f));
        if (ui::iconButton("##mas", ui::Icon::More, ImVec2(24.0f * u, 24.0f * u), pal.accent, false, true, 0.6f)) {
            // Follows the right click: a row outside the selection becomes the selection, while a
            // selected one keeps the others for the menu to act on.
            if (!selected) {
                tableSelection.Clear();
                tableSelection.SetItemSelected(id, true);
            }
            // Still under the row's PushID, so this is the same id the right click opens.
            trackTableView->menuId = ImGui::GetID("ctx");
            trackTableView->menuRowPath = path;
            ImGui::OpenPopupEx(trackTableView->menuId);
        }
    }
    ImGui::PopID();
}

// Runs after the table is closed, with the frame its rows were drawn with. It first applies a drop
// recorded on a row, then offers the table's whole area as a target that appends to the list. The
// lock is taken only around the changes to the library.
void App::finishTableDrops(TrackTableFrame* frame) {
    TrackTableFrame& F = *frame;
    // Drops on rows: the list and the positions are checked again under the lock, since the
    // library may have changed since the rows were drawn.
    if (rowsFromPlaylist && F.dropRecorded) {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        const int32_t list = tableListIndex();
        // If the table's list is gone or is another one by now, the drop is discarded; writing by
        // the old index could alter the wrong playlist.
        if (list >= 0 && list == F.listIndex) {
            std::vector<std::wstring>& entries = library.playlists[size_t(list)].paths;
            if (F.dropIsMove) {
                // The valid positions, sorted and without duplicates, give the number of entries
                // to select after the move: {5, 2, 2} in a list of ten becomes {2, 5}, two
                // entries.
                std::vector<int32_t> inside;
                for (int32_t p : F.dropMoved)
                    if (p >= 0 && size_t(p) < entries.size()) inside.push_back(p);
                std::sort(inside.begin(), inside.end());
                inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
                const int32_t n = moveListEntries(entries, F.dropPos, F.dropMoved);
                // The moved entries are selected as one block from n. With n = 1 and two entries
                // the ids are 0x80000002 and 0x80000003. A negative n leaves the selection alone.
                if (n >= 0) {
                    tableSelection.Clear();
                    for (size_t k = 0; k < inside.size(); ++k)
                        tableSelection.SetItemSelected(ImGuiID(uint32_t(n) + uint32_t(k) + 1u) | kPlaylistIdBit, true);
                }
            } else if (!F.dropPaths.empty()) {
                // Clamped to the list: position 12 in a list of 9 inserts at 9, its end. Otherwise
                // the paths go in front of the row they were dropped on, in their dragged order.
                const size_t at = std::min(size_t(std::max(F.dropPos, 0)), entries.size());
                entries.insert(entries.begin() + std::ptrdiff_t(at), F.dropPaths.begin(), F.dropPaths.end());
            }
            library.markListsChanged();
        }
        // Cleared even when the drop was discarded, so the next drag does not inherit this source.
        dragSourceList = ui::kNoDragSource;
    }
    // Below the last row: the whole table is the target; the rows, being smaller, win where
    // they are.
    if (rowsFromPlaylist) {
        const ImRect rect(ImVec2(trackTableRect.x0, trackTableRect.y0), ImVec2(trackTableRect.x1, trackTableRect.y1));
        if (ImGui::BeginDragDropTargetCustom(rect, ImGui::GetID("finlista"))) {
            const std::vector<std::wstring> paths = ui::acceptTrackDrop();
            if (!paths.empty()) {
                const int32_t list = F.listIndex;
                // Entries dragged from this same list in stored order are not appended again; such
                // a drop only ends the drag.
                if (list >= 0 && dragSourceList != list) {
                    std::lock_guard<std::recursive_mutex> lock(library.mutex);
                    // The list is compared again under the lock, since it may have changed after
                    // the rows were drawn.
                    if (tableListIndex() == list) library.addToPlaylist(list, paths);
                }
                dragSourceList = ui::kNoDragSource;
            }
            ImGui::EndDragDropTarget();
        }
    }
}

}  // namespace zol
