/*
 * Turns mouse input into changes of a float the caller owns and draws the result as a dial. One
 * call submits an invisible button, applies drag, double click and wheel, and draws last, so arc
 * and pointer show the value just set. Angles and drag steps both scale with maximum - minimum, so
 * one control fits any span. Hover, press and wheel ownership live in Dear ImGui, tied to the
 * button's ID; nothing is kept here between frames.
 */
#include "ui/widgets/knob.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include <imgui_internal.h>

#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"

namespace zol::ui {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kArcStart = 0.75f * kPi;   // 135 degrees: lower left
constexpr float kArcSweep = 1.5f * kPi;    // 270 degrees, over the top to the lower right

// A NaN or infinite input falls back to minimum, so one bad sample cannot stick in the value. The
// bounds are sorted because std::clamp requires low <= high.
float clampValue(float v, float minimum, float maximum) {
    if (!std::isfinite(v)) return minimum;
    return std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
}

void strokeArc(ImDrawList* dl, ImVec2 c, float r, float a0, float a1, Color col, float width) {
    dl->PathArcTo(c, r, a0, a1, 32);
    dl->PathStroke(col, 0, width);
}

}  // namespace

// Works for a reversed range too, since both signs cancel: 7.5 in 10..0 gives -2.5 / -10 = 0.25.
float rangeFraction(float value, float minimum, float maximum) {
    const float range = maximum - minimum;
    if (!(range != 0.0f) || !std::isfinite(value)) return 0.0f;
    return std::clamp((value - minimum) / range, 0.0f, 1.0f);
}

bool resetAndWheel(float* value, float minimum, float maximum, float defaultValue, bool hovered,
                   float wheelStep) {
    if (!hovered || value == nullptr) return false;
    // Claimed on every hovered frame, not only when the wheel turns: Dear ImGui scrolls windows
    // at the start of the frame, before this item runs, so a claim made on the notch itself
    // would come one notch too late.
    if (const ImGuiID id = ImGui::GetItemID(); id != 0) ImGui::SetKeyOwner(ImGuiKey_MouseWheelY, id);
    const bool doubleClicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // Applied before the wheel, so a notch in the same frame moves on from the default. The
    // default is stored as given, without clamping.
    if (doubleClicked) *value = defaultValue;
    const float wheel = ImGui::GetIO().MouseWheel;
    if (wheel != 0.0f) {
        *value = clampValue(*value + wheel * wheelStep * (maximum - minimum), minimum, maximum);
        // True even when the value already sat at its limit and the clamp left it unchanged.
        return true;
    }
    return doubleClicked;
}

bool knob(const char* id, const char* label, float* value, float minimum, float maximum,
          float defaultValue, bool bipolar, float radius, Color color, const char* tooltip) {
    const ImGuiIO& io = ImGui::GetIO();
    const float labelSize = 0.72f * ImGui::GetFontSize();
    const bool hasLabel = label != nullptr && label[0] != '\0';
    const float labelH = hasLabel ? labelSize + 2.0f : 0.0f;
    const float labelW =
        hasLabel ? ui::textWidth(ImGui::GetFont(), labelSize, label) : 0.0f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(labelW, 2.0f * radius), labelH + 2.0f * radius + 2.0f);
    ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered();
    const bool pressed = ImGui::IsItemActive();
    const ImVec2 c(pos.x + size.x * 0.5f, pos.y + radius);

    bool changed = false;
    if (pressed && io.MouseDelta.y != 0.0f) {
        // Screen y grows downwards, hence the subtraction below. Over a range of 100, 10 pixels up
        // add 6, or 1.2 with Shift.
        const float k = io.KeyShift ? 0.0012f : 0.006f;
        *value = clampValue(*value - io.MouseDelta.y * k * (maximum - minimum), minimum, maximum);
        changed = true;
    }
    // No other item may be submitted between the InvisibleButton and this call, which claims the
    // wheel for the last item's ID.
    if (resetAndWheel(value, minimum, maximum, defaultValue, hovered,
                      io.KeyShift ? 0.005f : 0.03f)) {
        changed = true;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float b = std::max(2.0f, 0.16f * radius);
    // Half the stroke lies outside the path, so this puts its outer edge exactly on radius. Radius
    // 20 gives b = 3.2 and arcR = 18.4.
    const float arcR = radius - b * 0.5f;
    strokeArc(dl, c, arcR, kArcStart, kArcStart + kArcSweep, lerpColor(palette.border, color, 0.28f),
              b);

    const float theta = kArcStart + rangeFraction(*value, minimum, maximum) * kArcSweep;
    // A bipolar arc grows from the default instead of the lower left. With -12..12 and default 0
    // the fraction is 0.5, so it starts at 1.5 pi, the top.
    const float start =
        bipolar ? kArcStart + rangeFraction(defaultValue, minimum, maximum) * kArcSweep : kArcStart;
    if (std::fabs(theta - start) > 0.01f) {
        // Below a bipolar default theta is smaller than start, so the ends are sorted first.
        const float a0 = std::min(start, theta);
        const float a1 = std::max(start, theta);
        if (palette.glow > 0.3f) {
            strokeArc(dl, c, arcR, a0, a1,
                      withAlpha(color, std::clamp(static_cast<int>(60.0f * palette.glow), 0, 255)),
                      2.4f * b);
        }
        strokeArc(dl, c, arcR, a0, a1, color, b);
    }

    // Leaves 2 pixels between the arc's inner edge and the body: 16.8 against 14.8 at radius 20.
    const float bodyR = radius - b - 2.0f;
    dl->AddCircleFilled(c, bodyR,
                        (hovered || pressed) ? lerpColor(palette.frameBg, palette.border, 0.7f)
                                             : palette.frameBg,
                        28);
    dl->AddCircle(c, bodyR, withAlpha(palette.border, 255), 28, 1.0f);
    const ImVec2 dir(std::cos(theta), std::sin(theta));
    dl->AddLine(ImVec2(c.x + dir.x * 0.2f * bodyR, c.y + dir.y * 0.2f * bodyR),
                ImVec2(c.x + dir.x * 0.92f * bodyR, c.y + dir.y * 0.92f * bodyR), palette.text,
                std::max(1.5f, 0.12f * radius));

    if (hasLabel) {
        dl->AddText(ImGui::GetFont(), labelSize, ImVec2(c.x - labelW * 0.5f, pos.y + 2.0f * radius + 2.0f),
                    palette.textDim, label);
    }
    if (tooltip != nullptr && (hovered || pressed)) ImGui::SetTooltip("%s", tooltip);
    return changed;
}

}  // namespace zol::ui
