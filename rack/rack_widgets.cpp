// The shared rack widgets and the App's source selector and XY axis chooser.
#include "rack/rack_widgets.h"
#include "audio/engine_bus_parts.h"

#include "app/app.h"
#include "audio/fx/fx_catalogue.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>

namespace zol {

namespace {
// Draws the small widgets that rack modules share and converts between source numbers and selector
// segments. The source selector and the XY target combo follow one pattern: load the atomic field,
// let ImGui work on the local copy, and store a new value only when the user picks one. The knob
// marker's place is computed in a function of its own, apart from the drawing.
constexpr int32_t kSourceTable[4] = {0, 1, 3, 2};
constexpr float kPi = std::numbers::pi_v<float>;
} // namespace

void drawRackLed(ImDrawList* dl, ImVec2 c, float r, ui::Color color, bool lit) {
    const ui::Palette& p = ui::palette;
    if (lit) {
        // Drawn before the dot so that the dot lies on top. The halo's alpha is 70 at glow 1 and
        // stops at 255 for strong glows.
        if (p.glow > 0.2f) dl->AddCircleFilled(c, 2.0f * r, ui::withAlpha(color, int(std::min(p.glow * 70.0f, 255.0f))));
        dl->AddCircleFilled(c, r, color);
        return;
    }
    // An unlit LED keeps 18 % of its colour over the window background, so its hue can still be
    // told.
    dl->AddCircleFilled(c, r, ui::lerpColor(p.windowBg, color, 0.18f));
    dl->AddCircle(c, r, ui::withAlpha(color, 0x5A), 0, 1.0f);
}

bool segmentedSelector(const char* id, int32_t* value, const char* const* labels, int count, ImVec2 size,
                       ui::Color color, ImFont* font, float fontSize, const char* const* tooltips) {
    return ui::segmentedControl(id, value, labels, count, size, color, font, fontSize, tooltips);
}

ImVec2 rackKnobMarker(ImVec2 start, float labelWidth, float radius, float effective) {
    // The knob sits centred in the wider of its label and its diameter; a label of 60 px over
    // radius 20 puts the centre 30 px from start.
    const float width = std::max(labelWidth, 2.0f * radius);
    const ImVec2 c(start.x + width * 0.5f, start.y + radius);
    // NaN would pass through std::clamp and spoil the position, so non-finite values count as 0.
    const float e = std::clamp(std::isfinite(effective) ? effective : 0.0f, 0.0f, 1.0f);
    // Screen y points down, so angles run clockwise: 0 gives 135° (lower left), 0.5 gives 270°
    // (top) and 1 gives 405° (lower right).
    const float angle = (135.0f + 270.0f * e) * kPi / 180.0f;
    return ImVec2(c.x + std::cos(angle) * (radius + 1.5f), c.y + std::sin(angle) * (radius + 1.5f));
}

bool rackKnob(const char* id, const char* label, float* value, float defaultValue, bool bipolar, float radius,
              ui::Color color, const char* tooltip, float effective) {
    // Taken before the knob is drawn, because drawing it moves the cursor.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const bool changed = ui::knob(id, label, value, 0.0f, 1.0f, defaultValue, bipolar, radius, color, tooltip);
    // Compared after ui::knob, so a change made in this frame already counts.
    if (std::fabs(effective - *value) > 0.01f) {
        const bool hasLabel = label && label[0];
        // A null or empty label has width 0, and rackKnobMarker then centres on the diameter.
        const float labelW =
            hasLabel ? ui::textWidth(ImGui::GetFont(), 0.72f * ImGui::GetFontSize(), label) : 0.0f;
        ImGui::GetWindowDrawList()->AddCircleFilled(rackKnobMarker(start, labelW, radius, effective),
                                                    std::max(2.5f, 0.17f * radius), ui::palette.caution);
    }
    return changed;
}

// The table swaps 2 and 3 and keeps 0 and 1, so it is its own inverse and serves both directions:
// source 3 (instruments) is segment 2, and segment 2 is source 3. Values outside 0..3 are clamped
// first.
int32_t rackSourceSegment(int32_t source) { return kSourceTable[std::clamp(source, 0, 3)]; }
int32_t rackSegmentSource(int32_t segment) { return kSourceTable[std::clamp(segment, 0, 3)]; }

bool App::drawRackSourceSelector(const char* id, std::atomic<int32_t>* field, float width, float height) {
    static const char* const labels[4] = {"A", "B", "INSTR.", "MEZCLA"};
    static const char* const tips[4] = {"Plato A (antes de su fader)", "Plato B (antes de su fader)",
                                        "Los instrumentos del rack (caja de ritmos, bajo y sampler)",
                                        "La mezcla completa (antes del volumen master)"};
    const ui::Palette& p = ui::palette;
    int32_t segment = rackSourceSegment(field->load());
    const ui::Color colors[4] = {p.accent, p.accent2, p.caution, p.accent3};
    const float u = ui::unit();
    // The colour is picked before the click is handled, so a new choice shows its own colour from
    // the next frame.
    if (!segmentedSelector(id, &segment, labels, 4, ImVec2(width, height), colors[segment], headFont, 11.5f * u, tips))
        return false;
    field->exchange(rackSegmentSource(segment));
    return true;
}

// A target's entry in the XY combo: a slot's amount or mix also names the slot's effect.
static std::string xyTargetItemLabel(const RackParams& r, int32_t target) {
    std::string label = fxSlotSummary(target);
    int slot = -1;
    // Each range ends where the next target group starts, so the difference is the slot index,
    // from 0.
    if (target >= FxTargetAmount1 && target < FxTargetMix1) slot = target - FxTargetAmount1;
    else if (target >= FxTargetMix1 && target < FxTargetIsoLow) slot = target - FxTargetMix1;
    // The effect type is read each time the label is built, so the list follows a slot whose
    // effect changes.
    if (slot >= 0) label += std::string(" (") + fxTypeName(r.slots[size_t(slot)].type.load()) + ")";
    return label;
}

void App::drawXyTargetCombo(const char* id, const char* caption, std::atomic<int32_t>* field, int32_t action,
                            float columnX, float columnWidth) {
    const float u = ui::unit();
    // The caption takes a 14 u row; the combo starts under it at the column's left edge.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(ui::headingFont(headFont), 12.0f * u, at, ui::palette.textDim,
                                        caption);
    ImGui::SetCursorScreenPos(ImVec2(columnX, at.y + 14.0f * u));
    ImGui::SetNextItemWidth(std::min(columnWidth, 240.0f * u));
    const int32_t current = field->load();
    if (ImGui::BeginCombo(id, fxSlotSummary(current).c_str())) {
        for (int32_t i = 0; i < kFxTargetCount; ++i) {
            // The index keeps the ImGui ids apart even if two targets produce the same text.
            ImGui::PushID(i);
            if (ImGui::Selectable(xyTargetItemLabel(rackParams(audioEngine()), i).c_str(), i == current))
                field->exchange(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Outside the BeginCombo block, so it runs with the list closed as well.
    drawMidiLearnMenu(id, {action});
}

} // namespace zol
