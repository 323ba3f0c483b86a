// The zoomed waveform's right-click menu "zwmenu%d": hot cues, the cue point and the mix markers
// where the user clicked (on the beat when quantize is on), a jump there, and "a bar starts
// here", which moves the deck's grid by hand and stores it. UI thread only.
#include "app/app.h"

#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "app/text.h"
#include "ui/decks/zoom_waveform_rules.h"

namespace zol {

namespace {

// Moves the deck's grid so that a bar starts at t seconds (set by hand) and stores it; the
// library record gets the grid only, as its cues and key may be newer than the deck's copy.
void setBarStartHere(App& app, int deck, double t) {
    const int d = deck & 1;
    DeckState& s = app.decks[size_t(d)];
    const double bpm = s.analysis.bpm;
    if (!s.track || !(bpm > 0.0) || !std::isfinite(bpm) || !std::isfinite(t)) return;
    s.analysis.anchor = ui::barStartFirstBeat(t, bpm);
    s.analysis.analyzed = true;
    s.analysis.analysisVersion = GridUser;
    app.storeDeckGrid(d);
    app.setStatus("Rejilla ajustada: primer tiempo de compás en " + formatTime(t, true) + ".", false);
}

}  // namespace

void App::drawZoomMenu(int deck) {
    const int d = deck & 1;
    char menuId[24];
    std::snprintf(menuId, sizeof menuId, "zwmenu%d", d);
    if (!ImGui::BeginPopup(menuId)) return;
    DeckState& s = decks[size_t(d)];
    const Track* track = s.track.get();
    if (!track) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const DeckStatus& st = engine.status[size_t(d)];
    const double rate = double(track->sampleRate);
    const double bpm = s.analysis.bpm, fb = s.analysis.anchor;
    const bool onBeat = engine.controls[size_t(d)].quantize.load() && bpm > 0.0;
    const double T = ui::menuClickedTime(zoomMenuTime[size_t(d)], deckDuration(d));
    const double Tq = ui::menuSnappedTime(T, onBeat, bpm, fb);
    const double frames = Tq * rate;

    ImGui::TextDisabled("En %s%s", formatTime(Tq, true).c_str(), onBeat ? " (en el pulso)" : "");
    int freeSlot = -1;
    for (int i = 0; i < 8 && freeSlot < 0; ++i)
        if (st.hotCues[size_t(i)].load() < 0.0) freeSlot = i;
    if (freeSlot >= 0) {
        char item[48];
        std::snprintf(item, sizeof item, "Poner el hot cue %d aquí", freeSlot + 1);
        if (ImGui::MenuItem(item)) sendAudioCommand(d, CmdSetHotCueValue, frames, freeSlot);
    } else {
        ImGui::MenuItem("Los 8 hot cues están ocupados", nullptr, false, false);
    }
    if (ImGui::BeginMenu("Poner el hot cue…")) {
        for (int i = 0; i < 8; ++i) {
            char item[32];
            std::snprintf(item, sizeof item, "%d%s", i + 1, st.hotCues[size_t(i)].load() >= 0.0 ? " (sustituir)" : "");
            if (ImGui::MenuItem(item)) sendAudioCommand(d, CmdSetHotCueValue, frames, i);
        }
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Poner el CUE aquí")) sendAudioCommand(d, CmdSetCueValue, frames, 0);
    if (ImGui::MenuItem("Marcar MIX IN ▶ aquí")) s.mixIn = Tq;
    if (ImGui::MenuItem("Marcar ◀ MIX OUT aquí")) s.mixOut = Tq;
    if (ImGui::MenuItem("Saltar aquí")) sendAudioCommand(d, CmdSeek, frames, 0);
    ImGui::Separator();
    if (ImGui::MenuItem("Empieza un compás aquí (ajustar la rejilla)", nullptr, false, bpm > 0.0))
        setBarStartHere(*this, d, T);
    ImGui::SetItemTooltip("Haz clic derecho justo en el golpe con el que empieza un compás.\nUsa la rueda para acercar "
                          "la onda y afinar.");
    ImGui::EndPopup();
}

}  // namespace zol
