// The controller window "Mando MIDI": the port cards with the mapping choice and the mapping's
// start-up log, the device errors and the preset buttons under them, and the five tabs. Also the
// texts describing bindings and messages. UI thread only.
#include "midi/controller_window.h"

#include "app/app.h"
#include "app/text.h"
#include "controllers/controller_host.h"
#include "controllers/preset_list.h"
#include "platform/known_folders.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <cstdio>

#include <imgui.h>

namespace zol {

// Builds the short texts that describe bindings, messages and ports, and draws the controller
// window around them. On each frame drawControllerWindow draws the port cards from a copy of the
// controller host's status, then the errors and preset buttons, then the selected tab. Requests
// for a later frame, such as a tab to select or a log to open, wait in controllerWindowView and
// are cleared once carried out. The window also ends a learn: when the wizard's tab was not drawn
// or the window is closed, it resets wizardStep and midi.learnAction, which the tabs share.
std::string describeBinding(uint8_t type, uint8_t channel, uint8_t data1, bool shift, bool hiRes) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%s %d · nº %d%s", shift ? "SHIFT+" : "", type == kMidiTypeControl ? "CC" : "Nota",
                  channel + 1, data1, hiRes ? " · 14 bits" : "");
    return text;
}

// Splits the status byte into its kind (high four bits) and channel (low four bits, shown from 1).
// Status 0x91 with data 36 and 100 gives "Nota 36 (0x24) · canal 2 · pulsada". With a last byte of
// 0 the same status reads "soltada", since MIDI treats a note-on with velocity 0 as a release.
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

std::string controllerCardTitle(const ControllerPortStatus& row) {
    return row.running ? row.mappingName : row.portName;
}

// A running mapping is reported first, whatever the stored choice says. Only for a port without
// one does the choice tell a deliberate "ninguno" from a controller that was not recognised.
std::string controllerCardStatus(const ControllerPortStatus& row) {
    if (row.running)
        return std::string("Reconocido: listo para usar") +
               (row.hasOutput ? ", con luces" : " (este puerto no tiene salida para luces)");
    if (row.choice == "ninguno") return "Con tus asignaciones (asistente, abajo)";
    return "No está en la lista de mandos conocidos: usa el asistente de abajo o elige un mapeo parecido";
}

// The mapping's author is limited by utf8Cut before it is joined in; when nothing remains, the "
// de " goes too, so the line does not end in a loose preposition.
std::string controllerCardDetail(const ControllerPortStatus& row) {
    if (!row.running) return {};
    const std::string author = utf8Cut(row.mappingAuthor, 60);
    return "Puerto «" + row.portName + "» · mapeo de Mixxx" + (author.empty() ? "" : " de " + author);
}

namespace {

// Returns a pointer into list, or null when no entry has that file name. It is valid only while
// the list is alive and unchanged.
const std::string* presetDisplayName(const std::vector<PresetInfo>& list, const std::string& file) {
    for (const PresetInfo& p : list)
        if (p.fileName == file) return &p.name;
    return nullptr;
}

} // namespace

// An empty file name means that no mapping matched the port. A name that is missing from the list
// still counts as matched, but has no display name to show.
std::string autoMappingLabel(const std::string& autoFile, const std::vector<PresetInfo>& list) {
    if (autoFile.empty()) return "Automático (no reconocido)";
    if (const std::string* name = presetDisplayName(list, autoFile)) return "Automático (" + *name + ")";
    return "Automático";
}

// The two reserved words are tested before the file names. A stored file that is no longer in the
// list is shown by its raw name, so the combo does not appear empty.
std::string mappingChoiceLabel(const std::string& choice, const std::string& autoLabel,
                               const std::vector<PresetInfo>& list) {
    if (choice == "auto") return autoLabel;
    if (choice == "ninguno") return "Ninguno: mis asignaciones";
    if (const std::string* name = presetDisplayName(list, choice)) return *name;
    return choice;
}

namespace {

// Draws one card per port by reserving its area, painting on it through the draw list and then
// placing the widgets on top by screen position. Each card has its own ID scope, because combo,
// button and popup carry the same names on every card.
void drawControllerPortCards(App& app) {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    // This is a local copy, so r stays valid in the rest of the loop even after the mapping choice
    // below reopens the devices. Without a controller host the list is empty and the "no
    // controller" text appears.
    const std::vector<ControllerPortStatus> rows = app.controllers ? app.controllers->portStatus()
                                                               : std::vector<ControllerPortStatus>();
    if (rows.empty()) {
        ImGui::TextColored(ui::toVec4(pal.caution), "%s",
                           "No se detecta ningún mando MIDI. Conéctalo por USB (se reconoce solo en unos segundos).");
        return;
    }
    const std::vector<PresetInfo>& list = presetList();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* heading = ui::headingFont(app.headFont);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ControllerPortStatus& r = rows[i];
        ImGui::PushID(int(i));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        // The detail line starts at 50 units and the log button spans 42 to 66, so both need the
        // 74-unit card. A port that is not running has neither and fits in 56.
        const float h = (r.running ? 74.0f : 56.0f) * u;
        // Reserves the card's whole area in the layout, since shapes and texts added to a draw
        // list take up no space of their own.
        ImGui::Dummy(ImVec2(w, h));
        dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), pal.frameBg, 8 * u);
        const ui::Color stripe = r.running ? (r.errorCount > 0 ? pal.caution : pal.good) : pal.border;
        dl->AddRectFilled(p, ImVec2(p.x + 4 * u, p.y + h), stripe, 8 * u, ImDrawFlags_RoundCornersLeft);
        dl->AddText(heading, 17 * u, ImVec2(p.x + 14 * u, p.y + 8 * u), pal.text, controllerCardTitle(r).c_str());
        const ui::Color statusColor = r.running ? pal.good : (r.choice == "ninguno" ? pal.textDim : pal.caution);
        dl->AddText(ImVec2(p.x + 14 * u, p.y + 32 * u), statusColor, controllerCardStatus(r).c_str());
        if (r.running) dl->AddText(ImVec2(p.x + 14 * u, p.y + 50 * u), pal.textDim, controllerCardDetail(r).c_str());

        // The mapping choice; a controller without port has no choice to store.
        if (r.port >= 0) {
            // Labels are cached by port name, so autoPresetFor runs once for each name and not on
            // every frame. References into a std::map survive later insertions, which keeps
            // autoLabel valid.
            auto cached = app.controllerWindowView->autoMappingLabels.find(r.portName);
            if (cached == app.controllerWindowView->autoMappingLabels.end()) {
                // The preset list never changes during a run, so the label of a port stays.
                const std::string label = autoMappingLabel(ControllerHost::autoPresetFor(r.portName), list);
                cached = app.controllerWindowView->autoMappingLabels.emplace(r.portName, label).first;
            }
            const std::string& autoLabel = cached->second;
            const std::string preview = mappingChoiceLabel(r.choice, autoLabel, list);
            ImGui::SetCursorScreenPos(ImVec2(p.x + w - 310 * u, p.y + 10 * u));
            ImGui::SetNextItemWidth(300 * u);
            std::string pick;
            if (ImGui::BeginCombo("##mapeo", preview.c_str(), ImGuiComboFlags_HeightLarge)) {
                if (ImGui::Selectable(autoLabel.c_str(), r.choice == "auto")) pick = "auto";
                if (ImGui::Selectable("Ninguno: mis asignaciones", r.choice == "ninguno")) pick = "ninguno";
                ImGui::Separator();
                for (size_t j = 0; j < list.size(); ++j) {
                    ImGui::PushID(int(j));
                    if (ImGui::Selectable(list[j].name.c_str(), list[j].fileName == r.choice)) pick = list[j].fileName;
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("El mapeo dice qué hace cada botón y cada luz del mando.\n"
                                  "Automático: el que corresponde a su nombre (como en VirtualDJ).");
            // Picking the entry that is already active does nothing, which avoids reopening the
            // devices for no change. Otherwise the choice is stored first, so that the reopening
            // can already find it.
            if (!pick.empty() && pick != r.choice) {
                app.midi.setMapping(r.portName, pick);
                app.reopenMidiDevices(true);
            }
        }

        if (r.running) {
            ImGui::SetCursorScreenPos(ImVec2(p.x + w - 310 * u, p.y + 42 * u));
            char label[64];
            if (r.errorCount > 0) std::snprintf(label, sizeof label, "Registro (%d avisos)##reg", r.errorCount);
            else std::snprintf(label, sizeof label, "Registro##reg");
            const bool logRequested = app.controllerWindowView->logRequest;
            // Cleared by the first running card that reads it, so a single request does not open
            // the log on the cards after it.
            app.controllerWindowView->logRequest = false;
            // The button stands on the left of the || so that it is drawn on the requested frame
            // too; with the operands swapped, the request would skip it.
            if (ui::button(label, r.errorCount > 0 ? pal.caution : pal.accent3, false, ImVec2(300 * u, 24 * u)) ||
                logRequested)
                ImGui::OpenPopup("registro");
            if (ImGui::BeginPopup("registro")) {
                ImGui::TextColored(ui::toVec4(pal.textDim), "%s · %s", r.mappingName.c_str(), r.mappingFile.c_str());
                if (!r.mappingDescription.empty()) ImGui::TextWrapped("%s", r.mappingDescription.c_str());
                ImGui::Separator();
                if (ImGui::BeginChild("lineas", ImVec2(620 * u, 260 * u))) {
                    if (r.log.empty())
                        ImGui::TextColored(ui::toVec4(pal.textDim), "%s", "Sin mensajes: el mapeo arrancó sin problemas.");
                    for (const std::string& l : r.log) ImGui::TextWrapped("%s", l.c_str());
                }
                // EndChild is called outside the if, because ImGui requires it whatever BeginChild
                // returned. BeginPopup differs: its EndPopup belongs only to the true case.
                ImGui::EndChild();
                ImGui::EndPopup();
            }
        }
        // The combo and the log button have moved the cursor, so the next card's position is
        // computed from this card's top. At unit 1 a running card at y 100 puts the next one at
        // 180.
        ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h + 6 * u));
        ImGui::PopID();
    }
}

} // namespace

// Draws the whole window for one frame and then settles the learn state from what was drawn. The
// local flags open and wizardShown carry that result down to the checks after End().
void App::drawControllerWindow() {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The Appearing condition centres and sizes the window each time it is shown, and leaves the
    // user free to move or resize it while it stays open.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(840 * u, 640 * u), ImGuiCond_Appearing);
    bool open = true;
    bool wizardShown = false;
    if (!controllerWindowView->viewHookRead) {
        // Screenshots of a given view: ZOL_MANDO_VISTA names a tab (0..4) or "registro" (the first
        // running card's log).
        controllerWindowView->viewHookRead = true;
        // Read once per view object. Any value other than "registro" or a single digit from 0 to 4
        // is ignored, and "3" requests "Ajustes del mando".
        if (const auto v = platform::environmentValue("ZOL_MANDO_VISTA")) {
            if (*v == "registro") controllerWindowView->logRequest = true;
            else if (v->size() == 1 && (*v)[0] >= '0' && (*v)[0] <= '4') controllerWindowView->tabRequest = (*v)[0] - '0';
        }
    }
    if (ImGui::Begin("Mando MIDI", &open, ImGuiWindowFlags_NoCollapse)) {
        drawControllerPortCards(*this);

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
            // Only the bindings list is emptied; the mapping chosen for each port is not touched
            // here. The save makes the empty list last beyond this run.
            midi.bindings.clear();
            midi.save();
        }
        if (midi.hasPortContaining("wego") && midi.bindings.empty())
            ImGui::TextColored(ui::toVec4(pal.caution), "%s",
                               "Se ha detectado un DDJ-WeGO sin asignaciones: carga el preajuste o usa el asistente.");

        if (ImGui::BeginTabBar("miditabs")) {
            // A tab requested by a caller (tests, start options) is selected once.
            const auto flags = [&](int32_t tab) {
                // The numbers given to this lambda are the tab numbers that tabRequest uses, so
                // reordering the tabs must keep each one with its own tab.
                return controllerWindowView->tabRequest == tab ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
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
            // Cleared only after all tabs have been offered the request. If the tab bar is not
            // drawn on this frame, the request waits for the next one.
            controllerWindowView->tabRequest = -1;
            ImGui::EndTabBar();
        }
    }
    // ImGui requires End() for every Begin(), even one that returned false, so it stands outside
    // the if.
    ImGui::End();
    // Leaving the wizard's tab (or not drawing the tabs at all) stops a running wizard.
    if (!wizardShown && wizardStep >= 0) {
        wizardStep = -1;
        // The learn must go with the wizard, or the next control moved would still be bound to the
        // abandoned step. A learn started in "Asignaciones" survives this block, because that tab
        // sets wizardStep to -1 first.
        midi.learnAction = -1;
    }
    if (!open) {
        // Closing drops any pending learn, including one started in "Asignaciones", which the
        // block above leaves alone.
        showControllerWindow = false;
        midi.learnAction = -1;
        wizardStep = -1;
    }
}

} // namespace zol
