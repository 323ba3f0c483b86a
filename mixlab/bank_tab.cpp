// Tab 1 of the lab, the A→B transition bank: both tracks on strips with their hot cues and the
// blend window, the controls row (blend length, best crossing, live rehearsal, save as idea), the
// fit summary with its crossfade diagram, harmonic suggestions for B and the send line.
#include "analysis/key_notation.h"
#include "app/app.h"
#include "app/text.h"
#include "mixlab/bank_rules.h"
#include "mixlab/lab_frame.h"
#include "mixlab/lab_state.h"
#include "mixlab/lab_text.h"
#include "mixlab/mix_ideas.h"
#include "mixlab/send_widget.h"
#include "mixlab/transition_rating.h"
#include "ui/browser/track_drag.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace zol {

namespace {

// Both caps count rows that passed the filters, not tracks looked at, so a narrow search may still
// walk the whole library.
constexpr size_t kPickerRows = 120;
constexpr size_t kSuggestionRows = 60;
// A candidate needs a score of at least 78 and a diff of at most 6.0; values exactly on either
// limit are kept.
constexpr int32_t kSuggestionMinScore = 78;
constexpr double kSuggestionMaxGap = 6.0;

// Zero, negative, NaN and infinite tempos give the placeholder. The explicit round sends halves
// away from zero, so 126.5 reads 127, where printf alone would round the tie to even and show 126.
std::string tempoText(double bpm) {
    if (!(std::isfinite(bpm) && bpm > 0.0)) return kNoKeyText;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", std::round(bpm));
    return buf;
}

// The clamped choice is used as the index because the table has just three entries; choice 1 gives
// 16 beats.
int32_t blendBeats() { return kBlendBeats[mixLab.blendChoiceClamped()]; }

// These return references into mixLab, so a column that assigns through them changes the pair that
// the controls, the summary and the send line read later in the same frame.
std::wstring& sidePath(int side) { return side == 0 ? mixLab.pairPathA : mixLab.pairPathB; }
double& sidePoint(int side) { return side == 0 ? mixLab.exitSec : mixLab.entrySec; }

// The suggestion list rates every library track each frame: genres are folded once each.
const std::string& foldedGenre(const std::string& genre) {
    // Keyed by the raw genre and kept for the life of the program. References to mapped values
    // survive later inserts, which drawBankSuggestions needs: it holds A's folded genre while the
    // loop adds others. There is no lock, so calls must stay on one thread.
    static std::unordered_map<std::string, std::string> folds;
    auto it = folds.find(genre);
    if (it == folds.end()) it = folds.emplace(genre, foldForSearch(genre)).first;
    return it->second;
}

} // namespace

// Gives the track of one side as a cached copy with default section markers filled in, or null
// when the path is not in the library. The library's own entry is not touched. The pointer leads
// into the side's view, so a later call for the same side may overwrite what it points to.
const LibraryTrack* App::bankTrack(int side) {
    const std::wstring& path = sidePath(side);
    const LibraryTrack* t = library.find(path);
    if (!t) return nullptr;
    BankView& v = mixLab.bankViews[size_t(side)];
    const int64_t revision = library.revision.load();
    // Both conditions are needed: the path catches another track being chosen, the revision
    // catches an edit to the same one. While neither changes, the copy and its markers are reused
    // from frame to frame.
    if (v.path != path || v.revision != revision) {
        v.path = path;
        v.revision = revision;
        v.track = *t;
        v.invented = defaultSectionMarkers(v.track);
    }
    return &v.track;
}

// Runs the same marker step as bankTrack, but on the library's own entry, which makes the proposed
// cues permanent. When the track is gone or the step reports nothing added, it returns before
// marking, saving or showing a status.
void App::storeBankMarkers(int side) {
    LibraryTrack* t = library.find(sidePath(side));
    if (!t || !defaultSectionMarkers(*t)) return;
    library.markChanged(t->path);
    library.saveInBackground();
    trackListDirty = true;
    setStatus("Marcas de sección guardadas como Hot Cues en «" + t->title + "».", false);
}

namespace {

// Draws one side and edits it in place: the picker, the deck button and a drop change the path,
// while the strip, the slider and the cue list change the point. Both columns use the same widget
// names, so the caller must push the side as an ID first.
void drawBankColumn(App& app, int side, float s) {
    const ui::Palette& p = ui::palette;
    const ui::Color colour = side == 0 ? p.accent : p.accent2;
    std::wstring& path = sidePath(side);
    double& point = sidePoint(side);
    const LibraryTrack* t = app.bankTrack(side);

    // Heading, picker, deck button.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui::toVec4(colour), "%s",
                       side == 0 ? "PISTA A · SALIDA (OUTRO / BREAK)" : "PISTA B · ENTRADA (INTRO / SUBIDA)");
    ImGui::SameLine(0, 10 * s);
    if (ImGui::SmallButton("Elegir canción…")) ImGui::OpenPopup("ek_pick_lab_popup");
    if (ImGui::BeginPopup("ek_pick_lab_popup")) {
        ImGui::SetNextItemWidth(280 * s);
        ImGui::InputTextWithHint("##srch_lab", "Buscar canción, artista o estilo…", mixLab.pickerQuery,
                                 sizeof mixLab.pickerQuery);
        if (ImGui::BeginChild("lab_list_pop", ImVec2(460 * s, 260 * s))) {
            // The typed text is folded once per frame and then looked up in each track's
            // searchText; an empty query lets every track that isn't missing through.
            const std::string query = foldForSearch(mixLab.pickerQuery);
            size_t shown = 0;
            for (const LibraryTrack& c : app.library.tracks) {
                if (shown >= kPickerRows) break;
                if (c.missing) continue;
                if (!query.empty() && c.searchText.find(query) == std::string::npos) continue;
                ++shown;
                std::string label;
                if (!c.artist.empty()) label += c.artist + " - ";
                // The row number after ## is hidden but belongs to the widget ID, so two tracks
                // with the same artist, title, key, tempo and genre remain separate rows.
                label += c.title + "  [" + camelotCode(c.key) + " · " + tempoText(c.bpm) + " · " +
                         (c.genre.empty() ? std::string("Sin estilo") : c.genre) + "]##" + std::to_string(shown);
                if (ImGui::Selectable(label.c_str(), c.path == path)) {
                    path = c.path;
                    ImGui::CloseCurrentPopup();
                }
            }
        }
        // EndChild has to run even when BeginChild returns false, unlike EndPopup, which belongs
        // inside its if.
        ImGui::EndChild();
        ImGui::EndPopup();
    }
    ImGui::SameLine(0, 4 * s);
    // The button comes first in the condition so that it is drawn even when the deck is empty; a
    // click then leaves the path as it was.
    if (ImGui::SmallButton(side == 0 ? "Tomar Plato A" : "Tomar Plato B") && !app.decks[size_t(side)].path.empty())
        path = app.decks[size_t(side)].path;
    t = app.bankTrack(side);  // the picker or the deck button may have changed it
    // The test on t must come first. For an unknown path bankTrack returns before touching the
    // view, so the invented flag there would still describe the previous track.
    if (t && mixLab.bankViews[size_t(side)].invented) {
        ImGui::SameLine(0, 4 * s);
        if (ImGui::SmallButton("Guardar marcas en la pista")) {
            app.storeBankMarkers(side);
            // Fetched again because storing changed the library entry, and the rest of the column
            // should draw from a current view.
            t = app.bankTrack(side);
        }
    }

    // Title line.
    if (t) {
        ImGui::PushFont(app.headFont, 16 * s);
        ImGui::TextUnformatted(t->title.c_str());
        ImGui::PopFont();
        char line[512];
        std::snprintf(line, sizeof line, "%s   ·   %s   ·   %.2f BPM   ·   %s",
                      t->artist.empty() ? "Artista" : t->artist.c_str(), t->genre.empty() ? "Sin estilo" : t->genre.c_str(),
                      std::isfinite(t->bpm) ? t->bpm : 0.0, camelotCode(t->key));
        ImGui::TextDisabled("%s", line);
    } else {
        ImGui::TextDisabled("Arrastra una pista aquí o cárgala desde un plato");
    }

    // Strip with the hot cues and the blend window.
    const double D = stripLength(t ? t->duration : 0.0);
    const double blend = blendSeconds(blendBeats(), t ? t->bpm : 0.0);
    const float W = std::max(ImGui::GetContentRegionAvail().x - 6 * s, 180 * s);
    const float H = 48 * s;
    const ImVec2 tl = ImGui::GetCursorScreenPos();
    const ImVec2 br(tl.x + W, tl.y + H);
    // The strip's screen rectangle is published as left, top, right, bottom, and is written even
    // when no track is loaded.
    float* rect = mixLabFrame.bankStrip[side];
    rect[0] = tl.x, rect[1] = tl.y, rect[2] = br.x, rect[3] = br.y;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(tl, br, p.waveBg, 5 * s);
    dl->AddRect(tl, br, p.border, 5 * s, 0, 1.0f);
    if (t) {
        const ui::Color text = ui::textColorOn(colour);
        for (int n = 1; n <= kHotCueCount; ++n) {
            const double c = t->hotCues[size_t(n - 1)];
            // Skips cues that are unset, negative or past the strip's length, which would
            // otherwise be drawn outside the box.
            if (!(std::isfinite(c) && c >= 0.0 && c <= D)) continue;
            // Time maps linearly to pixels: on a 240 s strip 400 px wide, a cue at 60 s lands 100
            // px from the left edge.
            const float x = tl.x + W * float(c / D);
            dl->AddLine(ImVec2(x, tl.y + 2), ImVec2(x, br.y - 2), ui::withAlpha(colour, 0x96), 1.5f * s);
            dl->AddRectFilled(ImVec2(x, tl.y + 2), ImVec2(x + 13 * s, tl.y + 15 * s), colour, 2 * s);
            const char digit[2] = {char('0' + n), 0};
            dl->AddText(app.headFont, 10 * s, ImVec2(x + 3 * s, tl.y + 2), text, digit);
        }
        // Both ends are clamped to the strip, so a window that starts near the end is cut at the
        // right edge; the width then has a floor of 4 units to keep it visible.
        const float x0 = tl.x + W * float(std::clamp(point / D, 0.0, 1.0));
        const float x1 = tl.x + W * float(std::clamp((point + blend) / D, 0.0, 1.0));
        const ImVec2 w0(x0, tl.y + 4 * s), w1(std::max(x1, x0 + 4 * s), br.y - 4 * s);
        dl->AddRectFilled(w0, w1, ui::withAlpha(p.caution, 0x4B), 3 * s);
        dl->AddRect(w0, w1, p.caution, 3 * s, 0, 2 * s);
    }
    // Click and drop.
    if (ImGui::InvisibleButton("##lab_wave_bar", ImVec2(W, H)) && t)
        point = stripClickPoint(D, (ImGui::GetIO().MousePos.x - tl.x) / W, blend);
    if (ImGui::BeginDragDropTarget()) {
        const std::vector<std::wstring> dropped = ui::acceptTrackDrop();
        // One strip holds one track, so the first path is taken when several are dropped together.
        if (!dropped.empty()) path = dropped.front();
        ImGui::EndDragDropTarget();
    }

    // Slider on the point.
    ImGui::SetNextItemWidth(130 * s);
    // The floor of 10 s leaves the slider a range to move in when the blend nearly fills the
    // track: 12 s less a 7.6 s blend would leave 4.4 s. The limits are variables because
    // SliderScalar takes them by pointer.
    const double zero = 0.0, top = std::max(D - blend, 10.0);
    ImGui::SliderScalar(side == 0 ? "Salida A (s)" : "Entrada B (s)", ImGuiDataType_Double, &point, &zero, &top,
                        "%.1f s");
    // Hot cue picker.
    if (t) {
        ImGui::SameLine(0, 8 * s);
        const char* comboLabel = side == 0 ? "Elegir Cue A" : "Elegir Cue B";
        const float labelWidth = ImGui::CalcTextSize(comboLabel).x + ImGui::GetStyle().ItemInnerSpacing.x;
        // A combo draws its label to the right of the box, so the label's width is taken off first
        // to keep it inside the column; the box itself does not go below 120 units.
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - labelWidth - 6 * s, 120 * s));
        if (ImGui::BeginCombo(comboLabel, "Saltar a Hot Cue…")) {
            for (int n = 1; n <= kHotCueCount; ++n) {
                const double c = t->hotCues[size_t(n - 1)];
                if (!(std::isfinite(c) && c >= 0.0)) continue;
                const std::string& name = t->cueNames[size_t(n - 1)];
                char label[160];
                std::snprintf(label, sizeof label, "Cue %d · %s (%s)", n, name.empty() ? "Punto" : name.c_str(),
                              formatTime(c, false).c_str());
                ImGui::PushID(n);
                if (ImGui::Selectable(label, false)) point = c;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
}

// Saves the current pair as an idea, or does nothing if either track is not in the library. The
// score and relation are worked out again here and stored with the titles, so the idea keeps the
// values of this moment.
void saveBankIdea(App& app) {
    const LibraryTrack* a = app.library.find(mixLab.pairPathA);
    const LibraryTrack* b = app.library.find(mixLab.pairPathB);
    if (!a || !b) return;
    int32_t keyScore = 0;
    std::string relation;
    double diff = 0.0, pitch = 0.0;
    const int32_t score = rateTransition(*a, *b, true, keyScore, relation, diff, pitch);
    MixIdea idea;
    idea.pathA = mixLab.pairPathA;
    idea.pathB = mixLab.pairPathB;
    idea.titleA = a->title;
    idea.titleB = b->title;
    idea.note = relation;
    idea.exitSec = mixLab.exitSec;
    idea.entrySec = mixLab.entrySec;
    // Stores the beat count itself, such as 16, and not the position in the combo.
    idea.beats = blendBeats();
    idea.rating = mixLab.ideaRating;
    idea.score = score;
    mixLab.ideas.push_back(std::move(idea));
    // Must follow the push_back, or the new idea would not be among those saved.
    saveMixIdeas();
    app.setStatus("Pareja A→B guardada en Ideas de Mezcla ★", false);
}

void drawBankControls(App& app, float s) {
    const ui::Palette& p = ui::palette;
    // Turns on the three buttons below only when both paths are found in the library.
    const bool both = app.library.find(mixLab.pairPathA) && app.library.find(mixLab.pairPathB);
    ImGui::Spacing();
    // Blend length.
    ImGui::SetNextItemWidth(190 * s);
    static const char* const kBlendLabels[3] = {"8 pulsos (corte rápido)", "16 pulsos (estándar club)",
                                                "32 pulsos (progresivo largo)"};
    // Combo edits a local copy, and mixLab is written only when the user picks an entry.
    int choice = mixLab.blendChoiceClamped();
    if (ImGui::Combo("Fundido", &choice, kBlendLabels, 3)) mixLab.blendChoice = choice;
    // Best crossing between hot cues.
    ImGui::SameLine(0, 8 * s);
    if (ui::button("Buscar mejor cruce entre Hot Cues", p.accent, false, ImVec2(220 * s, 26 * s), both, app.headFont,
                   12.5f * s)) {
        // The bank copies are passed on purpose of the markers: proposed section cues take part in
        // the search even if they have not been stored in the library.
        const LibraryTrack* a = app.bankTrack(0);
        const LibraryTrack* b = app.bankTrack(1);
        if (a && b) suggestTransitionPoints(*a, *b, blendBeats());
    }
    // Live rehearsal of the transition.
    ImGui::SameLine(0, 8 * s);
    // Read once, so that the label, the colour and the action of the click agree within the frame
    // even though the click changes the state.
    const bool running = app.labRehearsal.running;
    const std::string label =
        labShownText(running ? "⏹ Detener Ensayo en Vivo" : "▶ Ensayar Transición en Vivo (15 s)", app.headFont) +
        "###lab_rehearse";
    if (ui::button(label.c_str(), running ? p.danger : p.caution, true, ImVec2(245 * s, 26 * s), both, app.headFont)) {
        if (running) app.stopLabRehearsal();
        else app.startLabRehearsal();
    }
    // Save the pair as a mix idea.
    ImGui::SameLine(0, 8 * s);
    if (ui::button("★ Guardar en Ideas", p.accent3, false, ImVec2(145 * s, 26 * s), both, app.headFont))
        saveBankIdea(app);
}

// Needs both tracks and draws nothing otherwise. Holding both pointers at once is fine because
// each side has its own view.
void drawBankSummary(App& app, float s) {
    const LibraryTrack* a = app.bankTrack(0);
    const LibraryTrack* b = app.bankTrack(1);
    if (!a || !b) return;
    const ui::Palette& p = ui::palette;
    int32_t keyScore = 0;
    std::string relation;
    double diff = 0.0, pitch = 0.0;
    const int32_t score = rateTransition(*a, *b, true, keyScore, relation, diff, pitch);
    char line[512];
    std::snprintf(line, sizeof line,
                  "ENCAJE A→B: %d / 100   ·   %s (%s → %s)   ·   Ajuste de pitch en B: %+.2f %%   ·   Estilos: %s → %s",
                  score, relation.c_str(), camelotCode(a->key), camelotCode(b->key), pitch,
                  a->genre.empty() ? kNoKeyText : a->genre.c_str(), b->genre.empty() ? kNoKeyText : b->genre.c_str());
    // The text goes through "%s" so that a percent sign in a genre or in the line itself is not
    // read as a format. From 75 up the line takes the good colour, below that the caution colour.
    ImGui::TextColored(ui::toVec4(score >= 75 ? p.good : p.caution), "%s", labShownText(line).c_str());

    // The crossfade diagram: A falls while B rises, the low-EQ swap in the middle.
    const float W = std::max(ImGui::GetContentRegionAvail().x - 4 * s, 240 * s);
    const float H = 42 * s;
    const ImVec2 tl = ImGui::GetCursorScreenPos();
    const ImVec2 br(tl.x + W, tl.y + H);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(tl, br, p.waveBg, 5 * s);
    dl->AddRect(tl, br, p.border, 5 * s);
    // The diagram is a fixed scheme, not drawn to the blend's length: with W at 500 the fade runs
    // from 90 to 410 and the swap line stands at 250. Just the two time labels and the moving line
    // follow the data.
    const float xL = tl.x + 0.18f * W, xR = tl.x + 0.82f * W, xM = (xL + xR) / 2;
    const float yTop = tl.y + 8 * s, yBottom = br.y - 7 * s;
    dl->AddLine(ImVec2(tl.x + 6 * s, yTop), ImVec2(xL, yTop), p.accent, 2.2f * s);
    dl->AddLine(ImVec2(xL, yTop), ImVec2(xR, yBottom), p.accent, 2.2f * s);
    dl->AddLine(ImVec2(xL, yBottom), ImVec2(xR, yTop), p.accent2, 2.2f * s);
    dl->AddLine(ImVec2(xR, yTop), ImVec2(br.x - 6 * s, yTop), p.accent2, 2.2f * s);
    dl->AddLine(ImVec2(xM, tl.y + 2 * s), ImVec2(xM, br.y - 2 * s), ui::withAlpha(p.caution, 0xB4), 1.5f * s);
    const std::string exitText = "A sale: " + formatTime(mixLab.exitSec, false);
    const std::string entryText = "B entra: " + formatTime(mixLab.entrySec, false);
    const std::string swapText = labShownText("⚡ EQ LOW SWAP", app.headFont);
    dl->AddText(app.headFont, 10.5f * s, ImVec2(tl.x + 10 * s, tl.y + 12 * s), p.accent, exitText.c_str());
    dl->AddText(app.headFont, 10.5f * s, ImVec2(xM - 46 * s, tl.y + 3 * s), p.caution, swapText.c_str());
    dl->AddText(app.headFont, 10.5f * s, ImVec2(xR + 8 * s, tl.y + 12 * s), p.accent2, entryText.c_str());
    if (app.labRehearsal.running && app.decks[0].track) {
        const LabRehearsal& r = app.labRehearsal;
        // Progress through the rehearsal, from the lead-in before the exit to the end of the tail.
        // If lead-in, blend and tail were 4, 8 and 3 s, the deck standing at the exit point would
        // give 4 / 15, about 0.27. It reads the rehearsal's own exit and blend, so moving the
        // sliders meanwhile doesn't shift the line.
        const double f = std::clamp((app.deckPosition(0) - (r.exitSec - kRehearsalLeadIn)) /
                                        (r.blendSec + kRehearsalLeadIn + kRehearsalTail),
                                    0.0, 1.0);
        const float x = tl.x + W * float(f);
        dl->AddLine(ImVec2(x, tl.y), ImVec2(x, br.y), 0xFFFFFFFFu, 2.5f * s);
    }
    // Draw-list calls do not move the layout cursor; this reserves the diagram's height plus a
    // 4-unit gap so that the next widget doesn't cover it.
    ImGui::Dummy(ImVec2(W, (42 + 4) * s));
}

void drawBankSuggestions(App& app, float s) {
    const LibraryTrack* a = app.library.find(mixLab.pairPathA);
    if (!a) return;
    // Leaves the list out when the window is too low, with 36 units counted for the send line
    // below.
    if (ImGui::GetContentRegionAvail().y <= 85 * s + 36 * s) return;
    const ui::Palette& p = ui::palette;
    ImGui::TextDisabled("SUGERENCIAS ARMÓNICAS PARA PISTA A (clic para probar como Pista B):");
    // Takes the remaining height less the send line and a margin: at s = 1, 200 px left after the
    // heading give a 146 px table that scrolls inside itself.
    const float h = ImGui::GetContentRegionAvail().y - 36 * s - 18 * s;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("ek_lab_quick_b", 6, flags, ImVec2(0, h))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("ENCAJE", ImGuiTableColumnFlags_WidthFixed, 64 * s);
    ImGui::TableSetupColumn("CANDIDATA B", ImGuiTableColumnFlags_WidthStretch, 1.6f);
    ImGui::TableSetupColumn("ARTISTA", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("ESTILO", ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn("BPM / CLAVE", ImGuiTableColumnFlags_WidthFixed, 95 * s);
    ImGui::TableSetupColumn("RELACIÓN", ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableHeadersRow();

    const std::string& genreA = foldedGenre(a->genre);
    const std::wstring pathA = a->path;
    size_t shown = 0;
    // Rows follow library order and are not sorted by score; the loop ends at the sixtieth match,
    // so tracks further on are not rated in that frame.
    for (size_t i = 0; i < app.library.tracks.size() && shown < kSuggestionRows; ++i) {
        const LibraryTrack& c = app.library.tracks[i];
        if (c.missing || c.path == pathA) continue;
        int32_t keyScore = 0;
        const char* relation = "";
        double diff = 0.0, pitch = 0.0;
        const int32_t score =
            rateTransitionFolded(*a, a->key, genreA, c, foldedGenre(c.genre), true, keyScore, &relation, diff, pitch);
        if (score < kSuggestionMinScore || diff > kSuggestionMaxGap) continue;
        ++shown;
        ImGui::TableNextRow();
        // The score text serves as the selectable's label and often repeats, so the track index
        // keeps the row IDs apart.
        ImGui::PushID(int(i));
        ImGui::TableSetColumnIndex(0);
        char label[24];
        std::snprintf(label, sizeof label, "%d / 100", score);
        if (ImGui::Selectable(label, c.path == mixLab.pairPathB, ImGuiSelectableFlags_SpanAllColumns)) {
            // From here on the new B is in force for the rest of the frame: the highlight in this
            // row and the send line already use it.
            mixLab.pairPathB = c.path;
            suggestTransitionPoints(*a, c, blendBeats());
        }
        // Hover and the drag source both refer to the last submitted item, so they have to stay
        // right after the selectable and before the other cells.
        const bool highlighted = c.path == mixLab.pairPathB || ImGui::IsItemHovered();
        if (ImGui::BeginDragDropSource()) {
            // Dragging a row carries the pair, A first and then the candidate, without making it
            // the current B.
            ui::setTrackDragPayload({pathA, c.path});
            ImGui::TextUnformatted("Arrastrando pareja A→B");
            ImGui::EndDragDropSource();
        }
        ImGui::TableSetColumnIndex(1);
        // Starts as the normal text colour and may be changed by deckStateTag; a difference
        // afterwards also highlights the artist cell.
        uint32_t colour = p.text;
        const std::string title = deckStateTag(c.path, c.title, colour);
        ImGui::TextColored(ui::toVec4(colour), "%s", labShownText(title).c_str());
        ImGui::TableSetColumnIndex(2);
        labArtistCell(c.artist, highlighted || colour != p.text);
        ImGui::TableSetColumnIndex(3);
        ImGui::TextColored(ui::toVec4(p.accent), "%s", c.genre.c_str());
        ImGui::TableSetColumnIndex(4);
        ImGui::Text("%.1f · %s", std::isfinite(c.bpm) ? c.bpm : 0.0, camelotCode(c.key));
        ImGui::TableSetColumnIndex(5);
        ImGui::TextUnformatted(relation);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

} // namespace

// The columns run first because they can change the pair and the points that everything below
// reads. The send line comes last, so it also picks up a B chosen in the suggestions during the
// same frame.
void App::drawBankTab(float s) {
    // The two columns: both sides show the section markers the lab proposes (bankTrack); nothing is stored
    // unless the user asks.
    if (ImGui::BeginTable("mixlab_ab_cols", 2, ImGuiTableFlags_BordersInnerV)) {
        for (int side = 0; side < 2; ++side) {
            ImGui::TableNextColumn();
            ImGui::PushID(side);
            drawBankColumn(*this, side, s);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Controls, the pair's fit and the suggestions.
    drawBankControls(*this, s);
    drawBankSummary(*this, s);
    drawBankSuggestions(*this, s);
    // Send the pair to a playlist.
    std::vector<std::wstring> send;
    if (!mixLab.pairPathA.empty()) send.push_back(mixLab.pairPathA);
    // A track paired with itself is sent once; with different tracks A precedes B.
    if (!mixLab.pairPathB.empty() && mixLab.pairPathB != mixLab.pairPathA) send.push_back(mixLab.pairPathB);
    sendToPlaylistWidget(send, "⚡ Enviar Par A→B a Playlist");
}

} // namespace zol
