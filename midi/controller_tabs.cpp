// The controller window's "Ajustes del mando", "Monitor" and "Mandos compatibles" tabs: the
// settings the MIDI dispatch uses with the light test, the last received messages with binding
// in two clicks, and the catalogue of known controllers with its filters. UI thread only.
#include "midi/controller_tabs.h"

#include "app/app.h"
#include "controllers/controller_catalog.h"
#include "controllers/xml_reader.h"
#include "midi/controller_window.h"
#include "midi/midi_actions.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/color.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/view_preamble.h"

#include <cstdio>

#include <imgui.h>

namespace zol {

namespace {

// Draws three tabs of the controller window afresh on each frame and writes the user's choices
// straight into midi and controllerWindowView. The settings tab edits midi's members in place and
// saves once at its end if something changed. The monitor tab matches each received message
// against midi.bindings and can turn an unassigned one into a new binding. The catalogue tab asks
// catalogRowsShown for row indices and draws just those in view. Whatever must outlast a frame,
// such as the picked message, the brand or the search text, is kept in controllerWindowView.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Entry 0 is only a label for "no brand filter"; entries 1 to 11 are both the combo's text and the
// text catalogRowsShown searches for in a row's maker, so rewording one changes which rows match.
// The size 12 is repeated in the range checks and in the Combo call, and has to change together
// with this list.
constexpr const char* kCatalogBrands[12] = {
    "Todas las marcas (11)", "Pioneer DJ / AlphaTheta", "Denon DJ", "Numark", "Hercules", "Native Instruments",
    "Reloop", "Roland", "Allen & Heath", "Akai Professional", "Behringer", "Vestax"};

} // namespace

void App::drawControllerSettings() {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    // On the logarithmic scale a range of 0.25 to 4 puts 1× exactly in the middle, so halving and
    // doubling take the same slider travel. AlwaysClamp also limits values typed with Ctrl+click,
    // which ImGui would otherwise accept outside the range.
    constexpr ImGuiSliderFlags kLog = ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp;
    bool changed = false;

    ImGui::SeparatorText("Jog");
    ImGui::SetNextItemWidth(260 * u);
    // The |= evaluates its right side even when changed is already true. A short-circuiting ||
    // would skip the later widgets on the frame in which an earlier one changes.
    changed |= ImGui::SliderFloat("Sensibilidad del aro (empuje de tempo)", &midi.jogBendSens, 0.25f, 4.0f, "%.2f×", kLog);
    ImGui::SetNextItemWidth(260 * u);
    changed |= ImGui::SliderFloat("Sensibilidad del scratch", &midi.jogScratchSens, 0.25f, 4.0f, "%.2f×", kLog);
    // tooltip() tests the last item drawn, so it has to follow its slider directly. The figures
    // fit together: 60 s / 33⅓ turns is 1.8 s per turn, and over 720 steps that is 2.5 ms of audio
    // per step.
    tooltip("1× = una vuelta del jog mueve 1,8 s de audio (vinilo a 33⅓ rpm con 720 pasos por vuelta)");
    ImGui::SetNextItemWidth(260 * u);
    changed |= ImGui::SliderFloat("Desplazamiento con el plato en pausa", &midi.jogSeekSens, 0.25f, 8.0f, "%.2f×", kLog);
    changed |= ImGui::Checkbox("Tocar la parte de arriba del jog = scratch (modo vinilo)", &midi.touchScratch);

    ImGui::SeparatorText("Faders y potenciómetros");
    changed |= ImGui::Checkbox("Recoger el valor (soft takeover): no saltan si se movieron con el ratón", &midi.softTakeover);
    changed |= ImGui::Checkbox("Invertir el sentido de los faders de pitch", &midi.pitchInvert);
    tooltip("Actívalo si el fader de tempo del mando va al revés que el de la pantalla");

    ImGui::SeparatorText("Luces");
    changed |= ImGui::Checkbox("Encender las luces del mando (PLAY, CUE, SYNC, auriculares, hot cues, loop)", &midi.leds);
    if (!midi.outputNames.empty()) {
        ImGui::TextColored(ui::toVec4(pal.textDim), "Salida de luces: %s", midi.outputNames.front().c_str());
        // The click only sets a deadline 1.5 s ahead of now; no light message is sent from here.
        // The button exists only while there is at least one output, and the line above names just
        // the first.
        if (ui::button("Probar luces (1,5 s)", pal.caution, false, ImVec2(200 * u, 26 * u))) lightTestUntil = now + 1.5;
    }
    // A slider reports a change on each frame in which its value moves, so one drag can save
    // several times.
    if (changed) midi.save();
}

void App::drawControllerMonitor() {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    const std::vector<MidiAction>& actions = midiActions();
    ImGui::TextColored(ui::toVec4(pal.textDim), "%s",
                       "Mensajes recibidos (el más reciente arriba). Los que no hacen nada se pueden asignar desde aquí.");
    if (midi.monitor.size() == 0) {
        ImGui::TextColored(ui::toVec4(pal.textDim), "%s", "Mueve cualquier control del mando…");
        return;
    }
    // Counts down from the newest message to the oldest. The test runs before the decrement, so
    // with 3 messages n takes the values 2, 1, 0 and the unsigned index is not used after
    // wrapping.
    for (size_t n = midi.monitor.size(); n-- > 0;) {
        const MidiEvent e = midi.monitor[n];
        ImGui::PushID(int(n));
        int kind = e.status >> 4;
        // A note-off has its own status kind, but bindings store notes under a single type. With
        // this mapping, status 0x81 (a release on channel index 1) finds the same binding as the
        // press 0x91.
        if (kind == 8) kind = kMidiTypeNote;
        const uint8_t channel = e.status & 0x0F;
        std::string assigned;
        for (const MidiBinding& b : midi.bindings) {
            // The first binding with the same type, channel and number gives the label. The shift
            // layer is not compared, so a binding of either layer counts as assigned.
            if (b.type == kind && b.channel == channel && b.data1 == e.data1) {
                const MidiAction& a = actions[size_t(b.action)];
                assigned = a.label;
                if (a.perDeck) assigned += b.deck ? " (B)" : " (A)";
                break;
            }
        }
        // Both this position and the offset given to SameLine are measured from the window's left
        // edge, so the second column lines up whatever the length of the message text.
        const float left = ImGui::GetCursorPosX();
        ImGui::TextUnformatted(describeMidiMessage(e.status, e.data1, e.data2).c_str());
        ImGui::SameLine(left + 340 * u);
        if (!assigned.empty()) {
            ImGui::TextColored(ui::toVec4(pal.good), "→ %s", assigned.c_str());
        } else {
            ImGui::TextColored(ui::toVec4(pal.caution), "%s", "sin asignar");
            ImGui::SameLine();
            if (ImGui::SmallButton("Asignar…")) {
                // The popup stays open over many frames while new messages keep arriving, so it
                // works from this copy and not from the row's current message.
                controllerWindowView->monitorAssignEvent = e;
                ImGui::OpenPopup("asignar");
            }
        }
        // This stands outside the "sin asignar" branch, so the open popup does not depend on its
        // row still being unassigned. It must stay inside the same PushID(n) as OpenPopup, because
        // ImGui looks the popup up by that ID.
        if (ImGui::BeginPopup("asignar")) {
            const MidiEvent& m = controllerWindowView->monitorAssignEvent;
            ImGui::TextUnformatted(describeMidiMessage(m.status, m.data1, m.data2).c_str());
            // The last chosen action is remembered between popups and is used as an index just
            // below, so an invalid one falls back to the first action.
            if (!isMidiAction(controllerWindowView->monitorAssignAction)) controllerWindowView->monitorAssignAction = 0;
            ImGui::SetNextItemWidth(260 * u);
            if (ImGui::BeginCombo("Acción", actions[size_t(controllerWindowView->monitorAssignAction)].label)) {
                for (int32_t a = 0; a < int32_t(actions.size()); ++a) {
                    ImGui::PushID(a);
                    if (ImGui::Selectable(actions[size_t(a)].label, a == controllerWindowView->monitorAssignAction)) controllerWindowView->monitorAssignAction = a;
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            const MidiAction& chosen = actions[size_t(controllerWindowView->monitorAssignAction)];
            if (chosen.perDeck) {
                ImGui::RadioButton("Plato A", &controllerWindowView->monitorAssignDeck, 0);
                ImGui::SameLine();
                ImGui::RadioButton("Plato B", &controllerWindowView->monitorAssignDeck, 1);
            }
            if (ui::button("Asignar##ok", pal.good, false, ImVec2(120 * u, 26 * u))) {
                MidiBinding b;
                b.action = controllerWindowView->monitorAssignAction;
                // A global action stores deck 0, even if the radio buttons still hold deck B from
                // an earlier per-deck choice.
                b.deck = chosen.perDeck ? controllerWindowView->monitorAssignDeck : 0;
                const int mkind = m.status >> 4;
                // Uses the same mapping of note-offs as the list above, so picking the release
                // line of a button gives the same binding as picking its press line.
                b.type = uint8_t(mkind == 8 ? kMidiTypeNote : mkind);
                b.channel = m.status & 0x0F;
                b.data1 = m.data1;
                midi.addBinding(b);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

void App::drawControllerCatalog() {
    const float u = ui::unit();
    const ui::Palette& pal = ui::palette;
    const std::vector<ControllerCatalogEntry>& rows = controllerCatalog();
    ImGui::TextWrapped("Catálogo Universal Plug-and-Play: %d modelos registrados en 11 marcas (%d con mapeo nativo XML "
                       "de Mixxx incluido y soporte de Stems por Pads, LEDs y aprendizaje directo).",
                       int(rows.size()), int(presetList().size()));
    // The index must be valid before Combo reads it; anything outside 0 to 11 returns to "all
    // brands".
    if (controllerWindowView->catalogBrand < 0 || controllerWindowView->catalogBrand >= 12) controllerWindowView->catalogBrand = 0;
    ImGui::SetNextItemWidth(220 * u);
    ImGui::Combo("Marca", &controllerWindowView->catalogBrand, kCatalogBrands, 12);
    ImGui::SameLine(0.0f, 10 * u);
    ImGui::SetNextItemWidth(260 * u);
    ImGui::InputTextWithHint("##filtro", "Buscar modelo (DDJ-FLX4, WeGO, Inpulse, Prime…)", controllerWindowView->catalogFilter,
                             sizeof controllerWindowView->catalogFilter);

    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    // ImGui allows EndTable only after a BeginTable that returned true, hence the return before
    // any table call.
    if (!ImGui::BeginTable("mandoscat", 4, flags, ImVec2(0, 0))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("MARCA", ImGuiTableColumnFlags_WidthStretch, 0.24f);
    ImGui::TableSetupColumn("MODELO", ImGuiTableColumnFlags_WidthStretch, 0.28f);
    ImGui::TableSetupColumn("PROTOCOLO / DECKS", ImGuiTableColumnFlags_WidthStretch, 0.2f);
    ImGui::TableSetupColumn("ESTADO DE VALIDACIÓN", ImGuiTableColumnFlags_WidthStretch, 0.28f);
    ImGui::TableHeadersRow();
    // Filtered after the combo and the search box have run, so a change made on this frame already
    // shows in the table.
    const std::vector<size_t> shown = catalogRowsShown(rows, controllerWindowView->catalogBrand, controllerWindowView->catalogFilter);
    // The clipper submits only the rows in view and works out the scroll range from one row's
    // height. Rows must therefore stay equally high, with texts on a single line.
    ImGuiListClipper clipper;
    clipper.Begin(int(shown.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const ControllerCatalogEntry& e = rows[shown[size_t(i)]];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextColored(ui::toVec4(pal.accent), "%s", e.brand.c_str());
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(e.model.c_str());
            ImGui::TableSetColumnIndex(2);
            ImGui::TextColored(ui::toVec4(pal.textDim), "%s (%dD)", e.protocol.c_str(), e.decks);
            ImGui::TableSetColumnIndex(3);
            // The last column ends at the table's edge: a long state is shortened with "…" and
            // shown whole on hover.
            const std::string support = ui::ellipsize(e.support, ImGui::GetContentRegionAvail().x);
            // The colour is taken from the full text, because shortening could cut off the word
            // that decides it.
            ImGui::TextColored(ui::toVec4(catalogSupportColor(e.support)), "%s", support.c_str());
            if (support != e.support) ImGui::SetItemTooltip("%s", e.support.c_str());
        }
    }
    ImGui::EndTable();
}

// Returns indices in catalogue order, so the caller must use them with the same rows. A null
// filter counts as empty, and a brand outside 1 to 11 applies no brand filter.
std::vector<size_t> catalogRowsShown(const std::vector<ControllerCatalogEntry>& rows, int32_t brand,
                                     const char* filter) {
    const std::string needle = toLowerCopy(filter ? filter : "");
    const char* brandName = brand > 0 && brand < 12 ? kCatalogBrands[brand] : nullptr;
    std::vector<size_t> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const ControllerCatalogEntry& e = rows[i];
        if (brandName && e.brand.find(brandName) == std::string::npos) continue;
        // Joining the fields lets a search run across them: "dj prime" finds a maker ending in
        // "DJ" whose model starts with "Prime". The protocol and the number of decks are not
        // searched.
        if (!needle.empty() && toLowerCopy(e.brand + " " + e.model + " " + e.support).find(needle) == std::string::npos)
            continue;
        out.push_back(i);
    }
    return out;
}

// The match is case-sensitive and the order matters: a text holding both words gets the colour of
// "Verificado".
ui::Color catalogSupportColor(const std::string& support) {
    if (support.find("Verificado") != std::string::npos) return ui::palette.good;
    if (support.find("Nativo") != std::string::npos) return ui::palette.accent;
    return ui::palette.caution;
}

} // namespace zol
