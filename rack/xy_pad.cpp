// The XY pad module: the pad with its drag, trail, rest marker and position cross, and the
// controls column (axis targets, HOLD, touch switch, readout).
#include "rack/xy_pad.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "audio/fx/fx_catalogue.h"
#include "rack/rack_panel.h"
#include "rack/rack_widgets.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zol {

// Turns a drag on the pad into the rack's X and Y values and draws the pad's state, all in one
// pass per frame. Input comes first, so the trail and the cross already show this frame's
// position. Mouse and MIDI share xyActive: the end of a drag clears it only when no MIDI touch
// remains, and App::updateRack in turn checks the mouse before it releases the pad. xyTargetValue
// reads the value a target has in its own control, which places the rest marker; a target outside
// the known groups rests in the middle, at 0.5.
float xyTargetValue(const RackParams& r, int32_t t) {
    if (t == FxTargetMacro) return r.macro.load();
    if (t >= FxTargetAmount1 && t < FxTargetMix1) return r.slots[size_t(t - FxTargetAmount1)].amount.load();
    if (t >= FxTargetMix1 && t < FxTargetIsoLow) return r.slots[size_t(t - FxTargetMix1)].mix.load();
    if (t >= FxTargetIsoLow && t <= FxTargetIsoHigh) return r.isoGain[size_t(t - FxTargetIsoLow)].load();
    return 0.5f;
}

// a and b are the top-left and bottom-right corners of the module's area, in screen coordinates.
void App::drawXyPad(const ImVec2& a, const ImVec2& b) {
    const ui::Palette& p = ui::palette;
    const float u = ui::unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    RackParams& r = rackParams(audioEngine());
    ImFont* head = ui::headingFont(headFont);
    const float L = a.x, T = a.y, R = b.x, B = b.y;

    // The height is limited by the area's height and by 55 % of its width. The minimum of 1 keeps
    // the divisions in the drag code away from zero.
    const float S = std::max(std::min(B - T, (R - L) * 0.55f), 1.0f);
    // The pad is widened only if 200 u stay free for the controls. At u = 1 and S = 200, an area
    // 600 wide gives 270, while one 450 wide keeps the pad square at 200.
    const float width = L + 1.35f * S > R - 200.0f * u ? S : 1.35f * S;
    const ImVec2 p0(L, T), p1(L + width, T + S);
    // Read once, so border, cross and readout agree within the frame.
    const float level = r.xyLevel.load();

    dl->AddRectFilled(p0, p1, ui::lerpColor(p.windowBg, p.accent, 0.06f), 8.0f * u);
    const ui::Color grid = ui::withAlpha(p.border, 0xA0);
    for (int i = 1; i < 4; ++i) {
        const float gx = L + width * float(i) / 4.0f, gy = T + S * float(i) / 4.0f;
        dl->AddLine(ImVec2(gx, T + 4.0f * u), ImVec2(gx, p1.y - 4.0f * u), grid, 1.0f);
        dl->AddLine(ImVec2(L + 4.0f * u, gy), ImVec2(p1.x - 4.0f * u, gy), grid, 1.0f);
    }
    dl->AddRect(p0, p1, level > 0.01f ? p.accent : p.border, 8.0f * u, 0, 1.4f * u);

    ImGui::SetCursorScreenPos(p0);
    ImGui::InvisibleButton("##xypad", ImVec2(width, S));
    // The button stays active while the mouse is held, even outside the pad, which is why both
    // values are clamped.
    if (ImGui::IsItemActive()) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        const float x = std::clamp((m.x - L) / width, 0.0f, 1.0f);
        // Screen y grows downwards, so it is flipped: with T = 100 and S = 200, a mouse at y = 150
        // gives 0.75, and the top edge gives 1.
        const float y = std::clamp(1.0f - (m.y - T) / S, 0.0f, 1.0f);
        r.xyX.exchange(x);
        r.xyY.exchange(y);
        // Set after X and Y, so the pad does not become active at its old position.
        r.xyActive.exchange(true);
        xyMouseHeld = true;
        // One point per frame while held, even without movement; the loop below drops old points
        // from the front, which relies on time order.
        rackPanelView->xyTrail.push_back(XyTrailPoint{x, y, now});
    } else if (xyMouseHeld) {
        // Runs once, in the first frame after the release. A MIDI touch still in progress keeps
        // the pad active.
        xyMouseHeld = false;
        if (!xyMidiTouch) r.xyActive.exchange(false);
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("Arrastra para mover los dos parámetros a la vez. Al soltar vuelven solos a su sitio (salvo "
                          "con HOLD).");
    // 53 and 54 are the same actions that the X and Y target combos below offer.
    drawMidiLearnMenu("midixypad", {55, 53, 54});

    // Trail.
    while (!rackPanelView->xyTrail.empty() && now - rackPanelView->xyTrail.front().time > kXyTrailSeconds) rackPanelView->xyTrail.pop_front();
    // Each segment joins a point to the one before it, so fewer than two points draw nothing.
    for (size_t i = 1; i < rackPanelView->xyTrail.size(); ++i) {
        const XyTrailPoint& q0 = rackPanelView->xyTrail[i - 1];
        const XyTrailPoint& q1 = rackPanelView->xyTrail[i];
        const double age = now - q1.time;
        // The newer end sets the fade: alpha is 180 for a fresh segment and 90 at half of
        // kXyTrailSeconds.
        const int alpha = int(std::clamp((1.0 - age / kXyTrailSeconds) * 180.0, 0.0, 255.0));
        dl->AddLine(ImVec2(L + width * q0.x, T + S * (1.0f - q0.y)), ImVec2(L + width * q1.x, T + S * (1.0f - q1.y)),
                    ui::withAlpha(p.accent, alpha), 3.0f * u);
    }

    // Rest marker.
    const int32_t tx = r.xyTargetX.load(), ty = r.xyTargetY.load();
    // Uses the targets' own values rather than xyX and xyY, so the ring moves when those controls
    // change.
    const ImVec2 rest(L + width * xyTargetValue(r, tx), T + S * (1.0f - xyTargetValue(r, ty)));
    dl->AddCircle(rest, 6.0f * u, ui::withAlpha(p.textDim, 0xC8), 0, 1.5f * u);
    rackPanelView->xyRestMarker = rest;

    if (level > 0.01f) {
        // Loaded again from the shared values, so movement from sources other than the mouse is
        // drawn too.
        const ImVec2 P(L + width * r.xyX.load(), T + S * (1.0f - r.xyY.load()));
        const ui::Color line = ui::withAlpha(p.accent, int(std::min(level * 90.0f, 255.0f)));
        dl->AddLine(ImVec2(P.x, T + 2.0f * u), ImVec2(P.x, p1.y - 2.0f * u), line, 1.0f);
        dl->AddLine(ImVec2(L + 2.0f * u, P.y), ImVec2(p1.x - 2.0f * u, P.y), line, 1.0f);
        if (p.glow > 0.2f)
            dl->AddCircleFilled(P, 16.0f * u, ui::withAlpha(p.accent, int(std::min(level * 60.0f * p.glow, 255.0f))));
        // Opacity does not drop below 35 % (alpha 89), so the dot stays visible until the level
        // reaches the 0.01 threshold.
        dl->AddCircleFilled(P, 8.0f * u, ui::withAlpha(p.accent, int(std::min(std::max(level, 0.35f) * 255.0f, 255.0f))));
    }

    ImFont* font = ImGui::GetFont();
    const std::string xName = ui::ellipsize("X: " + fxSlotSummary(tx), width - 12.0f * u, font, 11.0f * u);
    const std::string yName = ui::ellipsize("Y: " + fxSlotSummary(ty), width - 12.0f * u, font, 11.0f * u);
    dl->AddText(font, 11.0f * u, ImVec2(L + 6.0f * u, p1.y - 16.0f * u), p.textDim, xName.c_str());
    dl->AddText(font, 11.0f * u, ImVec2(L + 6.0f * u, T + 4.0f * u), p.textDim, yName.c_str());

    // Controls column.
    const float cx = p1.x + 12.0f * u;
    // The column needs at least 120 u; otherwise only the pad is drawn. Returning before
    // BeginGroup keeps the group calls paired.
    rackPanelView->xyControlsShown = R - cx >= 120.0f * u;
    if (!rackPanelView->xyControlsShown) return;
    const float cw = R - cx;
    ImGui::SetCursorScreenPos(ImVec2(cx, T));
    ImGui::BeginGroup();
    drawXyTargetCombo("##ejex", "EJE X (horizontal)", &r.xyTargetX, 53, cx, cw);
    // ImGui adds its item spacing after the Dummy, so it is taken off the height to make the gap 6
    // u in total.
    ImGui::Dummy(ImVec2(0.0f, 6.0f * u - ImGui::GetStyle().ItemSpacing.y));
    ImGui::SetCursorScreenPos(ImVec2(cx, ImGui::GetCursorScreenPos().y));
    drawXyTargetCombo("##ejey", "EJE Y (vertical)", &r.xyTargetY, 54, cx, cw);
    ImGui::Dummy(ImVec2(0.0f, 8.0f * u - ImGui::GetStyle().ItemSpacing.y));
    ImGui::SetCursorScreenPos(ImVec2(cx, ImGui::GetCursorScreenPos().y));
    // The state before this frame's click; the button and the readout show a change from the next
    // frame.
    const bool hold = r.xyHold.load();
    if (ui::button("HOLD##xyhold", p.accent, hold, ImVec2(70.0f * u, 26.0f * u), true, head, 13.0f * u))
        r.xyHold.exchange(!hold);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("HOLD: el pad se queda donde lo sueltas (pulsa otra vez para volver)");
    drawMidiLearnMenu("midihold", {56});
    ImGui::SameLine(0.0f, 8.0f * u);
    bool touch = r.xyTouchTurnsOn.load();
    if (ImGui::Checkbox("Tocar enciende", &touch)) r.xyTouchTurnsOn.exchange(touch);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
        ImGui::SetTooltip("Al tocar el pad se enciende la ranura que mueve (o el aislador) aunque estuviera apagada");
    // The readout is left out when 16 u or less remain above the bottom edge.
    if (B - ImGui::GetCursorScreenPos().y > 16.0f * u) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f * u - ImGui::GetStyle().ItemSpacing.y));
        ImGui::SetCursorScreenPos(ImVec2(cx, ImGui::GetCursorScreenPos().y));
        // Rest is tested first, so HOLD appears only while the level is above 0.01.
        ImGui::TextDisabled("X %.2f · Y %.2f · %s", double(r.xyX.load()), double(r.xyY.load()),
                            level <= 0.01f ? "en reposo" : hold ? "HOLD" : "actuando");
    }
    ImGui::EndGroup();
}

} // namespace zol
