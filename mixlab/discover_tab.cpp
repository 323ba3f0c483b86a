// Tab 0 of the lab: the reference line with its song picker, the filter row, the candidate list
// with the key wheel beside it, the table of candidates with selection, drag and menu, and the
// pair and send controls under it.
#include "analysis/key_notation.h"
#include "app/app.h"
#include "app/text.h"
#include "mixlab/discover_list.h"
#include "mixlab/lab_frame.h"
#include "mixlab/lab_state.h"
#include "mixlab/lab_text.h"
#include "mixlab/send_widget.h"
#include "mixlab/transition_rating.h"
#include "ui/browser/track_drag.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zol {

namespace {

// The picker submits each matching row without a clipper, so this cap bounds the work of a frame
// while the popup is open.
constexpr size_t kPickerRows = 120;
// Rows past this cap stay in mixLab.candidates: they are still counted beside the wheel and, when
// selected, still dragged and sent.
constexpr size_t kTableRows = 250;

// A zero, negative, infinite or NaN tempo gives the placeholder text. Rounding comes before
// printing so that halves go up: 126.5 shows as 127, where "%.0f" alone can print 126 because it
// rounds ties to even.
std::string tempoText(double bpm, bool withUnit) {
    if (!(std::isfinite(bpm) && bpm > 0.0)) return kNoKeyText;
    char buf[32];
    std::snprintf(buf, sizeof buf, withUnit ? "%.0f BPM" : "%.0f", std::round(bpm));
    return buf;
}

// Makes the reference and the given track the A→B pair and opens the bank.
void planPair(Library& library, const std::wstring& pathB) {
    mixLab.pairPathA = mixLab.referencePath;
    mixLab.pairPathB = pathB;
    const LibraryTrack* a = library.find(mixLab.pairPathA);
    const LibraryTrack* b = library.find(mixLab.pairPathB);
    // Points are suggested only when both paths are found in the library; the pair is set and the
    // bank opens either way.
    if (a && b) suggestTransitionPoints(*a, *b, 16);
    mixLab.tab = 1;
}

// The drop, the picker and the two deck buttons all write mixLab.referencePath. The candidates are
// rebuilt later in the same frame, so the list follows a new reference at once, while the text
// drawn here changes on the next frame.
void drawDiscoverReferenceLine(App& app, float s) {
    ImGui::TextColored(ui::toVec4(ui::palette.accent), "REFERENCIA A:");
    ImGui::SameLine(0, 6 * s);
    if (const LibraryTrack* ref = app.library.find(mixLab.referencePath)) {
        std::string text;
        if (!ref->artist.empty()) text += ref->artist + " — ";
        text += ref->title + "   [" + camelotCode(ref->key) + " · " + tempoText(ref->bpm, true) + " · " +
                (ref->genre.empty() ? std::string("Sin estilo") : ref->genre) + "]";
        ImGui::TextUnformatted(text.c_str());
    } else {
        ImGui::TextDisabled("Selecciona una pista en la biblioteca o en un plato");
    }
    // Dear ImGui ties a drop target to the last submitted item, here the reference text or its
    // placeholder, so nothing may be drawn between that text and this call.
    if (ImGui::BeginDragDropTarget()) {
        const std::vector<std::wstring> dropped = ui::acceptTrackDrop();
        // Of several dropped tracks only the first becomes the reference; an empty result leaves
        // it as it was.
        if (!dropped.empty()) mixLab.referencePath = dropped.front();
        ImGui::EndDragDropTarget();
    }

    ImGui::SameLine(0, 12 * s);
    if (ImGui::SmallButton("Elegir canción…##pick_ref")) ImGui::OpenPopup("ek_pick_ref_popup");
    if (ImGui::BeginPopup("ek_pick_ref_popup")) {
        ImGui::SetNextItemWidth(280 * s);
        ImGui::InputTextWithHint("##srch_ref", "Buscar canción, artista o estilo…", mixLab.pickerQuery,
                                 sizeof mixLab.pickerQuery);
        if (ImGui::BeginChild("ref_list_pop", ImVec2(460 * s, 260 * s))) {
            // The query is folded once per frame, outside the loop, and then looked for as a plain
            // substring of each track's searchText. An empty query lets every track through that
            // is not missing.
            const std::string query = foldForSearch(mixLab.pickerQuery);
            size_t shown = 0;
            for (const LibraryTrack& t : app.library.tracks) {
                if (shown >= kPickerRows) break;
                if (t.missing) continue;
                if (!query.empty() && t.searchText.find(query) == std::string::npos) continue;
                ++shown;
                std::string label;
                if (!t.artist.empty()) label += t.artist + " - ";
                // What follows "##" is not displayed but is part of the widget's identity, so two
                // tracks with the same artist, title, key, tempo and genre still get separate
                // rows.
                label += t.title + "  [" + camelotCode(t.key) + " · " + tempoText(t.bpm, false) + " · " +
                         (t.genre.empty() ? std::string("Sin estilo") : t.genre) + "]##" + std::to_string(shown);
                if (ImGui::Selectable(label.c_str(), t.path == mixLab.referencePath)) {
                    mixLab.referencePath = t.path;
                    ImGui::CloseCurrentPopup();
                }
            }
        }
        // EndChild is due whatever BeginChild returned, unlike EndPopup, which is called only when
        // BeginPopup returned true.
        ImGui::EndChild();
        ImGui::EndPopup();
    }
    ImGui::SameLine(0, 4 * s);
    // The button stands first in the condition so that it is drawn even when the deck is empty; a
    // click then changes nothing.
    if (ImGui::SmallButton("Tomar Plato A") && !app.decks[0].path.empty()) mixLab.referencePath = app.decks[0].path;
    ImGui::SameLine(0, 4 * s);
    if (ImGui::SmallButton("Tomar Plato B") && !app.decks[1].path.empty()) mixLab.referencePath = app.decks[1].path;
}

void drawDiscoverFilters(float s) {
    ImGui::SetNextItemWidth(115 * s);
    // The limit is inclusive and in percent: at 6.0 a track with a gap of 6.0 stays in the list
    // and one with 6.1 is dropped. The pinned deck rows ignore it, like the other filters here.
    ui::valueSliderFloat("BPM máx", &mixLab.bpmTolerance, 1.0f, 15.0f, "±%.1f %%");
    ImGui::SameLine(0, 10 * s);
    ImGui::SetNextItemWidth(105 * s);
    ui::valueSliderInt("Afinidad mín", &mixLab.minAffinity, 50, 95, "%d pts");
    ImGui::SameLine(0, 10 * s);
    ImGui::Checkbox("Mismo estilo", &mixLab.sameStyleOnly);
    ImGui::SameLine(0, 8 * s);
    ImGui::Checkbox("Mitad/doble BPM", &mixLab.allowHalfDouble);
    ImGui::SameLine(0, 8 * s);
    ImGui::Checkbox("Armonía ≥85", &mixLab.strongHarmonyOnly);
    ImGui::SameLine(0, 10 * s);
    ImGui::SetNextItemWidth(160 * s);
    if (ImGui::BeginCombo("Estilo##ek_stf", mixLab.styleFilter.c_str())) {
        for (size_t i = 0; i < mixLabFrame.styleChoices.size(); ++i) {
            const std::string& style = mixLabFrame.styleChoices[i];
            // The index keeps the entries' identities apart even if two styles have the same text.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(style.c_str(), style == mixLab.styleFilter)) mixLab.styleFilter = style;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void drawDiscoverTable(App& app, float s) {
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    // When BeginTable returns false nothing was opened, and EndTable must not be called.
    if (!ImGui::BeginTable("ek_cands", 8, flags)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("AFINIDAD", ImGuiTableColumnFlags_WidthFixed, 68 * s);
    ImGui::TableSetupColumn("TEMA", ImGuiTableColumnFlags_WidthStretch, 1.6f);
    ImGui::TableSetupColumn("ARTISTA", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("ESTILO", ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn("BPM", ImGuiTableColumnFlags_WidthFixed, 58 * s);
    ImGui::TableSetupColumn("AJUSTE", ImGuiTableColumnFlags_WidthFixed, 64 * s);
    ImGui::TableSetupColumn("CLAVE", ImGuiTableColumnFlags_WidthFixed, 64 * s);
    ImGui::TableSetupColumn("RELACIÓN / CUES", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableHeadersRow();

    const ui::Palette& p = ui::palette;
    const ui::Color styleColour = ui::lerpColor(p.accent, p.text, 0.55f);
    auto& rows = mixLab.candidates;
    const size_t shown = std::min(rows.size(), kTableRows);
    ImGuiListClipper clipper;
    // Only the rows in view run the loop body, so the library lookup and text formatting are not
    // paid for all 250. The clipper counts on rows of equal height, so a cell that wraps onto a
    // second line would upset the scrolling.
    clipper.Begin(int(shown));
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            // Copied: a menu action may rebuild nothing, but loads and sends must not see a moved row.
            const MixCandidate row = rows[size_t(r)];
            // A null result leaves the other cells blank, but the row keeps its score, selection,
            // drag and menu, which need only the path.
            const LibraryTrack* t = app.library.find(row.path);
            ImGui::TableNextRow();
            // Scores repeat between rows, and a label such as "92 / 100" would clash without the
            // row number in the identity.
            ImGui::PushID(r);
            ImGui::TableSetColumnIndex(0);
            char score[24];
            std::snprintf(score, sizeof score, "%d / 100", row.score);
            const bool selected = mixLab.candidateSelection.count(row.path) > 0;
            // This selectable spans all columns and is the item that the hover test, the drag
            // source and the context menu below refer to. They must come before any other cell is
            // submitted, or they would attach to that cell instead.
            if (ImGui::Selectable(score, selected,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
                // Ctrl toggles this row; a plain click makes it the whole selection. The selection
                // holds paths, not row numbers, so it survives the list being rebuilt and sorted
                // again each frame.
                if (ImGui::GetIO().KeyCtrl) {
                    if (selected) mixLab.candidateSelection.erase(row.path);
                    else mixLab.candidateSelection.insert(row.path);
                } else {
                    mixLab.candidateSelection = {row.path};
                }
                // AllowDoubleClick makes the selectable report the second press as well, so the
                // row is selected first and then planned as track B.
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) planPair(app.library, row.path);
            }
            const bool highlighted = selected || ImGui::IsItemHovered();
            if (ImGui::BeginDragDropSource()) {
                // With rows X, Y, Z and X and Z selected, dragging Z carries X and Z, while
                // dragging Y carries only Y and leaves the selection alone.
                const std::vector<std::wstring> paths = discoverDragPaths(size_t(r));
                ui::setTrackDragPayload(paths);
                ImGui::Text("Arrastrando %zu pista(s) — suelta en una Playlist, Sidelist o Plato A/B", paths.size());
                ImGui::EndDragDropSource();
            }
            if (ImGui::BeginPopupContextItem("ctx_ek_cand")) {
                if (ImGui::MenuItem("Planificar transición A→B en Mix Lab")) planPair(app.library, row.path);
                if (ImGui::MenuItem("Cargar en el Plato A")) app.loadTrack(0, row.path, false);
                if (ImGui::MenuItem("Cargar en el Plato B")) app.loadTrack(1, row.path, false);
                if (ImGui::MenuItem("Usar como nueva Referencia A")) mixLab.referencePath = row.path;
                ImGui::Separator();
                if (ImGui::BeginMenu("Enviar a Playlist")) {
                    for (size_t i = 0; i < app.library.playlists.size(); ++i) {
                        ImGui::PushID(int(i));
                        if (ImGui::MenuItem(app.library.playlists[i].name.c_str())) {
                            // The menu follows the same rule as a drag, so it may send several
                            // rows although it was opened on one.
                            const std::vector<std::wstring> paths = discoverDragPaths(size_t(r));
                            app.library.addToPlaylist(int32_t(i), paths);
                            app.library.saveInBackground();
                            app.setStatus(std::to_string(paths.size()) + " pista(s) añadidas a «" +
                                          app.library.playlists[i].name + "» ⚡",
                                      false);
                        }
                        ImGui::PopID();
                    }
                    ImGui::EndMenu();
                }
                ImGui::EndPopup();
            }
            if (t) {
                ImGui::TableSetColumnIndex(1);
                uint32_t colour = p.text;
                // The colour starts as the plain text colour and is handed to deckStateTag before
                // use; if it comes back different, the artist cell is highlighted along with the
                // title.
                const std::string title = deckStateTag(row.path, t->title, colour);
                // Titles go through "%s" so that a percent sign in one is not read as a format.
                ImGui::TextColored(ui::toVec4(colour), "%s", title.c_str());
                ImGui::TableSetColumnIndex(2);
                labArtistCell(t->artist, highlighted || colour != p.text);
                ImGui::TableSetColumnIndex(3);
                ImGui::TextColored(ui::toVec4(styleColour), "%s", t->genre.empty() ? kNoKeyText : t->genre.c_str());
                ImGui::TableSetColumnIndex(4);
                if (std::isfinite(t->bpm) && t->bpm > 0.0) ImGui::Text("%.1f", t->bpm);
                else ImGui::TextDisabled("%s", kNoKeyText);
                ImGui::TableSetColumnIndex(5);
                // The sign is always printed: 2.34 shows as +2.3%.
                ImGui::Text("%+.1f%%", row.pitchPct);
                ImGui::TableSetColumnIndex(6);
                // The wheel code and colour are asked for only with a valid key; other values get
                // the placeholder.
                if (validKey(t->key))
                    ImGui::TextColored(ui::toVec4(ui::keyColor(keyWheelCode(t->key))), "%s", camelotCode(t->key));
                else ImGui::TextDisabled("%s", kNoKeyText);
                ImGui::TableSetColumnIndex(7);
                ImGui::Text("%s · %d cues", labShownText(row.relation).c_str(), row.hotCueCount);
            }
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

} // namespace

// The order matters: the filters are drawn before the rebuild so that a change shows in this
// frame's table, and the wheel count and the table read the rebuilt rows. A key picked on the
// wheel comes after the rebuild and reaches the list on the next frame.
void App::drawDiscoverTab(float s) {
    drawDiscoverReferenceLine(*this, s);
    drawDiscoverFilters(s);
    buildDiscoverCandidates(library);

    // Keeps 34 units free for the controls under the table, but never goes below 140: with s at 1,
    // 500 available gives 466, and 150 gives 140, which pushes the controls further down.
    const float h = std::max(ImGui::GetContentRegionAvail().y - 34 * s, 140 * s);
    if (ImGui::BeginChild("wheel_col_ek", ImVec2(195 * s, h))) {
        drawDiscoverWheel(s);
        // The number includes the pinned deck rows.
        ImGui::TextDisabled("%zu compatibles", mixLab.candidates.size());
    }
    ImGui::EndChild();
    ImGui::SameLine(0, 8 * s);
    if (ImGui::BeginChild("cand_table_ek", ImVec2(0, h))) drawDiscoverTable(*this, s);
    ImGui::EndChild();

    // Taken after the table so that a row clicked in this frame is already part of the list.
    const std::vector<std::wstring> sendList = discoverSendList();
    if (ui::button("Abrir pareja en Banco A→B", ui::palette.accent, false, ImVec2(175 * s, 26 * s), !mixLab.candidates.empty(),
                   headFont, 12.5f * s)) {
        // With several rows selected, B is the first path in the selection container's own order,
        // not the topmost row. With none selected it is the first candidate, which may be a pinned
        // deck track.
        const std::wstring pathB = !mixLab.candidateSelection.empty() ? *mixLab.candidateSelection.begin()
                                   : !mixLab.candidates.empty()       ? mixLab.candidates.front().path
                                                                      : std::wstring();
        planPair(library, pathB);
    }
    ImGui::SameLine(0, 8 * s);
    sendToPlaylistWidget(sendList, "⚡ Enviar A + Selección a Playlist");
}

} // namespace zol
