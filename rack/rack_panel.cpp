// The rack panel: its header (fold button, title, status chips, presets with saving and deleting,
// movement recorder, processor load, EFECTOS switch) and the one or two module columns.
#include "rack/rack_panel.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "app/text.h"
#include "audio/fx/fx_catalogue.h"
#include "rack/rack_widgets.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zol {

namespace {

// The position is the module's number, as kept in settings.rackLeft and settings.rackRight and
// switched on in drawRackModule. Reordering the names means changing that switch too, and it
// alters what saved settings show. The selector offers the first kRackModulesShown entries.
const char* const kModuleLabels[kRackModuleCount] = {"EFECTOS", "PAD XY", "AISLADOR", "LOOP",
                                                     "RITMOS",  "SAMPLER", "BAJO"};
// Same order as kModuleLabels; the selector receives both arrays and one count.
const char* const kModuleTips[kRackModuleCount] = {
    "Estación de efectos: 4 ranuras encadenadas",
    "Pad XY: dos parámetros a la vez con el ratón",
    "Aislador de tres bandas",
    "Loop station: graba compases del plato o de la mezcla",
    "Caja de ritmos de 16/32 pasos, sincronizada con el plato",
    "Sampler de 16 pads (sonidos incluidos o tus archivos)",
    "Sintetizador de bajos tipo acid con secuenciador",
};

bool blink(double now, double period) { return std::fmod(now, period) < period / 2.0; }

} // namespace

// The limit scales with the interface unit: at u = 1.25 a second column needs more than 1125
// pixels. Exactly at the limit there is still one.
int rackColumnCount(float width, float u) { return width > 900.0f * u ? 2 : 1; }

// The deck, rack or waveform row height was dragged away from automatic.
static bool heightsDragged(const Settings& s) { return s.deckHeight != 0.0f || s.rackH != 0.0f || s.waveRowH != 0.0f; }

// What the fold button does for the current settings.
static void rackFoldClicked(App& app, bool expanded) {
    // `expanded` says whether the rack is really unfolded, while rackOpen is what the user asked
    // for; they differ when there is no room. Each click takes a single step, so several may be
    // needed. The tests must stay in the order used by rackFoldTooltip, which announces the step.
    Settings& settings = app.settings;
    if (settings.rackOpen && expanded) {
        settings.rackOpen = false;
    } else if (settings.rackOpen) {
        // Open but without room: first the heights the user dragged go automatic, then the
        // waveform rows are hidden, then the decks fold into their strip.
        if (heightsDragged(settings)) {
            settings.deckHeight = 0.0f;
            settings.rackH = 0.0f;
            settings.waveRowH = 0.0f;
        } else if (settings.showWaves) {
            settings.showWaves = false;
        } else {
            settings.decksCollapsed = true;
        }
    } else {
        settings.rackOpen = true;
    }
    settings.save();
}

// Exact, case-sensitive match. Saving and the popup both rely on it to keep built-in names
// reserved.
bool App::rackNameIsBuiltIn(const std::string& name) const {
    return std::any_of(rackPresets.begin(), rackPresets.end(),
                       [&](const RackPreset& p) { return p.builtIn && p.name == name; });
}

// Stores the present rack state under the name. A user preset with that name is overwritten in
// place and keeps its position in the list; otherwise a new one goes at the end. An empty or
// built-in name returns false with nothing changed and no status message.
bool App::saveRackPresetAs(const std::string& name) {
    if (name.empty() || rackNameIsBuiltIn(name)) return false;
    const std::string data = rackToJson();
    bool matched = false;
    for (RackPreset& p : rackPresets) {
        if (p.name != name) continue;
        p.data = data;
        matched = true;
    }
    if (!matched) rackPresets.push_back(RackPreset{name, data, false, {}});
    // The saved preset becomes the current one, so the list shows its name and
    // currentUserRackPreset can find it for deletion.
    rackPresetName = name;
    saveRackPresets();
    setStatus("Preset guardado: " + name, false);
    return true;
}

// Finds the preset by name, not by a stored index, so it stays right after insertions and
// deletions. Gives -1 when no user preset has the current name, for example when a built-in one is
// chosen; with duplicates the last one wins.
int32_t App::currentUserRackPreset() const {
    int32_t found = -1;
    for (size_t i = 0; i < rackPresets.size(); ++i)
        if (!rackPresets[i].builtIn && rackPresets[i].name == rackPresetName) found = int32_t(i);
    return found;
}

bool App::deleteCurrentRackPreset() {
    const int32_t index = currentUserRackPreset();
    if (index < 0) return false;
    // Copied before the erase, which destroys the element, because the status message still needs
    // it.
    const std::string name = rackPresets[size_t(index)].name;
    rackPresets.erase(rackPresets.begin() + index);
    setStatus("Preset borrado: " + name, false);
    // With no name the list shows "Presets…" again. The rack's parameters are not touched here, so
    // the sound set by the deleted preset stays.
    rackPresetName.clear();
    saveRackPresets();
    return true;
}

// Guards against a stored number outside the selector: -1 shows module 0 in the left column and
// module 1 in the right one, so the two defaults differ. The setting itself is not corrected.
int32_t shownRackModule(int column, int32_t stored) {
    if (stored >= 0 && stored < kRackModulesShown) return stored;
    return column == 0 ? 0 : 1;
}

// Module picked in a column; with two columns a module shown in the other one swaps over.
static void pickRackModule(App& app, int column, int32_t module, bool twoColumns) {
    Settings& settings = app.settings;
    int32_t& mine = column == 0 ? settings.rackLeft : settings.rackRight;
    int32_t& other = column == 0 ? settings.rackRight : settings.rackLeft;
    // The other column must take the old value before `mine` is overwritten: with 0 on the left
    // and 3 on the right, picking 3 on the left gives 3 and 0. With a single column the hidden
    // setting is left as it was.
    if (twoColumns && other == module) other = mine;
    mine = module;
    settings.save();
}

// The numbers are the positions in kModuleLabels; an unknown one draws nothing.
static void drawRackModule(App& app, int32_t module, const ImVec2& a, const ImVec2& b) {
    switch (module) {
    case 0: app.drawFxStation(a, b); break;
    case 1: app.drawXyPad(a, b); break;
    case 2: app.drawIsolator(a, b); break;
    case 3: app.drawLoopStation(a, b); break;
    case 4: app.drawDrumMachine(a, b); break;
    case 5: app.drawPads(a, b); break;
    case 6: app.drawBassSynth(a, b); break;
    default: break;
    }
}

static void drawRackSavePopup(App& app) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    // EndPopup may be called only when BeginPopup returned true, hence the early return.
    if (!ImGui::BeginPopup("rackguardar")) return;
    ImGui::TextUnformatted("Nombre del preset");
    // Just in the frame the popup appears; asking again in later frames would keep pulling the
    // focus back to the field.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(220.0f * u);
    RackPanelView& view = *app.rackPanelView;
    const bool enter = ImGui::InputText("##nombre", view.presetBuffer, sizeof view.presetBuffer,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    const std::string name = view.presetBuffer;
    bool close = false;
    // A built-in name replaces the save button with the warning, so neither Enter nor a click can
    // save. An empty name keeps the button but does nothing.
    if (app.rackNameIsBuiltIn(name)) {
        ImGui::TextColored(ui::toVec4(p.caution), "Ese nombre es de un preset incluido.");
    } else if (enter && !name.empty()) {
        close = app.saveRackPresetAs(name);
    } else if (ui::button("Guardar", p.accent3) && !name.empty()) {
        close = app.saveRackPresetAs(name);
    }
    // Deletes the preset in use, whatever name is typed in the field. Skipped once a save has
    // succeeded, since the popup is then closing.
    if (!close && app.currentUserRackPreset() >= 0) {
        ImGui::SameLine();
        if (ui::button("Borrar el actual", p.danger)) close = app.deleteCurrentRackPreset();
    }
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Lays out one row from both ends: fold button, title, chips, preset list and save button advance
// from the left, the EFECTOS switch is fixed to the right edge, and the movement recorder and
// processor load share what remains.
static void drawRackHeader(App& app, const ImVec2& a, const ImVec2& b, bool expanded) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    RackParams& r = rackParams(app.audioEngine());
    ImFont* head = ui::headingFont(app.headFont);
    ImFont* bold = ui::boldFace(app.boldFont, head);
    const float left = a.x, top = a.y, right = b.x;

    // Fold button.
    ImGui::SetCursorScreenPos(ImVec2(left + 6.0f * u, top + 4.0f * u));
    if (ui::iconButton("##rackopen", expanded ? ui::Icon::ChevronDown : ui::Icon::ChevronRight,
                       ImVec2(22.0f * u, 22.0f * u), p.accent3, false, true, 0.55f))
        rackFoldClicked(app, expanded);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("%s", app.rackFoldTooltip(expanded));

    // Title and chips.
    const float titleW = ui::textWidth(bold, 16.0f * u, "RACK");
    dl->AddText(bold, 16.0f * u, ImVec2(left + 34.0f * u, top + 6.0f * u), p.text, "RACK");
    float x = left + 34.0f * u + titleW + 12.0f * u;
    bool anySlot = false;
    // The FX chip stays lit while a slot's tail is still sounding, even after the slot is no
    // longer engaged.
    for (int s = 0; s < kRackSlotCount; ++s) anySlot = anySlot || r.slotEngaged[size_t(s)].load() || r.slotTail[size_t(s)].load();
    const int32_t loop = r.looperState.load();
    const bool loopBlink = blink(app.now, 0.6);
    const int32_t motion = app.motion.state;
    struct Chip { const char* label; ui::Color color; bool lit; };
    // Waiting states blink and active ones stay lit. In LOOP and MOV the colour tells recording
    // (danger) from playing (good); XY follows the level, above 0.01, instead of the pad's switch.
    const Chip chips[5] = {
        {"FX", p.accent3, anySlot},
        {"XY", p.accent, r.xyLevel.load() > 0.01f},
        {"ISO", p.caution, r.isoOn.load()},
        {"LOOP", loop == LoopRecording || loop == LoopOverdubbing ? p.danger : loop == LoopPlaying ? p.good : p.caution,
         loop == LoopRecording || loop == LoopPlaying || loop == LoopOverdubbing ||
             ((loop == LoopArmed || loop == LoopWaitingToPlay) && loopBlink)},
        {"MOV", motion == MotionPlaying ? p.good : p.danger,
         motion == MotionRecording || motion == MotionPlaying || (motion == MotionWaiting && loopBlink)},
    };
    for (const Chip& c : chips) {
        drawRackLed(dl, ImVec2(x + 4.0f * u, top + 14.0f * u), 3.5f * u, c.color, c.lit);
        dl->AddText(head, 12.0f * u, ImVec2(x + 11.0f * u, top + 8.0f * u), c.lit ? p.text : p.textDim, c.label);
        // 11 units for the light, then the label, then a gap of 18. The preset list starts from
        // the final x, so longer labels push it right.
        x += 11.0f * u + ui::textWidth(head, 12.0f * u, c.label) + 18.0f * u;
    }

    // Presets.
    const float comboX = x + 8.0f * u;
    // About a third of the remaining width, within limits: at u = 1, 600 pixels left give 192, 400
    // give 128 raised to 150, and 1000 give 320 cut to 230.
    const float comboW = std::clamp((right - comboX) * 0.32f, 150.0f * u, 230.0f * u);
    ImGui::SetCursorScreenPos(ImVec2(comboX, top + 4.0f * u));
    ImGui::SetNextItemWidth(comboW);
    if (ImGui::BeginCombo("##rackpreset", app.rackPresetName.empty() ? "Presets…" : app.rackPresetName.c_str(),
                          ImGuiComboFlags_HeightLarge)) {
        // Puts a separator where built-in presets give way to user ones. Clearing the flag stops
        // it from repeating before each later user preset.
        bool builtInSeen = false;
        for (size_t i = 0; i < app.rackPresets.size(); ++i) {
            const RackPreset& preset = app.rackPresets[i];
            if (!preset.builtIn && builtInSeen) {
                ImGui::Separator();
                builtInSeen = false;
            }
            if (preset.builtIn) builtInSeen = true;
            // The index keeps the entries' ids distinct even if two presets share a name.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(preset.name.c_str(), preset.name == app.rackPresetName))
                app.applyRackPreset(int32_t(i));
            if (!preset.description.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", preset.description.c_str());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("Presets: cadena de efectos, parámetros, fuentes y asignaciones del pad XY");
    // These are ActPresetNext and ActPresetPrev of rack_midi.cpp, whose enum is private to that
    // file; the numbers must change together. The same goes for 51, ActFxOff, on the EFECTOS
    // switch.
    app.drawMidiLearnMenu("midipreset", {83, 84});
    ImGui::SameLine(0.0f, 4.0f * u);
    if (ui::button("Guardar…##rackpsave", p.accent3, false, ImVec2(70.0f * u, 22.0f * u))) {
        // Cut to one byte less than the limit, because the copy below also takes the terminating
        // zero.
        const std::string name = utf8Cut(app.rackPresetName.empty() ? std::string("Mi preset") : app.rackPresetName,
                                           kRackPresetNameBytes - 1);
        std::memcpy(app.rackPanelView->presetBuffer, name.c_str(), name.size() + 1);
        ImGui::OpenPopup("rackguardar");
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("Guardar el estado del rack como preset propio");
    // Called in every frame, not just on the click, and at the same id level as OpenPopup;
    // otherwise ImGui would not match the two.
    drawRackSavePopup(app);

    // EFECTOS switch.
    const bool off = r.fxOff.load();
    ImGui::SetCursorScreenPos(ImVec2(right - 120.0f * u, top + 4.0f * u));
    if (ui::button(off ? "EFECTOS OFF##fxoff" : "EFECTOS ON##fxoff", off ? p.danger : p.good, off,
                   ImVec2(112.0f * u, 22.0f * u), true, head, 13.0f * u))
        r.fxOff.exchange(!off);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("%s", off ? "Efectos apagados (las colas de eco y reverb terminan solas). Pulsa para volver a "
                                      "encenderlos."
                                    : "Apagar todos los efectos y el aislador con un fundido suave (las colas siguen "
                                      "sonando)");
    app.drawMidiLearnMenu("midifxoff", {51});

    // Processor load and the movement recorder in the free space.
    char cpu[48];
    // rackCpu is a fraction: 0.034 shows as 3.4 %.
    std::snprintf(cpu, sizeof cpu, "CPU rack %.1f %%", double(r.rackCpu.load()) * 100.0);
    ImFont* font = ImGui::GetFont();
    const float cpuW = ui::textWidth(font, 11.5f * u, cpu);
    const float cpuX = right - 128.0f * u - cpuW;
    const ImVec2 cpuPos(cpuX, top + (28.0f * u - 11.5f * u) / 2.0f);
    // Leaves room for the save button: a gap of 4, its width of 70 and 16 more.
    const float X = comboX + comboW + 90.0f * u;
    // Free width between the save button and the switch. At u = 1 with a load text 90 wide, 200
    // shows no recorder and the text if it fits; 300 gives the recorder all 300 and drops the
    // text; 450 gives a recorder of 330 with the text starting at X + 370, past the required X +
    // 340.
    const float F = (right - 128.0f * u) - X - 10.0f * u;
    if (F < 250.0f * u) {
        if (cpuX > X) dl->AddText(font, 11.5f * u, cpuPos, p.textDim, cpu);
    } else {
        const float w = std::min(330.0f * u, F > 400.0f * u ? F - 10.0f * u - cpuW : F);
        app.drawMotionRecorder(ImVec2(X, top + 4.0f * u), w, 22.0f * u);
        if (F > 400.0f * u && X + 340.0f * u < cpuX) dl->AddText(font, 11.5f * u, cpuPos, p.textDim, cpu);
    }
}

// Tests the same conditions in the same order as rackFoldClicked, so the text describes what the
// next click does. The results are string literals, so the caller may keep the pointer.
const char* App::rackFoldTooltip(bool expanded) const {
    if (settings.rackOpen && expanded) return "Plegar el rack";
    if (settings.rackOpen && heightsDragged(settings))
        return "No cabe con las alturas elegidas: clic para ajustarlas solas y desplegarlo";
    if (settings.rackOpen && settings.showWaves)
        return "No cabe con las formas de onda a la vista: clic para ocultarlas y desplegarlo";
    if (settings.rackOpen) return "No cabe junto a los platos: clic para plegarlos y desplegarlo";
    return "Desplegar el rack";
}

void App::drawRack(const ImVec2& a, const ImVec2& b, bool expanded) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    ImDrawList* outer = ImGui::GetWindowDrawList();
    // Drawn on the parent's list before the child begins; the child has no background of its own
    // and lets it show through.
    ui::drawPanel(outer, a, b, 10.0f * u, p.panelBg, p.border);
    // At least one pixel, since ImGui reads a zero or negative child size as "fill the remaining
    // space".
    const ImVec2 size(std::max(b.x - a.x, 1.0f), std::max(b.y - a.y, 1.0f));
    ImGui::SetCursorScreenPos(a);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool open = ImGui::BeginChild("rack", size, ImGuiChildFlags_None,
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                            ImGuiWindowFlags_NoBackground);
    // Popped straight after BeginChild, so that the widgets and popups inside keep the normal
    // padding.
    ImGui::PopStyleVar();
    if (open) {
        drawRackHeader(*this, a, b, expanded);
        if (expanded) {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddLine(ImVec2(a.x, a.y + 28.0f * u), ImVec2(b.x, a.y + 28.0f * u), p.border, 1.0f);
            const float y0 = a.y + 34.0f * u;
            const float bottom = b.y - 8.0f * u;
            const float W = b.x - a.x;
            const int columns = rackColumnCount(W, u);
            // Margins of 8 on both sides and 10 between columns: a width of 1016 at u = 1 gives
            // two columns of 495, starting at 8 and 513 and ending at 1008.
            const float colW = columns == 2 ? ((W - 16.0f * u) - 10.0f * u) / 2.0f : W - 16.0f * u;
            for (int c = 0; c < columns; ++c) {
                const float cx = a.x + 8.0f * u + float(c) * (colW + 10.0f * u);
                // Both columns use the ids "mods" and "module"; the column number keeps them
                // apart.
                ImGui::PushID(c);
                int32_t module = shownRackModule(c, c == 0 ? settings.rackLeft : settings.rackRight);
                const float selW = std::min(colW, 640.0f * u);
                ImGui::SetCursorScreenPos(ImVec2(cx, y0));
                if (segmentedSelector("mods", &module, kModuleLabels, kRackModulesShown, ImVec2(selW, 22.0f * u), p.accent3,
                                      headFont, std::min(selW / float(kRackModulesShown) / 6.2f, 12.5f * u), kModuleTips))
                    pickRackModule(*this, c, module, columns == 2);
                // The space above the modules takes 62 units and the bottom margin 8, so a module
                // appears once the panel is taller than 110 units.
                if (bottom - (y0 + 28.0f * u) > 40.0f * u) {
                    // Read again because the selector may just have changed it. A swap made in the
                    // left column reaches the right one in this same frame; one made in the right
                    // column reaches the left in the next.
                    const int32_t shown = shownRackModule(c, c == 0 ? settings.rackLeft : settings.rackRight);
                    ImGui::PushID("module");
                    drawRackModule(*this, shown, ImVec2(cx, y0 + 28.0f * u), ImVec2(cx + colW, bottom));
                    ImGui::PopID();
                }
                ImGui::PopID();
            }
            if (columns == 2) {
                // The middle of the gap between the columns.
                const float lx = a.x + 8.0f * u + colW + 5.0f * u;
                dl->AddLine(ImVec2(lx, y0), ImVec2(lx, bottom), p.border, 1.0f);
            }
        }
    }
    // Needed even when BeginChild returned false, unlike EndPopup.
    ImGui::EndChild();
}

} // namespace zol
