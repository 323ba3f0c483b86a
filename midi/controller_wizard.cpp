// The controller window's "Asistente" tab, which walks through the wizard's steps and binds each
// to whatever the controller sends, and the "Asignaciones" tab with every native action, its
// bindings, conflicts and activity. UI thread only.
#include "midi/controller_wizard.h"

#include "app/app.h"
#include "midi/controller_window.h"
#include "midi/midi_actions.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cstdio>

#include <imgui.h>

namespace zol {

namespace {

// Turns two step tables into a guided learn and shows the resulting bindings in a table.
// wizardSteps expands the tables once into a flat list, and wizardStep points into it: below 0 the
// wizard is idle, from the list's size on it is finished. For each step the wizard sets
// midi.learnAction and midi.learnDeck, waits for midi.learnDone, shows a short confirmation and
// moves on. "Asignaciones" uses the same learn members for single actions, so it ends the wizard
// before it starts a learn of its own.
struct StepRow {
    // Text key that midiActionIndex turns into an action index when the step list is built.
    const char* action;
    bool channel;  // mixer channel prefix instead of the deck's
    const char* instruction;
    // Affects only the wording on screen: the "opcional" mark and the longer label of the skip
    // button. Required steps can be skipped as well.
    bool optional;
};

// These 22 rows are used once for each deck. Their texts start in lower case because wizardSteps
// puts "Plato …: " or "Canal …: " in front.
constexpr StepRow kDeckSteps[] = {
    {"play", false, "pulsa PLAY / PAUSA", false},
    {"cue", false, "pulsa CUE", false},
    {"sync", false, "pulsa SYNC", true},
    {"jog", false, "gira el BORDE EXTERIOR del jog, sin tocar la parte de arriba", false},
    {"jogtouch", false, "TOCA la parte de arriba del jog y suéltala", true},
    {"jogscratch", false, "gira el jog MIENTRAS tocas la parte de arriba", true},
    {"pitch", false, "mueve el fader de TEMPO (pitch)", false},
    {"hot1", false, "pulsa HOT CUE 1 (o el primer pad)", true},
    {"hot2", false, "pulsa HOT CUE 2", true},
    {"hot3", false, "pulsa HOT CUE 3", true},
    {"hot4", false, "pulsa HOT CUE 4", true},
    {"loop4", false, "pulsa el botón de LOOP (automático)", true},
    {"loophalf", false, "pulsa LOOP ½ (mitad)", true},
    {"loopdouble", false, "pulsa LOOP ×2 (doble)", true},
    {"load", false, "pulsa LOAD (cargar)", true},
    {"pfl", true, "pulsa el botón de AURICULARES (CUE / PFL)", true},
    {"volume", true, "mueve el FADER de volumen", false},
    {"eqhigh", true, "gira el EQ de AGUDOS (HI)", true},
    {"eqmid", true, "gira el EQ de MEDIOS (MID)", true},
    {"eqlow", true, "gira el EQ de GRAVES (LOW)", true},
    {"filter", true, "gira el FILTRO (si tu mando lo tiene)", true},
    {"gain", true, "gira la GANANCIA / TRIM (si tu mando la tiene)", true},
};

// Asked once, after both decks. The texts carry no prefix, hence the capital letters, and the
// channel flag is not read for these rows.
constexpr StepRow kGlobalSteps[] = {
    {"crossfader", false, "Mueve el CROSSFADER", false},
    {"browse", false, "Gira la rueda del NAVEGADOR (BROWSE)", true},
    {"browseload", false, "PULSA la rueda del navegador (si se puede pulsar)", true},
    {"shift", false, "Pulsa SHIFT (si tu mando lo tiene)", true},
};

std::string bindingText(const MidiBinding& b) { return describeBinding(b.type, b.channel, b.data1, b.shift, b.hiRes); }

} // namespace

// Built on the first call and kept for the rest of the run, so references to its steps stay valid.
// The list has 2 × 22 + 4 = 48 steps.
const std::vector<WizardStep>& wizardSteps() {
    static const std::vector<WizardStep> steps = [] {
        std::vector<WizardStep> out;
        // The deck is the outer loop, so the user finishes one side of the controller before
        // starting the other: indices 0 to 21 are deck A, 22 to 43 deck B and 44 to 47 the global
        // controls.
        for (int32_t deck = 0; deck < 2; ++deck) {
            for (const StepRow& r : kDeckSteps) {
                const char* prefix = r.channel ? (deck == 0 ? "Canal IZQUIERDO (A): " : "Canal DERECHO (B): ")
                                               : (deck == 0 ? "Plato IZQUIERDO (A): " : "Plato DERECHO (B): ");
                out.push_back({midiActionIndex(r.action), deck, std::string(prefix) + r.instruction, r.optional});
            }
        }
        for (const StepRow& r : kGlobalSteps) out.push_back({midiActionIndex(r.action), 0, r.instruction, r.optional});
        return out;
    }();
    return steps;
}

bool midiRowActive(const std::array<double, kMidiSlotCount>& activity, int32_t action, double now) {
    if (!isMidiAction(action)) return false;
    const double last = std::max(activity[size_t(midiSlotIndex(action, 0))], activity[size_t(midiSlotIndex(action, 1))]);
    return last > 0.0 && now - last < 0.4;
}

// Draws one of three screens depending on wizardStep: introduction, finished or the current step.
// In a step it draws the panel first and then handles the learn result, so a new result is first
// seen on the next frame.
void App::drawControllerWizard() {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    const std::vector<WizardStep>& steps = wizardSteps();
    const auto start = [&] {
        wizardStep = 0;
        // A confirmation left from an earlier run would otherwise move the new run past its first
        // step.
        wizardFlashUntil = 0.0;
        midi.learnAction = -1;
        // A learn finished elsewhere must not count as the first step's answer.
        midi.learnDone = false;
    };

    if (wizardStep < 0) {
        ImGui::TextWrapped("%s", "El asistente te pide que muevas cada control del mando, uno a uno, y lo asigna "
                                 "solo. Así la configuración se adapta exactamente a tu mando. Si tu mando no tiene "
                                 "un control, pulsa «Saltar».");
        if (ui::button("Empezar (mantiene lo que ya funciona)", pal.good, false, ImVec2(330 * u, 34 * u))) start();
        ImGui::SameLine();
        if (ui::button("Empezar desde cero", pal.danger, false, ImVec2(200 * u, 34 * u))) {
            // The bindings are emptied and saved before the first step, so stopping halfway does
            // not bring the old ones back. The other start button keeps them, and each bound step
            // then shows its binding and can be passed with «Siguiente».
            midi.bindings.clear();
            midi.save();
            start();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Borra todas las asignaciones antes de empezar");
        return;
    }

    if (wizardStep >= int32_t(steps.size())) {
        // Reached when the last step is passed. With no learn pending, the controls can be tried
        // out without being bound again.
        midi.learnAction = -1;
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ui::drawGlowText(ImGui::GetWindowDrawList(), headFont, 22 * u, p, pal.good, "¡Mando configurado!", 1.0f);
        ImGui::Dummy(ImVec2(0, 28 * u));
        ImGui::TextWrapped("%s", "Prueba ahora los controles: en «Asignaciones» cada fila se ilumina al usarla. "
                                 "Ajusta la sensibilidad del jog en «Ajustes del mando».");
        // Goes back to the introduction and not to step 0, so the user can again choose between
        // keeping the bindings and clearing them.
        if (ui::button("Volver a empezar", pal.accent3, false, ImVec2(180 * u, 30 * u))) wizardStep = -1;
        return;
    }

    const int32_t k = wizardStep;
    const WizardStep& step = steps[size_t(k)];
    const bool flashing = wizardFlashUntil > now;
    const std::optional<MidiBinding> bound = midi.findBinding(step.action, step.deck);

    // The bar shows the steps already passed, the text the current one: at k = 12 the bar is at 25
    // % beside "Paso 13 de 48".
    ImGui::ProgressBar(float(k) / float(steps.size()), ImVec2(-1.0f, 6 * u), "");
    ImGui::TextColored(ui::toVec4(pal.textDim), "Paso %d de %zu%s", k + 1, steps.size(), step.optional ? " · opcional" : "");

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 q(p.x + width, p.y + 92 * u);
    const ui::Color frame = flashing ? pal.good : (step.deck == 0 ? pal.accent : pal.accent2);
    ui::drawGlowFrame(dl, p, q, frame, 8 * u, 1.0f, pal.panelBg);
    ImFont* heading = ui::headingFont(headFont);
    dl->AddText(heading, 18 * u, ImVec2(p.x + 14 * u, p.y + 12 * u), pal.text, step.text.c_str(), nullptr,
                width - 28 * u);
    char line[192];
    ui::Color lineColor;
    // The confirmation is tested first, because a step that has just been learned also has a
    // binding and would otherwise show the "Ahora" text.
    if (flashing) {
        std::snprintf(line, sizeof line, "✔ %s", wizardLastText.c_str());
        lineColor = pal.good;
    } else if (bound) {
        std::snprintf(line, sizeof line, "Ahora: %s · mueve el control para cambiarlo o pulsa «Siguiente»",
                      bindingText(*bound).c_str());
        lineColor = pal.textDim;
    } else {
        std::snprintf(line, sizeof line, "Esperando el control… (%s)", midiActions()[size_t(step.action)].label);
        lineColor = pal.caution;
    }
    dl->AddText(ImVec2(p.x + 14 * u, p.y + 64 * u), lineColor, line);
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 102 * u));
    // ImGui extends the window's content only for submitted items, so this empty one follows the
    // manual cursor move.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));

    if (midi.learnDone) {
        // The result is consumed here so that it counts for one step only. The binding is then
        // looked up again for the confirmation text, with a plain "asignado" if none is found.
        midi.learnDone = false;
        const std::optional<MidiBinding> learned = midi.findBinding(step.action, step.deck);
        wizardLastText = learned ? bindingText(*learned) : std::string("asignado");
        // Keeps the confirmation visible for 0.8 s. During that time neither of the next two
        // branches runs, so the step is not armed again and the wizard does not advance.
        wizardFlashUntil = now + 0.8;
    } else if (wizardFlashUntil > 0.0 && now >= wizardFlashUntil) {
        // The confirmation has ended. The next step usually differs in action or deck from what
        // midi still holds, so the branch below arms it on the next frame.
        ++wizardStep;
        wizardFlashUntil = 0.0;
        // step and k still belong to the step just left, and the buttons below would move relative
        // to it.
        return;
    } else if (!flashing && !(midi.learnAction == step.action && midi.learnDeck == step.deck)) {
        // This branch runs only while midi is not yet waiting for this step. Arming on each frame
        // would keep clearing learnDone.
        midi.learnShift = false;
        // Only a message received from now on answers this step.
        midi.learnDone = false;
        midi.learnAction = step.action;
        midi.learnDeck = step.deck;
    }

    // Dropping the learn makes the next frame arm the new step. Clearing the deadline stops a
    // running confirmation from advancing a second time: a click on step 5 goes to 6, and the old
    // deadline would then push it to 7.
    const auto move = [&](int32_t to) {
        wizardStep = to;
        midi.learnAction = -1;
        wizardFlashUntil = 0.0;
    };
    // The k > 0 argument is false on the first step, where k - 1 would be -1, the idle state.
    if (ui::iconLabelButton("##atras", ui::Icon::ChevronLeft, "Atrás", pal.accent3, false, ImVec2(110 * u, 30 * u),
                            k > 0))
        move(k - 1);
    ImGui::SameLine();
    if (ui::button(step.optional ? "Saltar (no lo tiene)" : "Saltar", pal.caution, false,
                   ImVec2(170 * u, 30 * u)))
        move(k + 1);
    ImGui::SameLine();
    // Depends on bound, so a step without a binding is left through the skip button. On the last
    // step, k + 1 equals the list's size and leads to the finished screen.
    if (ui::iconLabelButton("##siguiente", ui::Icon::ChevronRight, "Siguiente", pal.good, false,
                            ImVec2(130 * u, 30 * u), bound.has_value(), nullptr, 0.0f, true))
        move(k + 1);
    ImGui::SameLine();
    if (ui::button("Terminar", pal.danger, false, ImVec2(110 * u, 30 * u))) {
        midi.learnAction = -1;
        wizardStep = -1;
    }

    if (midi.monitor.size() == 0) {
        ImGui::TextColored(ui::toVec4(pal.textDim), "%s",
                           "Aún no llega nada del mando. ¿Está conectado y cerrado en otros programas?");
    } else {
        // The newest message has the highest index in the monitor.
        const MidiEvent& last = midi.monitor[midi.monitor.size() - 1];
        ImGui::TextColored(ui::toVec4(pal.textDim), "Último mensaje recibido: %s",
                           describeMidiMessage(last.status, last.data1, last.data2).c_str());
    }
}

// Lists one row per action with a cell for each deck it has. Inverting or changing the encoding
// edits the binding in place and is saved after the table; learning and removing go through midi.
void App::drawControllerMappings() {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    const std::vector<MidiAction>& actions = midiActions();
    ImGui::TextColored(ui::toVec4(pal.textDim), "%s",
                       "Las filas se iluminan al usar el control. «Aprender»: pulsa y mueve el control del mando.");
    const std::vector<MidiConflict> conflicts = midi.findConflicts();
    if (conflicts.empty()) {
        ImGui::TextColored(ui::toVec4(pal.good), "%s", "✓ 0 conflictos MIDI en tus asignaciones personalizadas.");
    } else {
        ImGui::TextColored(ui::toVec4(pal.danger),
                           "⚠ %zu conflicto(s) de asignación detectados (dos acciones comparten el mismo botón/CC):",
                           conflicts.size());
        // The heading counts all conflicts, but only the first three are listed, which keeps room
        // for the table: with 5 conflicts the text says 5 and three lines follow.
        for (size_t i = 0; i < conflicts.size() && i < 3; ++i) {
            const MidiConflict& c = conflicts[i];
            ImGui::TextColored(ui::toVec4(pal.textDim), "  • %s (%s) choca con %s (%s) en canal %d, nota/CC %d",
                               actions[size_t(c.actionA)].label, c.deckA ? "B" : "A", actions[size_t(c.actionB)].label,
                               c.deckB ? "B" : "A", c.channel + 1, c.data1);
        }
    }

    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV;
    // A table that is not visible must not be ended, and there is nothing to save yet at this
    // point.
    if (!ImGui::BeginTable("asig", 3, flags, ImVec2(0, 0))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Acción", ImGuiTableColumnFlags_WidthFixed, 210 * u);
    ImGui::TableSetupColumn("Plato A / global", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Plato B", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    bool changed = false;
    for (int32_t a = 0; a < int32_t(actions.size()); ++a) {
        const MidiAction& action = actions[size_t(a)];
        ImGui::TableNextRow();
        if (midiRowActive(midiActivity, a, now))
            ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ui::withAlpha(pal.good, 70));
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(action.label);
        ImGui::PushID(a);
        // A global action fills only the "Plato A / global" column and uses deck 0 for its learn.
        for (int32_t deck = 0; deck < (action.perDeck ? 2 : 1); ++deck) {
            ImGui::TableSetColumnIndex(1 + deck);
            // Together with PushID(a) this gives each cell its own ID scope; the buttons share
            // their labels, and ImGui would otherwise take them for the same widget.
            ImGui::PushID(deck);
            // The wizard uses the same learn members, so its waiting step must not appear here as
            // a learn of this row. This matters on the frame in which the user switches tabs,
            // before the window has stopped the wizard.
            const bool waiting = midi.learnAction == a && midi.learnDeck == deck && wizardStep < 0;
            if (waiting) {
                if (ui::button("Esperando…##l", pal.caution, true, ImVec2(90 * u, 0))) midi.learnAction = -1;
            } else if (ui::button("Aprender##l", pal.caution, false, ImVec2(90 * u, 0))) {
                midi.learnDeck = deck;
                // Must be reset here: with wizardStep still at 0 or above, drawControllerWindow
                // would clear the learn at the end of this same frame.
                wizardStep = -1;
                midi.learnAction = a;
                midi.learnShift = false;
                midi.learnDone = false;
            }
            // The first binding of this action (and deck, for per-deck actions), either layer.
            MidiBinding* binding = nullptr;
            for (MidiBinding& b : midi.bindings) {
                // For a global action the binding's deck is ignored, so it is found whatever deck
                // it was stored with.
                if (b.action == a && (!action.perDeck || b.deck == deck)) {
                    binding = &b;
                    break;
                }
            }
            ImGui::SameLine();
            if (!binding) {
                ImGui::TextColored(ui::toVec4(pal.textDim), "%s", "—");
            } else {
                ImGui::TextUnformatted(bindingText(*binding).c_str());
                ImGui::SameLine();
                if (action.kind == MidiActionKind::Relative) {
                    // The two usual ways to send a turn as a 7-bit value. Around 64, one step is
                    // 65 or 63 depending on the direction; in two's complement the same steps are
                    // 1 and 127.
                    static const char* const modes[] = {"centro 64", "compl. a 2"};
                    int mode = binding->relMode ? 1 : 0;
                    ImGui::SetNextItemWidth(110 * u);
                    if (ImGui::Combo("##rel", &mode, modes, 2)) {
                        binding->relMode = mode;
                        changed = true;
                    }
                    if (ImGui::IsItemHovered())
                        ImGui::SetTooltip("Cómo codifica el mando el giro. Si el jog va al revés o a saltos, prueba la "
                                          "otra opción.");
                } else if (action.kind == MidiActionKind::Absolute) {
                    if (ImGui::Checkbox("invertir", &binding->invert)) changed = true;
                }
                ImGui::SameLine();
                // The click is kept in a variable because the hover test below must directly
                // follow its button, and the removal has to come last.
                const bool remove = ImGui::SmallButton("×");
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Quitar asignación");
                if (remove) midi.removeBinding(a, deck);  // saves; `binding` is not used after this
            }
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    // One save after the loop covers the edits made through binding; a removal has already been
    // saved.
    if (changed) midi.save();
}

} // namespace zol
