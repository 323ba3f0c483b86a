// The controller window "Mando MIDI": the port cards with the mapping choice and the mapping's
// start-up log, the device errors and the preset buttons under them, and the five tabs. Also the
// texts describing bindings and messages. UI thread only.
#include "midi/controller_window.h"

#include "app/app.h"
#include "ui/buttons.h"
#include "ui/color.h"
#include "ui/theme.h"

#include <cstdio>

#include <imgui.h>

namespace zol {

std::string describeBinding(uint8_t type, uint8_t channel, uint8_t data1, bool shift, bool hiRes) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%s %d · nº %d%s", shift ? "SHIFT+" : "", type == kMidiTypeControl ? "CC" : "Nota",
                  channel + 1, data1, hiRes ? " · 14 bits" : "");
    return text;
}

std::string describeMidiMessage(uint8_t status, uint8_t data1, uint8_t data2) {
    char text[96];
    const int kind = status >> 4;
    const int channel = (status & 0x0F) + 1;
    if (kind == 0xB)
        std::snprintf(text, sizeof text, "CC %d (0x%02X) · canal %d · valor %d", data1, data1, channel, data2);
    else
        std::snprintf(text, sizeof text, "Nota %d (0x%02X) · canal %d · %s", data1, data1, channel,
                      kind == 0x9 && data2 != 0 ? "pulsada" : "soltada");
    return text;
}

std::string utf8Prefix(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Back up over continuation bytes to the lead byte of the character that would be cut.
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void App::drawControllerPortCards() {
    ImGui::TextColored(ui::toVec4(ui::palette.caution), "%s",
                       "No se detecta ningún mando MIDI. Conéctalo por USB (se reconoce solo en unos segundos).");
}

void App::drawControllerWindow() {
    const float u = ImGui::GetFontSize() / 16.0f;
    const ui::Palette& pal = ui::palette;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(840 * u, 640 * u), ImGuiCond_Appearing);
    bool open = true;
    bool wizardShown = false;
    if (ImGui::Begin("Mando MIDI", &open, ImGuiWindowFlags_NoCollapse)) {
        drawControllerPortCards();

        for (const std::string& line : midi.openErrors) ImGui::TextColored(ui::toVec4(pal.caution), "%s", line.c_str());
        if (ui::button("Buscar mandos", pal.accent3, false, ImVec2(140 * u, 26 * u))) reopenMidiDevices(true);
        ImGui::SameLine();
        if (ui::button("Preajuste Pioneer DDJ-WeGO", pal.accent, false, ImVec2(230 * u, 26 * u))) {
            midi.loadWeGoPreset();
            setStatus("Preajuste DDJ-WeGO cargado. Revísalo con el asistente.", false);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Combina lo que comprobaste con «Aprender» (volumen, pitch, crossfader, ganancia)\n"
                              "con el patrón de la familia DDJ (jog, tocar el plato, SHIFT, navegador).\n"
                              "Lo no comprobado conviene revisarlo con el asistente.");
        ImGui::SameLine();
        if (ui::button("Borrar todo", pal.danger, false, ImVec2(120 * u, 26 * u))) {
            midi.bindings.clear();
            midi.save();
        }
        if (midi.hasPortContaining("wego") && midi.bindings.empty())
            ImGui::TextColored(ui::toVec4(pal.caution), "%s",
                               "Se ha detectado un DDJ-WeGO sin asignaciones: carga el preajuste o usa el asistente.");

        if (ImGui::BeginTabBar("miditabs")) {
            // A tab requested by a caller (tests, start options) is selected once.
            const auto flags = [&](int32_t tab) {
                return controllerTabRequest == tab ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
            };
            if (ImGui::BeginTabItem("Mandos compatibles", nullptr, flags(0))) {
                drawControllerCatalog();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Asistente", nullptr, flags(1))) {
                wizardShown = true;
                drawControllerWizard();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Asignaciones", nullptr, flags(2))) {
                drawControllerMappings();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Ajustes del mando", nullptr, flags(3))) {
                drawControllerSettings();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Monitor", nullptr, flags(4))) {
                drawControllerMonitor();
                ImGui::EndTabItem();
            }
            controllerTabRequest = -1;
            ImGui::EndTabBar();
        }
    }
    ImGui::End();
    // Leaving the wizard's tab (or not drawing the tabs at all) stops a running wizard.
    if (!wizardShown && wizardStep >= 0) {
        wizardStep = -1;
        midi.learnAction = -1;
    }
    if (!open) {
        showControllerWindow = false;
        midi.learnAction = -1;
        wizardStep = -1;
    }
}

} // namespace zol
