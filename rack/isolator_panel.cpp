// The isolator module: switch, source, meter, three band knobs with their cut buttons and the two
// crossover sliders.
#include "rack/isolator_panel.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "audio/fx/fx_bus.h"
#include "rack/rack_panel.h"
#include "rack/rack_widgets.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/meters.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zol {

// The upper half of the knob is linear in decibels, 0.5 giving 0 dB and 1.0 giving +6 dB. The
// lower half is a cubic gain: 0.25 gives 0.5 cubed = 0.125, shown as -18.1 dB.
std::string isolatorBandText(float knob, bool killed) {
    // The negated comparison also sends a NaN knob here.
    if (killed || !(knob > 0.002f)) return "Corte total";
    double db;
    if (knob > 0.5f) {
        db = (double(knob) - 0.5) * 12.0;
    } else {
        const double g = std::pow(2.0 * double(knob), 3.0);
        // The floor keeps the logarithm away from 0; knobs from just above 0.002 to about 0.0108
        // all read -120.0 dB.
        db = g <= 0.00001 ? -120.0 : 20.0 * std::log10(g);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", db);
    return text;
}

float isolatorKnobForGain(float g) {
    if (!std::isfinite(g)) return 0.5f;
    if (g <= 1.0f) return std::cbrt(std::max(g, 0.0f)) / 2.0f;
    return 20.0f * std::log10(g) / 12.0f + 0.5f;
}

void App::drawIsolator(const ImVec2& a, const ImVec2& b) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    RackParams& r = rackParams(audioEngine());
    ImFont* head = ui::headingFont(headFont);
    const float L = a.x, T = a.y, R = b.x, B = b.y;

    const bool on = r.isoOn.load();
    ImGui::SetCursorScreenPos(ImVec2(L, T));
    if (ui::button(on ? "ON##iso" : "OFF##iso", p.caution, on, ImVec2(40.0f * u, 22.0f * u), true, head, 12.0f * u))
        r.isoOn.exchange(!on);
    ui::hoverTip("Encender el aislador (con todo a 0 dB no cambia el volumen)");
    drawMidiLearnMenu("midiisoon", {70});
    ImGui::SetCursorScreenPos(ImVec2(L + 46.0f * u, T));
    drawRackSourceSelector("isosrc", &r.isoSource, 172.0f * u, 22.0f * u);
    // Same decay as the station's meter: 15 % less per frame unless a higher peak arrives, each
    // peak being taken once.
    rackPanelView->isoMeterHold = std::max(rackPanelView->isoMeterHold * 0.85f, r.isoPeak.exchange(0.0f));
    ui::horizontalMeter(dl, ImVec2(R - 56.0f * u, T + 7.0f * u), ImVec2(R, T + 15.0f * u), rackPanelView->isoMeterHold, rackPanelView->isoMeterHold,
                        rackPanelView->isoMeterHold > 1.0f);

    const float Wc = std::clamp((R - L) * 0.34f, 150.0f * u, 230.0f * u);
    // The bands share what the crossover column and a 10-unit gap leave: a 600-unit panel gives
    // 204 to the sliders and about 128.7 to each band.
    const float Cb = ((R - L) - Wc - 10.0f * u) / 3.0f;
    const float Yk = T + 30.0f * u;
    const float rad = std::clamp(std::min(((B - Yk) - 50.0f * u) / 2.0f, Cb * 0.32f), 14.0f * u, 34.0f * u);
    static const char* const names[3] = {"GRAVES", "MEDIOS", "AGUDOS"};
    for (int i = 0; i < kIsoBandCount; ++i) {
        ImGui::PushID(i);
        const float cx = L + float(i) * Cb + Cb / 2.0f;
        const bool killed = r.isoKill[size_t(i)].load();
        float gain = r.isoGain[size_t(i)].load();
        const std::string text = isolatorBandText(gain, killed);
        // isoGainNow is a linear gain and has to be converted to the knob's scale. A cut band
        // shows its set position instead, so the live mark does not drop to the bottom.
        const float effective = killed ? gain : isolatorKnobForGain(r.isoGainNow[size_t(i)].load());
        ImGui::SetCursorScreenPos(ImVec2(cx - rad, Yk));
        // Stays editable while the band is cut; the cut is a separate flag, so the set gain is
        // still there when it is released.
        if (rackKnob("##g", names[i], &gain, 0.5f, true, rad, killed ? p.danger : p.caution, text.c_str(), effective))
            r.isoGain[size_t(i)].exchange(gain);
        drawMidiLearnMenu("midig", {71 + i});
        // Given the radius limits above, the cut button fits once there are 68 units below Yk.
        if (Yk + 2.0f * rad + 18.0f * u + 22.0f * u <= B) {
            ImGui::SetCursorScreenPos(ImVec2(cx - 32.0f * u, Yk + 2.0f * rad + 18.0f * u));
            if (ui::button("CORTE##k", p.danger, killed, ImVec2(64.0f * u, 22.0f * u), true, head, 12.0f * u))
                r.isoKill[size_t(i)].exchange(!killed);
            ui::hoverTip("Quitar la banda entera (vuelve suave al soltar)");
            drawMidiLearnMenu("midik", {74 + i});
        }
        ImGui::PopID();
    }

    const float x = R - Wc;
    const ImGuiSliderFlags flags = ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp;
    dl->AddText(head, 12.0f * u, ImVec2(x, Yk), p.textDim, "GRAVES | MEDIOS");
    float lo = r.crossLow.load();
    ImGui::SetCursorScreenPos(ImVec2(x, Yk + 15.0f * u));
    ImGui::SetNextItemWidth(Wc);
    // The finite test must come first, because std::clamp passes NaN through unchanged.
    if (ImGui::SliderFloat("##xlo", &lo, 60.0f, 500.0f, "%.0f Hz", flags))
        r.crossLow.exchange(std::clamp(std::isfinite(lo) ? lo : 200.0f, 60.0f, 500.0f));
    ui::hoverTip("Cruce entre graves y medios (60–500 Hz). Doble clic para escribirlo.");
    dl->AddText(head, 12.0f * u, ImVec2(x, Yk + 44.0f * u), p.textDim, "MEDIOS | AGUDOS");
    float hi = r.crossHigh.load();
    ImGui::SetCursorScreenPos(ImVec2(x, Yk + 59.0f * u));
    ImGui::SetNextItemWidth(Wc);
    // The two ranges, 60 to 500 and 1000 to 8000, do not overlap, so the low crossover stays below
    // the high one without comparing them.
    if (ImGui::SliderFloat("##xhi", &hi, 1000.0f, 8000.0f, "%.0f Hz", flags))
        r.crossHigh.exchange(std::clamp(std::isfinite(hi) ? hi : 2500.0f, 1000.0f, 8000.0f));
    ui::hoverTip("Cruce entre medios y agudos (1–8 kHz; como poco 2,5 veces el otro cruce)");
    if (Yk + 92.0f * u < B) {
        ImGui::SetCursorScreenPos(ImVec2(x, Yk + 88.0f * u));
        if (ImGui::SmallButton("Todo a 0 dB")) resetIsolatorBands();
        ImGui::SameLine();
        if (ImGui::SmallButton("Cruces por defecto")) {
            r.crossLow.exchange(200.0f);
            r.crossHigh.exchange(2500.0f);
        }
    }
}

// 0.5 is the knob's 0 dB position. The cuts are released too, since a cut band would stay silent
// at any gain; the module's switch, source and crossovers are left alone.
void App::resetIsolatorBands() {
    RackParams& r = rackParams(audioEngine());
    for (int i = 0; i < kIsoBandCount; ++i) {
        r.isoGain[size_t(i)].exchange(0.5f);
        r.isoKill[size_t(i)].exchange(false);
    }
}

} // namespace zol
