// Tab 2 of the lab, the auto-set by style: the controls row, generation (on the button and by
// itself while the set is empty), the energy graph, the set table with its reordering and drag,
// and the send line.
#include "analysis/key_notation.h"
#include "app/app.h"
#include "mixlab/auto_set.h"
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
#include <cstring>

namespace zol {

namespace {

// Keeps NaN, infinite, zero and negative tempos out of the graph's BPM range.
bool hasTempo(double bpm) { return std::isfinite(bpm) && bpm > 0.0; }

// Returns just the total for colouring the graph's lines; the partial results are dropped. The
// true allows half and double tempo, as the generation does.
int32_t transitionScore(const LibraryTrack& a, const LibraryTrack& b) {
    int32_t keyScore = 0;
    std::string relation;
    double diff = 0.0, pitch = 0.0;
    return rateTransition(a, b, true, keyScore, relation, diff, pitch);
}

// Takes the set of a finished generation.
void finishGeneration() {
    AutoSetResult r = mixLab.setJob.take();
    // Without a generated result the shown set and the typed playlist name stay untouched.
    if (!r.generated) return;
    mixLab.generatedSet = std::move(r.paths);
    // Cuts the name to the size of the edit buffer and terminates it.
    std::snprintf(mixLab.newPlaylistName, sizeof mixLab.newPlaylistName, "%s", r.name.c_str());
}

void drawAutoSetGraph(App& app, float s) {
    const auto& set = mixLab.generatedSet;
    // A line needs two points, and the horizontal spacing below divides by size - 1.
    if (set.size() < 2) return;
    const ui::Palette& p = ui::palette;
    const float W = std::max(ImGui::GetContentRegionAvail().x - 4 * s, 240 * s);
    const float H = 64 * s;
    const ImVec2 tl = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(tl, ImVec2(tl.x + W, tl.y + H), p.waveBg, 6 * s);
    dl->AddRect(tl, ImVec2(tl.x + W, tl.y + H), p.border, 6 * s, 0, 1.0f);

    // Looked up once and reused by the loops below; an entry is null when the library no longer
    // has that path.
    std::vector<const LibraryTrack*> found(set.size());
    double low = 0.0, high = 0.0;
    bool any = false;
    for (size_t i = 0; i < set.size(); ++i) {
        found[i] = app.library.find(set[i]);
        if (!found[i] || !hasTempo(found[i]->bpm)) continue;
        const double b = found[i]->bpm;
        low = any ? std::min(low, b) : b;
        high = any ? std::max(high, b) : b;
        any = true;
    }
    // Widens a narrow range so that tiny tempo differences do not fill the whole height, and keeps
    // the division below away from zero. With all tracks at 128 the range is 126 to 130 and each
    // one sits in the middle of its tempo share.
    if (high - low < 4.0) {
        low -= 2.0;
        high += 2.0;
    }
    std::vector<ImVec2> points(set.size());
    for (size_t i = 0; i < set.size(); ++i) {
        // A track that is gone from the library is drawn at half height, so the curve stays
        // connected.
        double e = 0.5;
        if (const LibraryTrack* t = found[i]) {
            // Energy makes up 55 percent of the height and tempo 45. Energy 5.5 at the set's
            // highest BPM gives 0.275 + 0.45 = 0.725; without a tempo the track gets half the
            // tempo share, 0.225.
            e = 0.55 * (trackEnergy(*t) - 1.0) / 9.0;
            e += hasTempo(t->bpm) ? 0.45 * (t->bpm - low) / (high - low) : 0.225;
        }
        // The highest point lies 14 * s below the top edge, exactly the room its label needs above
        // it. The side margins of 24 * s do the same for the first and last labels.
        points[i] = ImVec2(tl.x + 24 * s + (W - 48 * s) * float(i) / float(set.size() - 1),
                           tl.y + H - 12 * s - (H - 26 * s) * float(std::clamp(e, 0.0, 1.0)));
    }
    for (size_t i = 1; i < set.size(); ++i) {
        ui::Color c = p.good;
        if (found[i - 1] && found[i]) {
            const int32_t score = transitionScore(*found[i - 1], *found[i]);
            // From 80 good, from 65 caution, below that danger. A pair with a missing track keeps
            // the default colour, as there is nothing to rate.
            c = score >= 80 ? p.good : score >= 65 ? p.caution : p.danger;
        }
        dl->AddLine(points[i - 1], points[i], c, 2.4f * s);
    }
    // From 19 tracks on, only every second point is labelled, beginning with the first, so that
    // the codes do not overlap.
    const bool everyLabel = set.size() < 19;
    for (size_t i = 0; i < set.size(); ++i) {
        dl->AddCircleFilled(points[i], 4.2f * s, p.accent, 14);
        if (!everyLabel && i % 2 != 0) continue;
        const char* label = found[i] && validKey(found[i]->key) ? camelotCode(found[i]->key) : "";
        dl->AddText(app.headFont, 10 * s, ImVec2(points[i].x - 9 * s, points[i].y - 14 * s), p.text, label);
    }
    // Drawing through the draw list does not move the layout cursor; this reserves the space so
    // the table starts below the graph.
    ImGui::Dummy(ImVec2(W, H + 4 * s));
}

void drawAutoSetTable(App& app, float s) {
    auto& set = mixLab.generatedSet;
    const ui::Palette& p = ui::palette;
    // Leaves 34 * s below the table for the send line, but never shrinks under 100 * s.
    const float h = std::max(ImGui::GetContentRegionAvail().y - 34 * s, 100 * s);
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("ek_autoset_tbl", 7, flags, ImVec2(0, h))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, 34 * s);
    ImGui::TableSetupColumn("TEMA", ImGuiTableColumnFlags_WidthStretch, 1.5f);
    ImGui::TableSetupColumn("ARTISTA", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("ESTILO", ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn("BPM / CLAVE", ImGuiTableColumnFlags_WidthFixed, 110 * s);
    ImGui::TableSetupColumn("TRANSICIÓN", ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn("ORDEN", ImGuiTableColumnFlags_WidthFixed, 68 * s);
    ImGui::TableHeadersRow();

    // A swap asked for by "↑" or "↓": first index, applied once the table is drawn.
    size_t swapAt = set.size();
    for (size_t i = 0; i < set.size(); ++i) {
        const LibraryTrack* t = app.library.find(set[i]);
        // A track missing from the library gets no row but stays in the set. Row numbers come from
        // i, so they skip its place.
        if (!t) continue;
        ImGui::TableNextRow();
        // The arrow buttons have the same label in each row; the index gives them distinct ids.
        ImGui::PushID(int(i));
        ImGui::TableSetColumnIndex(0);
        char number[24];
        std::snprintf(number, sizeof number, "%zu", i + 1);
        // Spans the row so it can be dragged and hovered anywhere, while AllowOverlap lets the
        // arrow buttons drawn on top of it still take clicks.
        ImGui::Selectable(number, false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap);
        // Refers to the last item submitted, so it has to be read before anything else is drawn.
        const bool highlighted = ImGui::IsItemHovered();
        if (ImGui::BeginDragDropSource()) {
            // Dragging any row carries the whole set, in its current order.
            ui::setTrackDragPayload(set);
            ImGui::Text("Arrastrando sesión generada (%zu temas)", set.size());
            ImGui::EndDragDropSource();
        }
        ImGui::TableSetColumnIndex(1);
        uint32_t colour = p.text;
        // The colour goes in as the normal text colour and may come back changed; the artist cell
        // below compares it to see whether the row is marked.
        const std::string title = deckStateTag(t->path, t->title, colour);
        ImGui::TextColored(ui::toVec4(colour), "%s", labShownText(title).c_str());
        ImGui::TableSetColumnIndex(2);
        labArtistCell(t->artist, highlighted || colour != p.text);
        ImGui::TableSetColumnIndex(3);
        ImGui::TextColored(ui::toVec4(p.accent), "%s", t->genre.c_str());
        ImGui::TableSetColumnIndex(4);
        ImGui::Text("%.1f · %s", std::isfinite(t->bpm) ? t->bpm : 0.0, camelotCode(t->key));
        ImGui::TableSetColumnIndex(5);
        if (i == 0) {
            ImGui::TextDisabled("Inicio del Set");
        } else if (const LibraryTrack* prev = app.library.find(set[i - 1])) {
            int32_t keyScore = 0;
            std::string relation;
            double diff = 0.0, pitch = 0.0;
            // Rated anew on each frame, so after a swap the neighbouring rows show the scores of
            // the new order. The row refers to the entry just before it in the set.
            const int32_t score = rateTransition(*prev, *t, true, keyScore, relation, diff, pitch);
            // Two colours split at 75 here, against three split at 80 and 65 in the graph: a score
            // of 77 is good in this column and caution on the line.
            ImGui::TextColored(ui::toVec4(score < 75 ? p.caution : p.good), "%d pts · %s", score, relation.c_str());
        }
        ImGui::TableSetColumnIndex(6);
        // Both arrows name the upper row of the pair: on index 3, up stores 2 and swaps 2 with 3,
        // down stores 3 and swaps 3 with 4. Up on the first row and down on the last do nothing.
        if (ImGui::SmallButton("↑") && i >= 1) swapAt = i - 1;
        ImGui::SameLine(0, 4 * s);
        if (ImGui::SmallButton("↓") && i + 1 < set.size()) swapAt = i;
        ImGui::PopID();
    }
    ImGui::EndTable();
    // Still set.size() when no arrow was pressed, which fails this test. Swapping inside the loop
    // would change rows that are yet to be drawn.
    if (swapAt + 1 < set.size()) std::swap(set[swapAt], set[swapAt + 1]);
}

} // namespace

// Generation runs before the drawing, so a set finished in this frame is shown, reordered and
// offered for sending in the same frame.
void App::drawAutoSetTab(float s) {
    const ui::Palette& p = ui::palette;
    // Controls row.
    ImGui::SetNextItemWidth(170 * s);
    if (ImGui::BeginCombo("Estilo del Set", mixLab.setStyle.c_str())) {
        for (size_t i = 0; i < mixLabFrame.styleChoices.size(); ++i) {
            const std::string& style = mixLabFrame.styleChoices[i];
            // The index keeps entries with equal text apart.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(style.c_str(), style == mixLab.setStyle)) mixLab.setStyle = style;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine(0, 8 * s);
    ImGui::SetNextItemWidth(235 * s);
    // The clamp works on a local copy, so an out-of-range stored profile is replaced only when the
    // user picks one.
    int profile = std::clamp(mixLab.energyProfile, 0, 4);
    if (ImGui::Combo("Perfil de Curva", &profile, kEnergyProfileLabels, 5)) mixLab.energyProfile = profile;
    ImGui::SameLine(0, 8 * s);
    ImGui::SetNextItemWidth(90 * s);
    ui::valueSliderInt("Temas", &mixLab.setLength, 6, 40, "%d");
    // Holds even for a length that did not come from the slider, before it goes to begin.
    mixLab.setLength = std::clamp(mixLab.setLength, 6, 40);
    ImGui::SameLine(0, 8 * s);
    const bool haveTracks = !library.tracks.empty();
    const std::string label = labShownText("⚡ Generar Sesión Armónica", headFont);
    const bool clicked = ui::button(label.c_str(), p.accent, true, ImVec2(195 * s, 26 * s), haveTracks, headFont, 13 * s);
    // A click starts afresh; an empty set (first visit, or a pool that had nothing) tries again
    // every frame. Large pools are rated over a few frames.
    // The frame that takes the pool rates nothing unless the pool is small.
    size_t budget = kAutoSetFrameBudget;
    // A click during a running job restarts it, since begin resets the job. When begin finds no
    // pool, running() stays false, nothing is stepped and the set remains empty.
    if (haveTracks && (clicked || (mixLab.generatedSet.empty() && !mixLab.setJob.running()))) {
        mixLab.generatedSet.clear();
        mixLab.setJob.begin(library.tracks, mixLab.setStyle, mixLab.energyProfile, mixLab.setLength,
                            mixLab.referencePath);
        // The threshold is 7500 tracks: at up to 40 places, a library of that size needs at most
        // 300000 ratings and fits one frame's budget. Above it, this frame has already spent its
        // time on filtering and sorting, so it rates a single candidate.
        if (library.tracks.size() > kAutoSetFrameBudget / 40) budget = 1;
    }
    // finishGeneration ends the job through take, so the waiting text below is not drawn in the
    // frame that completes the set.
    if (mixLab.setJob.running() && mixLab.setJob.step(budget)) finishGeneration();
    if (mixLab.setJob.running()) ImGui::TextDisabled("Generando sesión…");

    drawAutoSetGraph(*this, s);
    drawAutoSetTable(*this, s);
    sendToPlaylistWidget(mixLab.generatedSet, "⚡ Añadir Auto-Set a Playlist");
}

} // namespace zol
