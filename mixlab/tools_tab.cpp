// Tab 3 of the lab, ideas and tools: the library maintenance tools (section markers for every
// track, a style for the browser's selection, the audit, the relocation), the saved A→B ideas and
// the audit's two lists with their quick fixes, and the send line of the ideas' tracks.
#include "analysis/track.h"
#include "app/app.h"
#include "app/text.h"
#include "mixlab/lab_frame.h"
#include "mixlab/lab_state.h"
#include "mixlab/lab_text.h"
#include "mixlab/library_audit.h"
#include "mixlab/mix_ideas.h"
#include "mixlab/send_widget.h"
#include "mixlab/transition_rating.h"
#include "platform/utf8.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/windows/file_helpers.h"
#include "ui/widgets/theme.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

namespace zol {

namespace {

// Limits the rows drawn, not the findings: the view button still shows the full count of warnings.
constexpr size_t kHealthRows = 200;

// ScrollY makes each list scroll inside the height its caller passes, which is what lets the
// frozen header row stay in view.
ImGuiTableFlags listFlags() {
    return ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp |
           ImGuiTableFlags_ScrollY;
}

} // namespace

// The set only answers whether a path was met before; the vector keeps the order. Ideas A→B and
// B→C give A, B, C. Empty paths are dropped.
std::vector<std::wstring> ideaSendPaths(const std::vector<MixIdea>& ideas) {
    std::vector<std::wstring> out;
    std::set<std::wstring> seen;
    for (const MixIdea& idea : ideas)
        for (const std::wstring* p : {&idea.pathA, &idea.pathB})
            if (!p->empty() && seen.insert(*p).second) out.push_back(*p);
    return out;
}

// ---- Tools

int32_t App::ensureLibraryMarkers() {
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    int32_t changed = 0;
    // Only records for which defaultSectionMarkers returns true are counted and marked as changed,
    // so a second run with nothing left to do reports 0.
    for (LibraryTrack& t : library.tracks)
        if (defaultSectionMarkers(t)) {
            ++changed;
            library.markChanged(t.path);
        }
    // One save after the loop covers all marked records. It runs in the background because the
    // caller can be a frame that holds the library lock.
    library.saveInBackground();
    trackListDirty = true;
    setStatus("Biblioteca actualizada: todas las pistas tienen Estilo y 8 Hot Cues (" + std::to_string(changed) +
                  " nuevas con Cues) ⚡",
              false);
    return changed;
}

// Works from paths, not from record pointers: the selection is read first, then each path is
// looked up under the lock, and one that is no longer in the library is skipped.
void App::assignStyleToSelection(const std::string& style) {
    const std::vector<std::wstring> paths = selectedPaths();
    std::lock_guard<std::recursive_mutex> lock(library.mutex);
    for (const std::wstring& path : paths)
        if (LibraryTrack* t = library.find(path)) {
            t->genre = style;
            // Must follow the genre assignment, so that the refresh works from the new value.
            t->refreshSearchText();
            library.markChanged(path);
        }
    library.saveInBackground();
    trackListDirty = true;
    setStatus("Estilo «" + style + "» asignado a " + std::to_string(paths.size()) + " pista(s).", false);
}

namespace {

// Runs the audit under the library lock, which auditLibrary needs because it reads the records in
// place. The lists in mixLab are cleared and refilled, so an index or reference into them does not
// outlive this call. Callers that set a status text of their own, or start the audit unasked, pass
// false for announce.
void runLabAudit(App& app, bool announce) {
    std::lock_guard<std::recursive_mutex> lock(app.library.mutex);
    auditLibrary(app.library.tracks);
    mixLab.auditDone = true;
    if (announce)
        app.setStatus("Auditoría completada: " + std::to_string(mixLab.duplicates.size()) + " posibles duplicados y " +
                      std::to_string(mixLab.warnings.size()) + " avisos de salud.",
                  false);
}

} // namespace

// The audit comes after the relocation because its lists store paths, and entries made before
// could name places the tracks have left. It runs silently, leaving the status line to the message
// below.
int32_t App::relocateFromLab() {
    const int32_t adjusted = relocateLibrary();
    runLabAudit(*this, false);
    trackListDirty = true;
    setStatus("Biblioteca relocalizada (" + std::to_string(adjusted) + " ajustadas). Escaneando carpetas del PC…",
              false);
    return adjusted;
}

// Multiplies the stored tempo of one track, marks it as set by hand and audits again, so the lists
// on screen reflect the new value. A path that is not in the library changes nothing, but the
// audit still runs.
void App::fixAuditTempo(const std::wstring& path, double factor) {
    {
        std::lock_guard<std::recursive_mutex> lock(library.mutex);
        if (LibraryTrack* t = library.find(path)) {
            // std::clamp would let a NaN through, so a tempo that is not finite is taken as 0 and
            // ends at the lower limit of 30.
            const double bpm = std::isfinite(t->bpm) ? t->bpm : 0.0;
            // 60 doubled gives 120 and leaves the low-tempo warning; 20 doubled gives 40, which is
            // still under 68, so the row comes back and can be doubled again to 80. 200 halved
            // gives 100.
            t->bpm = std::clamp(bpm * factor, 30.0, 300.0);
            // The database keeps the grid origin only for an analysed grid: a tempo given by hand
            // is one, or the fix would read back as "not analysed" at the next start.
            t->analyzed = true;
            t->analysisVersion = GridUser;
            library.markChanged(path);
            library.saveInBackground();
            trackListDirty = true;
        }
    }
    // Outside the block above, so the first lock is released before the audit takes its own.
    runLabAudit(*this, false);
}

namespace {

// The row of library-wide actions. The buttons call App methods that lock, save and report for
// themselves; this function only lays them out and keeps the first audit going.
void drawToolsRow(App& app, float s) {
    const ui::Palette& p = ui::palette;
    const float fs = 12.5f * s, h = 28 * s;
    ImFont* const headFont = app.headFont;
    if (ui::button(labShownText("⚡ Asegurar Estilo + 8 Hot Cues en toda la Biblioteca", headFont).c_str(), p.accent, true,
                   ImVec2(320 * s, h), true, headFont, fs))
        app.ensureLibraryMarkers();
    ImGui::SameLine(0, 10 * s);
    ImGui::SetNextItemWidth(150 * s);
    ImGui::InputText("##style_assign_ek", mixLab.styleToAssign, sizeof mixLab.styleToAssign);
    ImGui::SameLine(0, 4 * s);
    // Read on every draw, so the button follows the browser's selection as it changes.
    const bool haveSelection = !app.selectedPaths().empty();
    if (ui::button("Asignar Estilo a Selección", p.accent3, false, ImVec2(175 * s, h), haveSelection, headFont, fs))
        app.assignStyleToSelection(mixLab.styleToAssign);
    // The first draw of the tab starts the audit by itself, once, because auditLibrary sets
    // auditDone. It happens before the columns are drawn, so their counts are already filled in
    // the same frame.
    if (!mixLab.auditDone) runLabAudit(app, false);
    ImGui::SameLine(0, 10 * s);
    if (ui::button(labShownText("🔍 Auditar Biblioteca Ahora", headFont).c_str(), p.caution, false, ImVec2(195 * s, h),
                   true, headFont, fs))
        runLabAudit(app, true);
    ImGui::SameLine(0, 8 * s);
    if (ui::button(labShownText("🔄 Relocalizar Música del PC y Limpiar Borrados", headFont).c_str(), p.good, false,
                   ImVec2(290 * s, h), true, headFont, fs))
        app.relocateFromLab();
}

// Lists the saved pairs with three actions each: open the pair in the mix tab, load it on the
// decks, or delete it. The first two act at once; deletion waits until the table is closed.
void drawIdeasColumn(App& app, float s, float height) {
    const ui::Palette& p = ui::palette;
    ImGui::TextColored(ui::toVec4(p.caution), "★ IDEAS DE MEZCLA GUARDADAS (%zu parejas):", mixLab.ideas.size());
    // The list's size stands for "nothing to delete": with 5 ideas it starts at 5, and a click on
    // the third row's × sets 2.
    size_t eraseAt = mixLab.ideas.size();
    // The 26 units leave room for the title line above, and the floor of 40 keeps the list usable
    // in a low window. EndTable is called only when BeginTable returned true, as ImGui requires.
    if (ImGui::BeginTable("ek_ideas_tbl", 5, listFlags(), ImVec2(0, std::max(height - 26 * s, 40 * s)))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("PISTA A", ImGuiTableColumnFlags_WidthStretch, 1.3f);
        ImGui::TableSetupColumn("PISTA B", ImGuiTableColumnFlags_WidthStretch, 1.3f);
        ImGui::TableSetupColumn("CRUCE", ImGuiTableColumnFlags_WidthFixed, 115 * s);
        ImGui::TableSetupColumn("NOTA", ImGuiTableColumnFlags_WidthStretch, 0.9f);
        ImGui::TableSetupColumn("ACCIÓN", ImGuiTableColumnFlags_WidthFixed, 155 * s);
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < mixLab.ideas.size(); ++i) {
            // A copy, so the row keeps its own values whatever the buttons below change.
            const MixIdea idea = mixLab.ideas[i];
            ImGui::TableNextRow();
            // The buttons have the same labels in every row; the row number keeps their ids apart.
            ImGui::PushID(int(i));
            uint32_t colour = p.text;
            ImGui::TableSetColumnIndex(0);
            std::string title = deckStateTag(idea.pathA, idea.titleA, colour);
            ImGui::TextColored(ui::toVec4(colour), "%s", labShownText(title).c_str());
            ImGui::TableSetColumnIndex(1);
            // Both calls tint the same row, and the later one wins: with A on one deck and B on
            // the other, the row takes the colour of B's deck, while each title keeps its own.
            // Without a match for B the first tint stays.
            title = deckStateTag(idea.pathB, idea.titleB, colour);
            ImGui::TextColored(ui::toVec4(colour), "%s", labShownText(title).c_str());
            ImGui::TableSetColumnIndex(2);
            ImGui::Text("%s→%s", formatTime(idea.exitSec, false).c_str(), formatTime(idea.entrySec, false).c_str());
            ImGui::TableSetColumnIndex(3);
            ImGui::TextDisabled("%s", idea.note.c_str());
            ImGui::TableSetColumnIndex(4);
            // Hands over the pair together with its exit and entry seconds, so the transition
            // opens as it was saved, then switches the tab.
            if (ImGui::SmallButton("Mix Lab")) {
                mixLab.pairPathA = idea.pathA;
                mixLab.pairPathB = idea.pathB;
                mixLab.exitSec = idea.exitSec;
                mixLab.entrySec = idea.entrySec;
                mixLab.tab = 1;
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("Platos")) {
                app.loadTrack(0, idea.pathA, false);
                app.loadTrack(1, idea.pathB, false);
            }
            ImGui::SameLine();
            // Only noted here: erasing inside the loop would move the later ideas down and skip
            // one in this pass.
            if (ImGui::SmallButton("×")) eraseAt = i;
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (eraseAt < mixLab.ideas.size()) {
        // The file is rewritten straight after the change, so the deleted idea does not return at
        // the next start unless the write fails.
        mixLab.ideas.erase(mixLab.ideas.begin() + std::ptrdiff_t(eraseAt));
        saveMixIdeas();
    }
}

// Two buttons choose between the audit's lists, and only the chosen one is drawn. The duplicates
// branch returns on its own, so everything after it belongs to the health view.
void drawAuditColumn(App& app, float s, float height) {
    const ui::Palette& p = ui::palette;
    char label[64];
    // ImGui takes the id from the part after ### and does not show it; the button therefore stays
    // the same item when the count in its text changes.
    std::snprintf(label, sizeof label, "Posibles Duplicados (%zu)###ek_view_dups", mixLab.duplicates.size());
    if (ui::button(label, p.accent, mixLab.auditView == 0, ImVec2(185 * s, 22 * s), true, app.headFont, 12 * s))
        mixLab.auditView = 0;
    ImGui::SameLine(0, 6 * s);
    std::snprintf(label, sizeof label, "Salud / BPM ×2÷2 (%zu)###ek_view_health", mixLab.warnings.size());
    if (ui::button(label, p.caution, mixLab.auditView == 1, ImVec2(185 * s, 22 * s), true, app.headFont, 12 * s))
        mixLab.auditView = 1;
    const ImVec2 size(0, std::max(height - 28 * s, 40 * s));
    if (mixLab.auditView == 0) {
        if (!ImGui::BeginTable("ek_dups_tbl", 4, listFlags(), size)) return;
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("TEMA DUPLICADO", ImGuiTableColumnFlags_WidthStretch, 1.4f);
        ImGui::TableSetupColumn("ARTISTA", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("DURACIONES", ImGuiTableColumnFlags_WidthFixed, 95 * s);
        ImGui::TableSetupColumn("COMPARAR", ImGuiTableColumnFlags_WidthFixed, 110 * s);
        ImGui::TableHeadersRow();
        // Needs no row limit of its own, since auditLibrary stops adding pairs at
        // kAuditDuplicateCap.
        for (size_t i = 0; i < mixLab.duplicates.size(); ++i) {
            const AuditDuplicate d = mixLab.duplicates[i];
            ImGui::TableNextRow();
            ImGui::PushID(int(i));
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted(d.title.c_str());
            // Refers to the title just drawn. The two files share artist and title, so the paths
            // are what tells them apart.
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("A: %s\nB: %s", platform::displayUtf8(d.pathA).c_str(), platform::displayUtf8(d.pathB).c_str());
            ImGui::TableSetColumnIndex(1);
            ImGui::TextDisabled("%s", d.artist.c_str());
            ImGui::TableSetColumnIndex(2);
            ImGui::Text("%s / %s", formatTime(d.durationA, false).c_str(), formatTime(d.durationB, false).c_str());
            ImGui::TableSetColumnIndex(3);
            if (ImGui::SmallButton("Cargar A/B")) {
                app.loadTrack(0, d.pathA, false);
                app.loadTrack(1, d.pathB, false);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
        return;
    }
    if (!ImGui::BeginTable("ek_hlth_tbl", 4, listFlags(), size)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("PISTA", ImGuiTableColumnFlags_WidthStretch, 1.3f);
    ImGui::TableSetupColumn("DIAGNÓSTICO", ImGuiTableColumnFlags_WidthStretch, 1.3f);
    ImGui::TableSetupColumn("BPM", ImGuiTableColumnFlags_WidthFixed, 58 * s);
    ImGui::TableSetupColumn("CORREGIR", ImGuiTableColumnFlags_WidthFixed, 115 * s);
    ImGui::TableHeadersRow();
    // A tempo fix is remembered and applied after the table. fixAuditTempo repeats the audit,
    // which clears mixLab.warnings; doing that inside the loop would leave shown and the row index
    // pointing past a list that may have become shorter.
    std::wstring fixPath;
    double fixFactor = 1.0;
    const size_t shown = std::min(mixLab.warnings.size(), kHealthRows);
    for (size_t i = 0; i < shown; ++i) {
        const AuditWarning w = mixLab.warnings[i];
        ImGui::TableNextRow();
        ImGui::PushID(int(i));
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(w.title.c_str());
        ImGui::TableSetColumnIndex(1);
        ImGui::TextColored(ui::toVec4(p.caution), "%s", w.problem.c_str());
        ImGui::TableSetColumnIndex(2);
        // A NaN tempo fails this comparison too and gets the dash.
        if (w.bpm > 0.0) ImGui::Text("%.1f", w.bpm);
        else ImGui::TextDisabled("—");
        ImGui::TableSetColumnIndex(3);
        // The kinds are those set by diagnose: 1 is a tempo under 68, 2 one over 185. The test
        // comes first in the condition, so the button is not even drawn for other kinds; short
        // tracks and missing analysis offer only the deck button.
        if (w.kind == 1 && ImGui::SmallButton("BPM ×2")) fixPath = w.path, fixFactor = 2.0;
        if (w.kind == 2 && ImGui::SmallButton("BPM ÷2")) fixPath = w.path, fixFactor = 0.5;
        if (ImGui::SmallButton("Plato A")) app.loadTrack(0, w.path, false);
        ImGui::PopID();
    }
    ImGui::EndTable();
    // An empty path means no fix was clicked in this frame.
    if (!fixPath.empty()) app.fixAuditTempo(fixPath, fixFactor);
}

} // namespace

// Stacks the tools row, the two columns and the send line. The tools row has to come first,
// because it runs the initial audit whose results the right column shows.
void App::drawToolsTab(float s) {
    drawToolsRow(*this, s);
    // Keeps 34 units free below the columns for the send line; in a low window the columns still
    // get 100.
    const float h = std::max(ImGui::GetContentRegionAvail().y - 34 * s, 100 * s);
    const ImGuiTableFlags split = ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingStretchSame;
    if (ImGui::BeginTable("ek_tab4_split", 2, split, ImVec2(0, h))) {
        ImGui::TableNextColumn();
        drawIdeasColumn(*this, s, h);
        ImGui::TableNextColumn();
        drawAuditColumn(*this, s, h);
        ImGui::EndTable();
    }
    // Built after the columns, so an idea deleted in this frame is already left out of what would
    // be sent.
    sendToPlaylistWidget(ideaSendPaths(mixLab.ideas), "⚡ Volcar Ideas a Playlist");
}

} // namespace zol
