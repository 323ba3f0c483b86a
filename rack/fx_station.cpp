// The FX station module: station switch, source, mode and return, tempo and send meter, the
// MACRO and four slot columns in chain order, with the slot's macro-depth popup.
#include "rack/fx_station.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "audio/fx/fx_catalogue.h"
#include "rack/rack_panel.h"
#include "rack/rack_widgets.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/meters.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

namespace zol {

namespace {

// The lists live as long as the table, because initialising the aggregate with braces extends the
// life of their backing arrays. A TypeGroup filled later by assignment from a braced list would be
// left pointing at a dead array.
struct TypeGroup {
    const char* heading;
    std::initializer_list<int> types;
};

// The order here is the order of the type menu, and a null heading draws no separator. A type left
// out of every group could still be shown as a slot's current type but not be picked.
const TypeGroup kTypeGroups[] = {
    {nullptr, {0}},
    {"Filtro y color", {1, 8, 9, 12, 18, 19}},
    {"Eco y espacio", {2, 3, 10, 15, 4, 11, 17}},
    {"Modulación", {5, 6, 20, 21, 22}},
    {"Ritmo y cortes", {7, 16, 13, 24, 23}},
    {"Subidas", {14}},
};

const char* divisionTooltip(int type) {
    switch (type) {
    case FxSidechain: return "Cada cuánto bombea (1 pulso = en cada bombo)";
    case FxSlicer: return "Cuánto mide el trozo que se corta en 8 (4 pulsos = un compás)";
    case FxRiser: return "Cuántos compases tarda en subir (sincronizado con el BPM)";
    default: return "Tiempo sincronizado con el BPM (en pulsos: 1/4 = semicorchea, 1 = negra)";
    }
}

// Acts on the item submitted just before, so call it directly after that item. AllowWhenDisabled
// keeps the tips working on the controls that an empty slot greys out.
void hoverTip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort | ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

} // namespace

void chooseSlotType(RackSlot& slot, int32_t t) {
    slot.type.exchange(t);
    // -1 means "leave the slot's value as it is". The tests below use >= 0, so the 0.0 that type
    // 24 asks for is still written.
    float amount = -1.0f, mix = -1.0f;
    switch (t) {
    case 1: case 18: case 19: amount = 0.5f; mix = 1.0f; break;
    // These types only raise the mix: 0.4 becomes 0.7, while 0.9 stays.
    case 5: case 6: case 7: case 8: case 9: mix = std::max(slot.mix.load(), 0.7f); break;
    case 14: amount = 0.6f; mix = 1.0f; break;
    case 15: amount = 0.5f; mix = 0.5f; break;
    case 16: amount = 0.7f; mix = 1.0f; break;
    case 17: amount = 0.5f; mix = 0.45f; break;
    case 20: amount = 0.5f; mix = 0.7f; break;
    case 21: case 22: amount = 0.7f; mix = 1.0f; break;
    case 23: amount = 0.45f; mix = 1.0f; break;
    case 24: amount = 0.0f; mix = 1.0f; break;
    default: break;
    }
    if (amount >= 0.0f) slot.amount.exchange(amount);
    if (mix >= 0.0f) slot.mix.exchange(mix);
    // Below FxRiser a division that the new type also allows survives the change, so trying out
    // types does not lose the chosen timing.
    if (fxIsTempoSynced(t) && (t >= FxRiser || !fxDivisionAllowed(t, slot.division.load())))
        slot.division.exchange(fxDefaultDivision(t));
}

// Both fields are read before the mask clears them. With order 0x3210, a = 0 and b = 1, the
// cleared value is 0x3200 and the result 0x3201; a equal to b gives the order back unchanged. The
// caller keeps a and b in range, as a shift of 32 bits or more is undefined.
uint32_t swapSlotOrderFields(uint32_t order, int a, int b) {
    const uint32_t fa = (order >> (4 * a)) & 0xFu, fb = (order >> (4 * b)) & 0xFu;
    order &= ~((0xFu << (4 * a)) | (0xFu << (4 * b)));
    return order | (fa << (4 * b)) | (fb << (4 * a));
}

// For order 0x3201, position 0 gives slot 1 and position 1 gives slot 0. The cap keeps a field
// such as 0xF from indexing past slot 3.
int slotAtPosition(uint32_t order, int k) { return std::min(int((order >> (4 * k)) & 0xFu), 3); }

std::string stationTempoText(float bpm) {
    // Written as a negated comparison so that a NaN tempo also takes this branch.
    if (!(bpm > 0.0f)) return "120 BPM (sin rejilla)";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f BPM · ", double(bpm));
    return text;
}

// With macro 0.2, an axis at 1.0 and xyLevel 0.5 the result is 0.2 + 0.8 * 0.5 = 0.6; at level 0
// it is the knob's own value. When both axes target the macro, X decides and Y is ignored.
float effectiveMacro(const RackParams& r) {
    const float macro = r.macro.load();
    const bool x = r.xyTargetX.load() == FxTargetMacro, y = r.xyTargetY.load() == FxTargetMacro;
    if (!x && !y) return macro;
    const float axis = x ? r.xyX.load() : r.xyY.load();
    return macro + (axis - macro) * r.xyLevel.load();
}

// Swaps chain positions from and to (0..3) in one exchange of the slot order.
static void moveSlotInChain(RackParams& r, int from, int to) {
    // The move buttons pass k - 1 and k + 1 and are switched off at the ends of the chain; this
    // check keeps the shifts in range whatever the caller passes.
    if (from < 0 || from > 3 || to < 0 || to > 3) return;
    std::atomic<uint32_t>& order = r.slotOrder;
    order.exchange(swapSlotOrderFields(order.load(), from, to));
}

// The column of chain position k, showing slot s.
static void drawFxSlotColumn(App& app, int k, int s, float cx, float C, float Y1, float B) {
    // Position k decides only the arrow and which move buttons work; slot s selects every
    // parameter, the printed number and the widget IDs. The column spans cx to cx + C across and
    // Y1 to B down.
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    RackParams& r = rackParams(app.audioEngine());
    RackSlot& slot = r.slots[size_t(s)];
    ImFont* head = ui::headingFont(app.headFont);
    // Clamped for drawing and lookups only; the stored type is not corrected here.
    const int32_t type = std::clamp(slot.type.load(), 0, kFxTypeCount - 1);
    // Read once, so the border, the button and the caption agree within a frame. The slot's own
    // switch is the separate flag on: a slot can be engaged by the macro or the XY pad while its
    // switch is off.
    const bool engaged = r.slotEngaged[size_t(s)].load();
    const bool tail = r.slotTail[size_t(s)].load();
    const float cr = cx + C;

    // The ID comes from the slot, not the position, so widget state follows a slot that moves
    // along the chain. It also keeps labels such as "##amt" distinct between the columns.
    ImGui::PushID(s);
    dl->AddRectFilled(ImVec2(cx, Y1), ImVec2(cr, B), p.frameBg, 7.0f * u);
    if (engaged) dl->AddRect(ImVec2(cx, Y1), ImVec2(cr, B), p.accent3, 7.0f * u, 0, 1.6f * u);
    else if (tail) dl->AddRect(ImVec2(cx, Y1), ImVec2(cr, B), ui::withAlpha(p.caution, 0xA0), 7.0f * u, 0, 1.0f);
    else dl->AddRect(ImVec2(cx, Y1), ImVec2(cr, B), p.border, 7.0f * u, 0, 1.0f);
    // The arrow sits in the 6-unit gap before the column, from cx - 5 to cx - 1 units; the first
    // column has nothing before it.
    if (k > 0) {
        const float gx = cx - 6.0f * u, gy = Y1 + 11.0f * u;
        dl->AddTriangleFilled(ImVec2(gx + 1.0f * u, gy - 3.0f * u), ImVec2(gx + 1.0f * u, gy + 3.0f * u),
                              ImVec2(gx + 5.0f * u, gy), p.textDim);
    }

    // Slot button and type combo.
    ImGui::SetCursorScreenPos(ImVec2(cx + 4.0f * u, Y1 + 4.0f * u));
    char label[16];
    // Prints the slot's own number, so with order 0x3201 the first column reads 2. The text after
    // ## is not shown but is part of the ID.
    std::snprintf(label, sizeof label, "%d##on", s + 1);
    const bool on = slot.on.load();
    // The look follows engaged but the click flips the switch: clicking a slot that only the macro
    // has lit turns its switch on, and it does not go dark.
    if (ui::button(label, p.accent3, engaged, ImVec2(24.0f * u, 20.0f * u), type != 0, head, 13.0f * u))
        slot.on.exchange(!on);
    hoverTip(on ? "Ranura encendida (clic: apagar; la cola termina sola)"
                : engaged ? "Encendida por la macro o el pad XY" : "Encender la ranura");
    // The number is built from s, so it stays with the slot when the slot moves. Switches take 57
    // to 60, intensities 61 to 64 and mixes 65 to 68; a fifth slot would run each block into the
    // next.
    app.drawMidiLearnMenu("midion", {57 + s});
    ImGui::SameLine(0.0f, 4.0f * u);
    // The 34 units are the 4-unit margin, the 24-unit button, the 4-unit gap and 2 spare at the
    // right. The floor matters because ImGui reads a negative width as a distance from the right
    // edge.
    ImGui::SetNextItemWidth(std::max(C - 34.0f * u, 10.0f));
    if (ImGui::BeginCombo("##tipo", fxTypeName(type), ImGuiComboFlags_HeightLarge)) {
        for (const TypeGroup& g : kTypeGroups) {
            if (g.heading) ImGui::SeparatorText(g.heading);
            for (const int t : g.types) {
                ImGui::PushID(t);
                // Picking the current type again also resets its starting values. The local type
                // was read earlier, so the rest of this column still draws the previous type until
                // the next frame.
                if (ImGui::Selectable(fxTypeName(t), t == type)) chooseSlotType(slot, t);
                // Must come before the "NUEVO" text, which would otherwise be the last item and
                // take over the hover test.
                if (t != 0 && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", fxTypeDescription(t));
                if (t >= FxRiser) {
                    ImGui::SameLine();
                    ImGui::TextColored(ui::toVec4(p.caution), "NUEVO");
                }
                ImGui::PopID();
            }
        }
        ImGui::EndCombo();
    }
    if (type != 0) hoverTip(fxTypeDescription(type));

    if (!engaged && tail)
        dl->AddText(head, 10.5f * u, ImVec2(cr - 28.0f * u, Y1 + 26.0f * u), p.caution, "cola");

    // Knobs.
    const float rad = std::clamp((B - Y1 - 74.0f * u) / 2.0f, 12.0f * u, 20.0f * u);
    // Each knob reserves the wider of its label and its diameter, so a long label cannot run into
    // its neighbour, and the pair is centred. In a 120-unit column, widths of 50 and 40 plus the
    // 10-unit gap leave kx 10 units in.
    const std::string amtLabel = fxKnobLabel(type);
    const float fs = 0.72f * ImGui::GetFontSize();
    const float w1 = std::max(ui::textWidth(ImGui::GetFont(), fs, amtLabel.c_str()), 2.0f * rad);
    const float w2 = std::max(ui::textWidth(ImGui::GetFont(), fs, "MEZCLA"), 2.0f * rad);
    const float kx = cx + (C - (w1 + 10.0f * u + w2)) / 2.0f;
    // Covers the knobs, the division and the move buttons up to the matching EndDisabled. Both
    // tests use the local type, which keeps the pair balanced even if the combo has just changed
    // slot.type.
    if (type == 0) ImGui::BeginDisabled();
    // The knob edits a local copy that is stored only when it reports a change, so an untouched
    // knob does not overwrite a value set elsewhere.
    float amount = slot.amount.load();
    ImGui::SetCursorScreenPos(ImVec2(kx, Y1 + 30.0f * u));
    const std::string amtTip = fxValueText(type, amount);
    if (rackKnob("##amt", amtLabel.c_str(), &amount, 0.5f, type == FxFilter, rad, p.accent3, amtTip.c_str(),
                 r.slotAmountNow[size_t(s)].load()))
        slot.amount.exchange(amount);
    app.drawMidiLearnMenu("midiamt", {61 + s});
    float mix = slot.mix.load();
    ImGui::SetCursorScreenPos(ImVec2(kx + w1 + 10.0f * u, Y1 + 30.0f * u));
    char mixTip[48];
    std::snprintf(mixTip, sizeof mixTip, "Mezcla %.0f %% procesado", double(mix) * 100.0);
    if (rackKnob("##mix", "MEZCLA", &mix, 0.5f, false, rad, ui::lerpColor(p.accent3, p.text, 0.3f), mixTip,
                 r.slotMixNow[size_t(s)].load()))
        slot.mix.exchange(mix);
    app.drawMidiLearnMenu("midimix", {65 + s});

    // Division and chain buttons.
    if (B - 24.0f * u > Y1 + 30.0f * u + 2.0f * rad + 14.0f * u) {
        // The row is drawn only where it clears the knobs and their labels. With the radius limits
        // above, that comes to a column taller than 92 units.
        const float by = B - 24.0f * u;
        if (fxIsTempoSynced(type)) {
            // Repairs a stored division the type does not allow before it is loaded, so the combo
            // shows one of the choices it lists.
            if (!fxDivisionAllowed(type, slot.division.load())) slot.division.exchange(fxDefaultDivision(type));
            const int32_t division = slot.division.load();
            ImGui::SetCursorScreenPos(ImVec2(cx + 4.0f * u, by));
            // Ends the combo 6 units before the move buttons, which start 42 units from the right
            // edge.
            ImGui::SetNextItemWidth(std::max(C - 52.0f * u, 10.0f));
            if (ImGui::BeginCombo("##div", fxDivisionText(type, division).c_str())) {
                for (int d = 0; d < 10; ++d) {
                    if (!fxDivisionAllowed(type, d)) continue;
                    ImGui::PushID(d);
                    if (ImGui::Selectable(fxDivisionText(type, d).c_str(), d == division)) slot.division.exchange(d);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            hoverTip(divisionTooltip(type));
        } else if (type != 0) {
            dl->AddText(ImGui::GetFont(), 11.0f * u, ImVec2(cx + 6.0f * u, B - 20.0f * u), p.textDim, "sin tiempo");
        }
        ImGui::SetCursorScreenPos(ImVec2(cr - 42.0f * u, by));
        // An empty slot cannot be moved itself, but a neighbour can still change places with it.
        if (ui::iconButton("##ml", ui::Icon::ChevronLeft, ImVec2(18.0f * u, 20.0f * u), p.textDim, false,
                           k > 0 && type != 0, 0.55f))
            moveSlotInChain(r, k, k - 1);
        hoverTip("Mover antes en la cadena (a la izquierda)");
        ImGui::SameLine(0.0f, 2.0f * u);
        if (ui::iconButton("##mr", ui::Icon::ChevronRight, ImVec2(18.0f * u, 20.0f * u), p.textDim, false,
                           k < 3 && type != 0, 0.55f))
            moveSlotInChain(r, k, k + 1);
        hoverTip("Mover después en la cadena (a la derecha)");
    }
    if (type == 0) ImGui::EndDisabled();

    // Macro depths.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !ImGui::IsAnyItemHovered() &&
        ImGui::IsMouseHoveringRect(ImVec2(cx, Y1), ImVec2(cr, B)) && ImGui::IsWindowHovered())
        ImGui::OpenPopup("macroslot");
    // Opened by a right click on the column that hits no widget, which leaves right clicks on the
    // widgets to them. It lies outside the disabled block, so an empty slot's depths can be edited
    // too, and inside the slot's ID, so each column has its own popup.
    if (ImGui::BeginPopup("macroslot")) {
        ImGui::PushFont(head, 13.0f);
        ImGui::Text("RANURA %d · %s", s + 1, fxTypeName(type));
        ImGui::PopFont();
        ImGui::TextDisabled("Cuánto mueve la MACRO (de −100 %% a +100 %%):");
        // Depths are stored as -1 to 1 and shown as percent: 0.25 appears as +25 %.
        float depthInt = slot.macroInt.load() * 100.0f, depthMez = slot.macroMez.load() * 100.0f;
        ImGui::SetNextItemWidth(220.0f * u);
        // No clamp flag is passed to this slider, so the value is limited before it is stored: 150
        // would become 1.0.
        if (ui::valueSliderFloat("intensidad", &depthInt, -100.0f, 100.0f, "%+.0f %%"))
            slot.macroInt.exchange(std::clamp(depthInt, -100.0f, 100.0f) / 100.0f);
        ImGui::SetNextItemWidth(220.0f * u);
        if (ui::valueSliderFloat("mezcla", &depthMez, -100.0f, 100.0f, "%+.0f %%"))
            slot.macroMez.exchange(std::clamp(depthMez, -100.0f, 100.0f) / 100.0f);
        ImGui::TextDisabled("Con la macro subida, la ranura se enciende sola.");
        // Clears only this slot's two depths; the MACRO knob and the slot's switch stay as they
        // are.
        if (ui::button("Sin macro", p.accent3)) {
            slot.macroInt.exchange(0.0f);
            slot.macroMez.exchange(0.0f);
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

// Runs once per frame and lays everything out from the corners a and b. Controls read their
// atomics afresh and write back on a change; of the drawing state, only the meter's held level is
// kept here between frames.
void App::drawFxStation(const ImVec2& a, const ImVec2& b) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    RackParams& r = rackParams(audioEngine());
    ImFont* head = ui::headingFont(headFont);
    const float L = a.x, T = a.y, R = b.x, B = b.y;

    // Top row.
    const bool stationOn = r.stationOn.load();
    ImGui::SetCursorScreenPos(ImVec2(L, T));
    if (ui::button(stationOn ? "ON##st" : "OFF##st", p.accent3, stationOn, ImVec2(40.0f * u, 22.0f * u), true, head,
                   12.0f * u))
        r.stationOn.exchange(!stationOn);
    hoverTip("Encender o apagar la estación (al apagar, las colas terminan solas)");
    ImGui::SetCursorScreenPos(ImVec2(L + 46.0f * u, T));
    drawRackSourceSelector("stsrc", &r.stationSource, 172.0f * u, 22.0f * u);
    static const char* const modes[2] = {"INSERCIÓN", "ENVÍO"};
    static const char* const modeTips[2] = {
        "Inserción: los efectos se aplican a la señal (mezcla original ↔ procesado)",
        "Envío y retorno: el original no se toca; solo vuelven el eco, el delay y la reverb (y lo que colorean los "
        "efectos de antes)"};
    int32_t mode = std::clamp(r.sendMode.load(), 0, 1);
    ImGui::SetCursorScreenPos(ImVec2(L + 224.0f * u, T));
    if (segmentedSelector("stmode", &mode, modes, 2, ImVec2(140.0f * u, 22.0f * u), p.accent3, head, 12.0f * u, modeTips))
        r.sendMode.exchange(mode);
    float nextX = L + 370.0f * u;
    // Uses the mode after the selector has run, so the return slider appears in the same frame as
    // the click. It moves nextX on by its 80 units plus a 6-unit gap, which the tempo text then
    // has to clear.
    if (mode == 1) {
        float ret = r.returnLevel.load();
        ImGui::SetCursorScreenPos(ImVec2(L + 370.0f * u, T - u));
        ImGui::SetNextItemWidth(80.0f * u);
        if (ui::valueSliderFloat("##ret", &ret, 0.0f, 1.0f, "RET %.2f", ImGuiSliderFlags_AlwaysClamp))
            r.returnLevel.exchange(ret);
        hoverTip("Nivel del retorno de efectos");
        drawMidiLearnMenu("midiret", {69});
        nextX += 86.0f * u;
    }

    // Tempo text.
    const float bpm = r.stationBpm.load();
    const float tempoSize = 12.5f * u;
    const std::string tempo = stationTempoText(bpm);
    // Points into tempo, which must stay alive and unchanged until the text is drawn.
    const char* bpmText = tempo.c_str();
    // Stays "?" when there is a tempo but the lead deck is neither 0 nor 1.
    const char* lead = "?";
    ui::Color leadColor = p.accent;
    if (bpm > 0.0f) {
        const int32_t deck = r.stationLeadDeck.load();
        if (deck == 0) lead = "A";
        else if (deck == 1) { lead = "B"; leadColor = p.accent2; }
    }
    const float w0 = ui::textWidth(head, tempoSize, bpmText);
    const float w1 = bpm > 0.0f ? ui::textWidth(head, tempoSize, lead) : 0.0f;
    // Aligned to the right, leaving 68 units for the 56-unit meter and its margin. If the text
    // would reach the controls on the left it is dropped, not drawn over them.
    const float tx = R - 60.0f * u - 8.0f * u - (w0 + w1);
    if (tx > nextX) {
        dl->AddText(head, tempoSize, ImVec2(tx, T + 4.0f * u), bpm > 0.0f ? p.text : p.textDim, bpmText);
        if (bpm > 0.0f) dl->AddText(head, tempoSize, ImVec2(tx + w0, T + 4.0f * u), leadColor, lead);
        ImGui::SetCursorScreenPos(ImVec2(tx, T));
        // Text added to the draw list is not an item, so this button gives the tip something to
        // hover. ImGui does not accept a zero width, hence the minimum of 1.
        ImGui::InvisibleButton("##tempo", ImVec2(std::max(w0 + w1, 1.0f), 22.0f * u));
        hoverTip("Los tiempos de eco, delay, flanger, phaser y gate siguen este BPM. Con la fuente MEZCLA manda el "
                 "plato que más suena.");
    }

    // Send meter.
    rackPanelView->stationMeterHold = std::max(rackPanelView->stationMeterHold * 0.85f, r.stationPeak.exchange(0.0f));
    // The held level loses 15 % per frame unless a new peak is higher: 0.8 falls to 0.68 when the
    // peak is 0.5. Taking the peak with an exchange to 0 counts each reading once.
    ui::horizontalMeter(dl, ImVec2(R - 56.0f * u, T + 7.0f * u), ImVec2(R, T + 15.0f * u), rackPanelView->stationMeterHold,
                        rackPanelView->stationMeterHold, rackPanelView->stationMeterHold > 1.0f);

    // MACRO.
    const float Y1 = T + 30.0f * u;
    // The radius follows the panel height within limits: 100 units of height give 22.
    const float Q = std::clamp((B - Y1) * 0.22f, 16.0f * u, 26.0f * u);
    float macro = r.macro.load();
    char macroTip[32];
    std::snprintf(macroTip, sizeof macroTip, "Macro %.0f %%", double(macro) * 100.0);
    ImGui::SetCursorScreenPos(ImVec2(L + (70.0f * u - 2.0f * Q) / 2.0f, Y1 + 4.0f * u));
    // The tip and the stored value are the knob's own; the pad's pull appears only in the
    // effective value, so turning the knob does not bake it in.
    if (rackKnob("##macro", "MACRO", &macro, 0.0f, false, Q, p.caution, macroTip, effectiveMacro(r)))
        r.macro.exchange(macro);
    drawMidiLearnMenu("midimacro", {52});
    // Shown only with 30 units free below the knob's label; at radius 22 that needs more than 96
    // units of height.
    if (B > Y1 + 4.0f * u + 2.0f * Q + 18.0f * u + 30.0f * u) {
        const char* hint = "Clic derecho en una ranura: qué mueve la macro";
        dl->AddText(ImGui::GetFont(), 11.0f * u, ImVec2(L + 2.0f * u, Y1 + 4.0f * u + 2.0f * Q + 18.0f * u), p.textDim,
                    hint, nullptr, 68.0f * u);
    }

    // Slots in chain order.
    const float X0 = L + 76.0f * u;
    // Four columns share what three 6-unit gaps leave: 498 units give columns of 120, each
    // starting 126 after the last.
    const float C = (R - X0 - 18.0f * u) / 4.0f;
    // Loaded once for all four columns. If each column read it afresh, a move clicked in one of
    // them could make this frame draw one slot twice and another not at all.
    const uint32_t order = r.slotOrder.load();
    for (int k = 0; k < kRackSlotCount; ++k)
        drawFxSlotColumn(*this, k, slotAtPosition(order, k), X0 + float(k) * (C + 6.0f * u), C, Y1, B);
}

} // namespace zol
