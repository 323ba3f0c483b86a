// The separator panel, left column of the stems page: the engine's state with its install
// controls, the drop zone and file picker that queue songs, the stem-count choice, the jobs with
// their progress, and the separated songs with their menu. Reads the separator through its
// snapshot copies; deletes a marked song only after the list is drawn. UI thread only.
#include "app/app.h"

#include "app/paths.h"
#include "app/text.h"
#include "platform/shell_open.h"
#include "ui/browser/track_drag.h"
#include "ui/widgets/buttons.h"
#include "ui/windows/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/stems/stem_look.h"
#include "ui/stems/stem_panel_rules.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace zol {

namespace {

constexpr const char* kEngineExplanation =
    "Hace falta el motor Demucs (código abierto, MIT). Se instala una vez (unos 1,2 GB) y después funciona sin Internet.";

// Draws the text and a rule from 8 u after it to the right edge. Draw-list calls do not move the
// layout cursor, so the closing Dummy reserves the 18 u the title occupies.
void sectionTitle(ImDrawList* dl, ImFont* f, const char* text, float u) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const auto& pal = ui::palette;
    dl->AddText(f, 12 * u, p, pal.textDim, text);
    const float tw = ui::textWidth(f, 12 * u, text);
    dl->AddLine(ImVec2(p.x + tw + 8 * u, p.y + 7 * u), ImVec2(p.x + w, p.y + 7 * u), pal.border, 1.0f);
    ImGui::Dummy(ImVec2(w, 18 * u));
}

// Dashes of 5 u every 10 u, staying 8 u away from each corner to leave room for a rounded fill.
// The last dash is cut at that inset: at u = 1 a 100 wide side has dashes at 8..13, 18..23 and so
// on up to 88..92.
void dashedRect(ImDrawList* dl, ImVec2 a, ImVec2 b, ui::Color c, float u) {
    const float dash = 5 * u, step = 10 * u, inset = 8 * u;
    for (float x = a.x + inset; x < b.x - inset; x += step) {
        const float e = std::min(x + dash, b.x - inset);
        dl->AddLine(ImVec2(x, a.y), ImVec2(e, a.y), c, 1.5f);
        dl->AddLine(ImVec2(x, b.y), ImVec2(e, b.y), c, 1.5f);
    }
    for (float y = a.y + inset; y < b.y - inset; y += step) {
        const float e = std::min(y + dash, b.y - inset);
        dl->AddLine(ImVec2(a.x, y), ImVec2(a.x, e), c, 1.5f);
        dl->AddLine(ImVec2(b.x, y), ImVec2(b.x, e), c, 1.5f);
    }
}

} // namespace

// Runs top to bottom on one layout cursor: pieces painted through the draw list are placed from
// the saved position o and given room by a Dummy or an invisible button. What was drawn is noted
// in stemPageFrame along the way.
void App::drawSeparatorPanel(const ImVec2& p0, const ImVec2& p1) {
    const float u = ui::unit();
    const auto& pal = ui::palette;
    ImFont* f = ui::headingFont(headFont);
    // On false the child has already been ended, so this return must not call EndChild; the path
    // below reaches the one at the bottom.
    if (!beginStemPanel("sepside", p0, p1)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float W = ImGui::GetContentRegionAvail().x;

    // Header.
    ImVec2 o = ImGui::GetCursorScreenPos();
    ui::drawIcon(dl, ui::Icon::Layers, ImVec2(o.x + 9 * u, o.y + 10 * u), 17 * u, pal.accent3);
    dl->AddText(f, 16 * u, ImVec2(o.x + 24 * u, o.y + u), pal.text, "SEPARADOR DE PISTAS");
    dl->AddText(f, 12.5f * u, ImVec2(o.x + 24 * u, o.y + 20 * u), pal.textDim, "Voz e instrumentos de cualquier canción");
    ImGui::Dummy(ImVec2(W, 40 * u));

    // Engine block.
    const int32_t state = stems.state.load();
    auto explanation = [&] {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::toVec4(pal.textDim));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        ImGui::TextUnformatted(kEngineExplanation);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    };
    // The part before '#' is shown and the part after "##" goes into the ID: "Instalar el
    // motor##cola" shows "Instalar el motor" with ID "##instalarcola". The engine block and the
    // job queue can thus both offer the button in one frame without sharing an ID. A label must
    // hold either no '#' or a "##" suffix. drawn receives the text on each call, clicked or not;
    // centre, when given, must point at two floats.
    auto installButton = [&](const char* label, std::string* drawn, float* centre = nullptr) {
        const std::string shown(label, std::strcspn(label, "#"));
        const std::string id = std::string("##instalar") + (std::strchr(label, '#') ? std::strstr(label, "##") + 2 : "");
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ui::iconLabelButton(id.c_str(), ui::Icon::Download, shown.c_str(), pal.good, false, ImVec2(W, 32 * u), true, f,
                                14 * u))
            stems.startInstall();
        *drawn = shown;
        if (centre) {
            centre[0] = at.x + W / 2;
            centre[1] = at.y + 16 * u;
        }
    };
    if (state == StemEngineReady) {
        o = ImGui::GetCursorScreenPos();
        dl->AddCircleFilled(ImVec2(o.x + 5 * u, o.y + 8 * u), 4 * u, pal.good);
        dl->AddText(f, 13 * u, ImVec2(o.x + 15 * u, o.y), ui::lerpColor(pal.text, pal.textDim, 0.3f),
                    "Motor listo · Demucs (procesador)");
        ImGui::Dummy(ImVec2(W, 20 * u));
    } else if (state == StemEngineInstalling) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::toVec4(pal.caution));
        ImGui::TextWrapped("Instalando el motor… %s", stems.statusText().c_str());
        ImGui::PopStyleColor();
        const std::vector<std::string> lines = visibleInstallLog(stems.logLines());
        stemPageFrame.installLogLines = int(lines.size());
        if (ImGui::BeginChild("instlog", ImVec2(W, 80 * u), ImGuiChildFlags_Borders)) {
            for (const std::string& line : lines) ImGui::TextDisabled("%s", line.c_str());
            // Done in each frame, which keeps the newest line in view and also undoes scrolling
            // back by hand.
            ImGui::SetScrollHereY(1.0f);
        }
        // EndChild is due even when BeginChild returned false, so it stands outside the if.
        ImGui::EndChild();
        if (ui::button("Cancelar instalación", pal.danger, false, ImVec2(W, 28 * u))) stems.cancelInstall();
        stemPageFrame.cancelInstallShown = true;
    } else if (state == StemEngineFailed) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::toVec4(pal.danger));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        ImGui::TextUnformatted(stems.statusText().c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        explanation();
        installButton("Reintentar la instalación", &stemPageFrame.installButton);
    } else {
        explanation();
        installButton("Instalar el motor", &stemPageFrame.installButton);
    }

    // Drop zone.
    ImGui::Dummy(ImVec2(W, 4 * u));
    o = ImGui::GetCursorScreenPos();
    // The invisible button makes the layout room and provides the click, hover and drop target;
    // the zone's look is painted afterwards because it depends on those results.
    const bool clicked = ImGui::InvisibleButton("##zonasep", ImVec2(W, 72 * u));
    const bool hovered = ImGui::IsItemHovered();
    stemPageFrame.dropZone[0] = o.x;
    stemPageFrame.dropZone[1] = o.y;
    stemPageFrame.dropZone[2] = o.x + W;
    stemPageFrame.dropZone[3] = o.y + 72 * u;
    if (ImGui::BeginDragDropTarget()) {
        for (const std::wstring& p : ui::acceptTrackDrop()) queueStemSeparation(p);
        ImGui::EndDragDropTarget();
    }
    // Several files may be picked and each is queued in turn; an empty result queues nothing.
    if (clicked)
        for (const std::wstring& p : pickAudioFiles(true)) queueStemSeparation(p);
    // Set during a Dear ImGui drag wherever the pointer is, so the zone lights up before the drag
    // reaches it.
    const bool dragging = ImGui::GetDragDropPayload() != nullptr;
    const ImVec2 o1(o.x + W, o.y + 72 * u);
    if (dragging) {
        dl->AddRectFilled(o, o1, ui::withAlpha(pal.accent3, 0x1E), 8 * u);
        dashedRect(dl, o, o1, pal.accent3, u);
    } else {
        dl->AddRectFilled(o, o1, ui::withAlpha(pal.frameBg, 0xA0), 8 * u);
        dashedRect(dl, o, o1, hovered ? pal.accent3 : pal.border, u);
    }
    ui::drawIcon(dl, ui::Icon::Download, ImVec2(o.x + W / 2, o.y + 20 * u), 18 * u,
                 hovered || dragging ? pal.accent3 : pal.textDim);
    ui::textCentered(dl, ImVec2(o.x, o.y + 30 * u), ImVec2(o1.x, o.y + 48 * u), pal.text, "Arrastra aquí una canción", f,
                     15 * u);
    ui::textCentered(dl, ImVec2(o.x, o.y + 48 * u), ImVec2(o1.x, o.y + 68 * u), pal.textDim,
                     "desde la biblioteca o el Explorador · o haz clic", f, 12 * u);

    // Stem-count choice.
    ImGui::Dummy(ImVec2(W, 4 * u));
    // Two halves and the 4 u gap fill the width: W = 300 at u = 1 gives 148 + 4 + 148.
    const float half = W / 2 - 2 * u;
    if (ui::button("6 pistas##m6", pal.accent3, sixStems, ImVec2(half, 26 * u), true, f, 13 * u)) sixStems = true;
    ImGui::SetItemTooltip("Voz, batería, bajo, guitarra, piano y otros");
    ImGui::SameLine(0, 4 * u);
    if (ui::button("4 pistas · rápido##m4", pal.accent3, !sixStems, ImVec2(half, 26 * u), true, f, 13 * u)) sixStems = false;
    ImGui::SetItemTooltip("Voz, batería, bajo y otros");
    ImGui::Dummy(ImVec2(W, 6 * u));

    // Jobs.
    const std::vector<StemJobView> jobs = stems.jobs();
    if (!jobs.empty()) {
        sectionTitle(dl, f, "EN PROCESO", u);
        bool anyFinished = false;
        bool anyWaiting = false;
        for (size_t k = 0; k < jobs.size(); ++k) {
            const StemJobView& j = jobs[k];
            // Failed jobs count as finished here, so they too bring up the clear button.
            anyFinished = anyFinished || j.done || j.failed;
            ImGui::PushID(int(k));
            o = ImGui::GetCursorScreenPos();
            const ImVec2 c1(o.x + W, o.y + 46 * u);
            dl->AddRectFilled(o, c1, pal.frameBg, 7 * u);
            dl->AddText(f, 13.5f * u, ImVec2(o.x + 10 * u, o.y + 6 * u), pal.text,
                        ui::ellipsize(j.title, W - 50 * u, f, 13.5f * u).c_str());
            // The bar stops 40 u before the right edge, clear of the spinner and the close button
            // drawn there.
            const ImVec2 b0(o.x + 10 * u, o.y + 33 * u), b1(o.x + W - 40 * u, o.y + 37 * u);
            dl->AddRectFilled(b0, b1, pal.windowBg, 2 * u);
            const float prog = std::clamp(j.progress, 0.0f, 1.0f);
            // A failed job shows how far it got, say 40 % in red for progress 0.4, unless it is
            // also marked done, which fills the bar. A job that succeeded is full whatever its
            // last progress value was.
            const float fill = j.failed ? (j.done ? 1.0f : prog) : j.done ? 1.0f : prog;
            const ui::Color bar = j.failed ? pal.danger : j.done ? pal.good : pal.accent3;
            if (fill > 0.0f) dl->AddRectFilled(b0, ImVec2(b0.x + (b1.x - b0.x) * fill, b1.y), bar, 2 * u);
            const JobCardLine line = jobCardLine(j, state);
            anyWaiting = anyWaiting || line.waiting;
            stemPageFrame.jobLines.push_back(line.text);
            if (line.busy) {
                ui::drawIcon(dl, ui::Icon::Spinner, ImVec2(c1.x - 24 * u, o.y + 23 * u), 14 * u, pal.accent3);
                ++stemPageFrame.busyIcons;
            }
            const ui::Color lineColour = j.failed ? pal.danger : line.waiting ? pal.caution : pal.textDim;
            // A waiting card has neither spinner nor cancel button, so its text may run almost to
            // the edge.
            const float lineWidth = line.waiting ? W - 20 * u : W - 60 * u;
            dl->AddText(f, 11.5f * u, ImVec2(o.x + 10 * u, o.y + 22 * u), lineColour,
                        ui::ellipsize(line.text, lineWidth, f, 11.5f * u).c_str());
            if (line.waiting) ImGui::SetItemTooltip("%s", line.text.c_str());
            ImGui::Dummy(ImVec2(W, 46 * u));
            if (jobHasCancelButton(j)) {
                stemPageFrame.cancelJobs.push_back(int(k));
                // The button lies on a card that already has its room, so the cursor goes back
                // into the card and is then restored; otherwise the next card would start too
                // high.
                const ImVec2 keep = ImGui::GetCursorScreenPos();
                ImGui::SetCursorScreenPos(ImVec2(c1.x - 30 * u, o.y + 6 * u));
                // cancelJob takes no index; jobHasCancelButton keeps the button off queued and
                // finished cards.
                if (ui::iconButton("##cancelar", ui::Icon::Close, ImVec2(22 * u, 22 * u), pal.danger)) stems.cancelJob();
                ImGui::SetItemTooltip("Cancelar la separación");
                ImGui::SetCursorScreenPos(keep);
            }
            ImGui::Dummy(ImVec2(W, 6 * u));
            ImGui::PopID();
        }
        // Waiting jobs start by themselves once the engine is ready: the way to it is right here.
        if (anyWaiting) installButton(state == StemEngineFailed ? "Reintentar la instalación##cola" : "Instalar el motor##cola",
                                      &stemPageFrame.queueInstallButton, stemPageFrame.queueInstallAt);
        if (anyFinished && ImGui::SmallButton("Limpiar terminados")) stems.clearFinished();
    }

    // Separated songs.
    sectionTitle(dl, f, "CANCIONES SEPARADAS", u);
    if (stemSongs.empty()) ImGui::TextDisabled("Aún no hay ninguna.");
    int toDelete = -1;
    // Size 0, 0 takes the rest of the panel, so the songs scroll by themselves while engine block,
    // drop zone and jobs stay put.
    if (ImGui::BeginChild("seplist", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground)) {
        // The cards need the child's own draw list; painted through dl they would not be clipped
        // to the scrolling area.
        ImDrawList* ldl = ImGui::GetWindowDrawList();
        // Measured inside the child, as a scroll bar makes it narrower than W.
        const float LW = ImGui::GetContentRegionAvail().x;
        for (size_t k = 0; k < stemSongs.size(); ++k) {
            // s refers into stemSongs and is read until the end of the pass, so no call made in
            // the loop may add or remove songs; deletion is therefore only marked in toDelete.
            const StemSong& s = stemSongs[k];
            ImGui::PushID(int(k));
            o = ImGui::GetCursorScreenPos();
            if (ImGui::InvisibleButton("##cancion", ImVec2(LW, 46 * u))) openStemSong(s);
            const bool hov = ImGui::IsItemHovered();
            // The folder identifies a song. The emptiness test keeps a song without a folder from
            // passing as open while none is.
            const bool isOpen = !openStemFolder.empty() && s.folder == openStemFolder;
            ImGui::SetItemTooltip("Clic: abrir · clic derecho: más opciones");
            // Opens on a right click on the last item, so it must follow the card's button.
            if (ImGui::BeginPopupContextItem("cancionmenu")) {
                if (ImGui::MenuItem("Abrir")) openStemSong(s);
                if (ImGui::MenuItem("Abrir la carpeta")) shellOpen(s.folder);
                if (ImGui::MenuItem("Separar de nuevo")) queueStemSeparation(s.source);
                ImGui::Separator();
                if (ImGui::MenuItem("Eliminar las pistas separadas")) toDelete = int(k);
                ImGui::EndPopup();
            }
            const ImVec2 c1(o.x + LW, o.y + 46 * u);
            const ui::Color card = isOpen ? ui::lerpColor(pal.frameBg, pal.accent3, 0.18f)
                                   : hov  ? ui::lerpColor(pal.frameBg, pal.border, 0.5f)
                                          : pal.frameBg;
            ldl->AddRectFilled(o, c1, card, 7 * u);
            if (isOpen) ldl->AddRectFilled(o, ImVec2(o.x + 3 * u, c1.y), pal.accent3, 2 * u);
            ldl->AddText(f, 13.5f * u, ImVec2(o.x + 10 * u, o.y + 6 * u), pal.text,
                         ui::ellipsize(s.title, LW - 20 * u, f, 13.5f * u).c_str());
            float x = o.x + 14 * u;
            for (const std::string& name : s.stems) {
                ldl->AddCircleFilled(ImVec2(x, o.y + 32 * u), 4 * u, stemColour(name));
                x += 11 * u;
            }
            const std::string date = stemSongDate(s.created);
            // x stands one step past the last dot: with four stems at u = 1 that is 14 + 44 = 58
            // from the card's edge. Going back 7 gives the dot's right edge, 51, and 4 more is the
            // gap, so the date starts at 55.
            if (!date.empty()) ldl->AddText(f, 11.5f * u, ImVec2(x - 7 * u + 4 * u, o.y + 25 * u), pal.textDim, date.c_str());
            ImGui::Dummy(ImVec2(LW, 5 * u));
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    // Closes the panel child from beginStemPanel; the EndChild above closed the list.
    ImGui::EndChild();

    // The marked song goes once nothing above refers to it; an open song leaves the player first.
    if (toDelete >= 0 && size_t(toDelete) < stemSongs.size()) {
        // A copy, not a reference, since stemSongs may change while the song is detached and
        // removed.
        const StemSong song = stemSongs[size_t(toDelete)];
        if (!openStemFolder.empty() && song.folder == openStemFolder) detachStems();
        stems.removeSong(song);
    }
}

} // namespace zol
