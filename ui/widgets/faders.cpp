/*
 * Draws four faders and turns mouse input into their values. Each call reads the cursor position,
 * submits an invisible button over the whole widget, applies a jump, a relative drag and
 * resetAndWheel to the caller's value, and only then draws. The cursor must be read before the
 * button moves it on, and drawing last lets the cap show this frame's value. The cap's centre
 * travels the widget's length less one cap, so scales are measured from half a cap in. A drag
 * lasts across frames because Dear ImGui remembers the active item.
 */
#include "ui/widgets/faders.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/widgets/knob.h"
#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

namespace zol::ui {

namespace {

// Button state for this frame: pressed lasts as long as the mouse holds the item, activated is
// true only on the frame the press begins.
struct Press {
    bool hovered;
    bool pressed;
    bool activated;
};

// The three queries refer to the last submitted item, so nothing may be submitted between the
// button and them. Dear ImGui asserts on a zero width or height.
Press placeItem(const char* id, ImVec2 size) {
    ImGui::InvisibleButton(id, size);
    return {ImGui::IsItemHovered(), ImGui::IsItemActive(), ImGui::IsItemActivated()};
}

// The ends may come in either order, since std::clamp requires that its low bound not exceed the
// high one. A NaN or infinite value falls to minimum, which need not be the smaller end.
float clampTo(float v, float minimum, float maximum) {
    if (!std::isfinite(v)) return minimum;
    return std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
}

// On the pressing frame, a press outside the cap gives the ratio that puts the cap's centre
// under the pointer; a press on the cap gives nothing.
bool jumpRatio(float pointer, float itemStart, float capStart, float capLength, float travel,
               float* ratio) {
    // Both edges count as part of the cap. Otherwise half a cap is taken off so that the centre
    // lands on the pointer: with the item at 100, a cap of 20 and a travel of 180, a pointer at
    // 200 gives (200 - 100 - 10) / 180 = 0.5.
    if (pointer >= capStart && pointer <= capStart + capLength) return false;
    *ratio = travel > 0.0f ? std::clamp((pointer - itemStart - capLength * 0.5f) / travel, 0.0f, 1.0f)
                           : 0.0f;
    // Also true when travel is not positive; the ratio is then 0, which avoids the division.
    return true;
}

// Corner colours go clockwise from the upper left, so the first two make the top edge.
void capGradientV(ImDrawList* dl, ImVec2 a, ImVec2 b, Color top, Color bottom) {
    dl->AddRectFilledMultiColor(a, b, top, top, bottom, bottom);
}

// Same corner order, so left stands first and last.
void capGradientH(ImDrawList* dl, ImVec2 a, ImVec2 b, Color left, Color right) {
    dl->AddRectFilledMultiColor(a, b, left, right, right, left);
}

}  // namespace

// Gain is the value squared, so the value is the square root of 10^(db / 20), which halves the
// exponent: -12 dB lies at 10^-0.3, about 0.50, and 0 dB at 1.
float channelFaderMarkPosition(float db) { return std::pow(10.0f, db / 40.0f); }

bool verticalFader(const char* id, float* value, float minimum, float maximum, float defaultValue,
                   ImVec2 size, Color color, bool inverted) {
    const ImGuiIO& io = ImGui::GetIO();
    const float u = unit();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = size.x, h = size.y;
    const float capH = std::min(0.14f * h, 18.0f * u);
    const float travel = h - capH;
    const float range = maximum - minimum;
    // Screen y of the cap's top edge; y grows downwards, so the fraction is flipped unless
    // inverted.
    auto capTopFor = [&](float v) {
        const float t = rangeFraction(v, minimum, maximum);
        return pos.y + (inverted ? t : 1.0f - t) * travel;
    };
    const Press st = placeItem(id, size);
    bool changed = false;
    float ratio = 0.0f;
    // With Shift held a press does not jump, so fine dragging can start anywhere on the item. The
    // ratio counts from the top, hence the flip when not inverted.
    if (st.activated && !io.KeyShift &&
        jumpRatio(io.MousePos.y, pos.y, capTopFor(*value), capH, travel, &ratio)) {
        *value = inverted ? minimum + ratio * range : minimum + (1.0f - ratio) * range;
        changed = true;
    }
    if (st.pressed && io.MouseDelta.y != 0.0f && travel > 0.0f) {
        // Pixels become value through the travel: with 200 pixels and a range of 16, moving 10
        // down gives 0.8, or 0.16 with Shift, subtracted when the maximum is at the top.
        const float d = io.MouseDelta.y / travel * range * (io.KeyShift ? 0.2f : 1.0f);
        *value = clampTo(*value + (inverted ? d : -d), minimum, maximum);
        changed = true;
    }
    // Runs after the drag and before the drawing, so what it sets is what this frame shows.
    if (resetAndWheel(value, minimum, maximum, defaultValue, st.hovered, 0.02f)) changed = true;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = pos.x, right = pos.x + w, top = pos.y, bottom = pos.y + h;
    // Eleven ticks at tenths of the travel, offset by half a cap to match the cap's centre line;
    // the ends and the middle are longer.
    for (int i = 0; i <= 10; ++i) {
        const float y = top + capH * 0.5f + static_cast<float>(i) * travel / 10.0f;
        const float len = (i % 5 == 0) ? 0.22f * w : 0.12f * w;
        dl->AddLine(ImVec2(left, y), ImVec2(left + len, y), palette.border, 1.0f);
        dl->AddLine(ImVec2(right - len, y), ImVec2(right, y), palette.border, 1.0f);
    }
    const float tDef = rangeFraction(defaultValue, minimum, maximum);
    const float defFromTop = inverted ? tDef : 1.0f - tDef;
    const float midX = left + w * 0.5f;
    // The centre line appears only when the default sits mid-range, as 0 does in -8..8. Half the
    // height is that spot because cap and travel add up to h.
    if (std::fabs(defFromTop - 0.5f) <= 0.01f) {
        const float y = top + h * 0.5f;
        dl->AddLine(ImVec2(left, y), ImVec2(right, y), withAlpha(color, 150), 1.5f * u);
    }
    dl->AddRectFilled(ImVec2(midX - 2 * u, top + capH * 0.5f), ImVec2(midX + 2 * u, bottom - capH * 0.5f),
                      palette.windowBg, 2 * u);
    const float capTop = capTopFor(*value);
    const float capMid = capTop + capH * 0.5f;
    const float defMid = top + capH * 0.5f + defFromTop * travel;
    // The fill runs from the default to the cap in either direction; min and max keep the upper
    // corner first.
    dl->AddRectFilled(ImVec2(midX - 2 * u, std::min(defMid, capMid)),
                      ImVec2(midX + 2 * u, std::max(defMid, capMid)), withAlpha(color, 150), 2 * u);

    const float capW = std::min(30.0f * u, w - 2.0f);
    const ImVec2 a(midX - capW * 0.5f, capTop), b(midX + capW * 0.5f, capTop + capH);
    const bool lit = st.hovered || st.pressed;
    capGradientV(dl, a, b, lerpColor(palette.frameBg, palette.text, lit ? 0.3f : 0.2f),
                 lerpColor(palette.frameBg, palette.text, 0.06f));
    dl->AddRect(a, b, withAlpha(palette.windowBg, 255), 3 * u, 0, 1.0f);
    dl->AddLine(ImVec2(a.x + 3 * u, capMid), ImVec2(b.x - 3 * u, capMid), color, 2 * u);
    return changed;
}

bool horizontalFader(const char* id, float* value, float minimum, float maximum,
                     float defaultValue, ImVec2 size, Color color) {
    const ImGuiIO& io = ImGui::GetIO();
    const float u = unit();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = size.x, h = size.y;
    const float capW = std::min(0.1f * w, 16.0f * u);
    const float travel = w - capW;
    const float range = maximum - minimum;
    auto capLeftFor = [&](float v) { return pos.x + rangeFraction(v, minimum, maximum) * travel; };
    const Press st = placeItem(id, size);
    bool changed = false;
    float ratio = 0.0f;
    // Unlike in the vertical fader, a press with Shift held also jumps; Shift only slows the drag
    // that follows.
    if (st.activated && jumpRatio(io.MousePos.x, pos.x, capLeftFor(*value), capW, travel, &ratio)) {
        *value = minimum + ratio * range;
        changed = true;
    }
    if (st.pressed && io.MouseDelta.x != 0.0f && travel > 0.0f) {
        const float d = io.MouseDelta.x / travel * range * (io.KeyShift ? 0.2f : 1.0f);
        *value = clampTo(*value + d, minimum, maximum);
        changed = true;
    }
    if (resetAndWheel(value, minimum, maximum, defaultValue, st.hovered, 0.02f)) changed = true;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = pos.x, right = pos.x + w, top = pos.y, bottom = pos.y + h;
    const float mid = top + h * 0.5f;
    dl->AddRectFilled(ImVec2(left + capW * 0.5f, mid - 2 * u), ImVec2(right - capW * 0.5f, mid + 2 * u),
                      palette.windowBg, 2 * u);
    // Marks the middle of the travel, whatever defaultValue is.
    dl->AddLine(ImVec2(left + w * 0.5f, top + 2 * u), ImVec2(left + w * 0.5f, bottom - 2 * u),
                palette.border, 1.0f);
    const float capLeft = capLeftFor(*value);
    const ImVec2 a(capLeft, top), b(capLeft + capW, bottom);
    const bool lit = st.hovered || st.pressed;
    capGradientH(dl, a, b, lerpColor(palette.frameBg, palette.text, lit ? 0.32f : 0.22f),
                 lerpColor(palette.frameBg, palette.text, 0.08f));
    dl->AddRect(a, b, palette.windowBg, 3 * u, 0, 1.0f);
    const float cx = capLeft + capW * 0.5f;
    dl->AddLine(ImVec2(cx, top + 3 * u), ImVec2(cx, bottom - 3 * u), color, 2 * u);
    return changed;
}

bool channelFader(const char* id, float* value, float defaultValue, ImVec2 size, Color color,
                  bool scaleOnRight) {
    const ImGuiIO& io = ImGui::GetIO();
    const float u = unit();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = size.x, h = size.y;
    // The cap is 12% of the height, held between 14 and 22 units: at u = 1, a height of 150 gives
    // 18 and 300 gives 22.
    const float capH = std::min(22.0f * u, std::max(14.0f * u, 0.12f * h));
    const float travel = h - capH;
    auto capTopFor = [&](float v) { return pos.y + (1.0f - std::clamp(v, 0.0f, 1.0f)) * travel; };
    const Press st = placeItem(id, size);
    bool changed = false;
    float ratio = 0.0f;
    if (st.activated && !io.KeyShift &&
        jumpRatio(io.MousePos.y, pos.y, capTopFor(*value), capH, travel, &ratio)) {
        *value = 1.0f - ratio;
        changed = true;
    }
    // Travel is not positive when the height is no more than the cap's, so the check guards the
    // division.
    if (st.pressed && io.MouseDelta.y != 0.0f && travel > 0.0f) {
        *value = clampTo(*value - io.MouseDelta.y / travel * (io.KeyShift ? 0.2f : 1.0f), 0.0f, 1.0f);
        changed = true;
    }
    if (resetAndWheel(value, 0.0f, 1.0f, defaultValue, st.hovered, 0.02f)) changed = true;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float top = pos.y, bottom = pos.y + h;
    // The track sits off centre to leave room for the labels; side points from the track towards
    // them.
    const float x = pos.x + (scaleOnRight ? 0.36f : 0.64f) * w;
    const float side = scaleOnRight ? 1.0f : -1.0f;
    const float capTop = capTopFor(*value);
    const float capMid = capTop + capH * 0.5f;
    dl->AddRectFilled(ImVec2(x - 2.5f * u, top + capH * 0.5f), ImVec2(x + 2.5f * u, bottom - capH * 0.5f),
                      0xAA000000u, 2.5f * u);
    dl->AddRectFilled(ImVec2(x - 2.5f * u, capMid), ImVec2(x + 2.5f * u, bottom - capH * 0.5f),
                      withAlpha(color, 120), 2.5f * u);

    static const struct { float db; const char* text; } kMarks[] = {
        {0.0f, "0"}, {-6.0f, "6"}, {-12.0f, "12"}, {-20.0f, "20"}, {-30.0f, "30"}};
    ImFont* font = ImGui::GetFont();
    const float labelSize = std::max(8.5f, 9.5f * u);
    for (const auto& m : kMarks) {
        // Same mapping as the cap's centre, so a cap level with the -6 dB mark means a value of
        // about 0.71.
        const float y = top + capH * 0.5f + (1.0f - channelFaderMarkPosition(m.db)) * travel;
        const float inner = x + side * 6.0f * u, outer = x + side * 11.0f * u;
        dl->AddLine(ImVec2(inner, y), ImVec2(outer, y), withAlpha(palette.textDim, 160), 1.0f);
        const float tw = ui::textWidth(font, labelSize, m.text);
        // Labels on the left are moved by their own width so that they end 2 units before the
        // mark.
        const float tx = scaleOnRight ? outer + 2.0f * u : outer - 2.0f * u - tw;
        dl->AddText(font, labelSize, ImVec2(tx, y - 0.55f * labelSize), withAlpha(palette.textDim, 190),
                    m.text);
    }
    // These ticks divide the value evenly, not the decibels.
    for (int i = 0; i <= 10; ++i) {
        const float y = top + capH * 0.5f + static_cast<float>(i) * travel / 10.0f;
        dl->AddLine(ImVec2(x + side * 6.0f * u, y), ImVec2(x + side * 8.5f * u, y),
                    withAlpha(palette.border, 255), 1.0f);
    }

    const float capW = std::min(30.0f * u, 0.62f * w);
    const ImVec2 a(x - capW * 0.5f, capTop), b(x + capW * 0.5f, capTop + capH);
    dl->AddRectFilled(ImVec2(a.x + 1.0f, a.y + 2 * u), ImVec2(b.x + 1.0f, b.y + 2 * u), 0x5A000000u, 3 * u);
    const bool lit = st.hovered || st.pressed;
    capGradientV(dl, a, b, lerpColor(palette.frameBg, palette.text, lit ? 0.34f : 0.24f),
                 lerpColor(palette.frameBg, palette.text, 0.06f));
    dl->AddRect(a, b, withAlpha(palette.windowBg, 255), 3 * u, 0, 1.0f);
    for (float dy : {-3.5f * u, 3.5f * u}) {
        dl->AddLine(ImVec2(a.x + 4 * u, capMid + dy), ImVec2(b.x - 4 * u, capMid + dy),
                    withAlpha(palette.windowBg, 160), 1.0f);
    }
    dl->AddLine(ImVec2(a.x + 3 * u, capMid), ImVec2(b.x - 3 * u, capMid), color, 2 * u);
    return changed;
}

bool crossfader(const char* id, float* value, ImVec2 size, Color colorA, Color colorB) {
    const ImGuiIO& io = ImGui::GetIO();
    const float u = unit();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = size.x, h = size.y;
    const float capW = std::min(26.0f * u, std::max(16.0f * u, 0.1f * w));
    const float travel = w - capW;
    auto capLeftFor = [&](float v) { return pos.x + std::clamp(v, 0.0f, 1.0f) * travel; };
    const Press st = placeItem(id, size);
    bool changed = false;
    float ratio = 0.0f;
    // The ratio is the value itself, as 0 lies on the left; Shift does not hold back the jump.
    if (st.activated && jumpRatio(io.MousePos.x, pos.x, capLeftFor(*value), capW, travel, &ratio)) {
        *value = ratio;
        changed = true;
    }
    if (st.pressed && io.MouseDelta.x != 0.0f && travel > 0.0f) {
        *value = clampTo(*value + io.MouseDelta.x / travel * (io.KeyShift ? 0.2f : 1.0f), 0.0f, 1.0f);
        changed = true;
    }
    if (resetAndWheel(value, 0.0f, 1.0f, 0.5f, st.hovered, 0.02f)) changed = true;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float top = pos.y, bottom = pos.y + h, mid = pos.y + h * 0.5f;
    // Leftmost and rightmost points that the cap's centre can reach.
    const float L = pos.x + capW * 0.5f, R = pos.x + w - capW * 0.5f;
    dl->AddRectFilled(ImVec2(L - 3 * u, mid - 3.5f * u), ImVec2(R + 3 * u, mid + 3.5f * u), 0xAA000000u,
                      3.5f * u);
    const float capLeft = capLeftFor(*value);
    const float capCentre = capLeft + capW * 0.5f;
    const float trackMid = (L + R) * 0.5f;
    // Within one pixel of the middle nothing is filled, so a centred fader shows neither side's
    // colour.
    if (std::fabs(capCentre - trackMid) > 1.0f) {
        const Color fill = withAlpha(capCentre < trackMid ? colorA : colorB, 200);
        dl->AddRectFilled(ImVec2(std::min(capCentre, trackMid), mid - 2 * u),
                          ImVec2(std::max(capCentre, trackMid), mid + 2 * u), fill, 2 * u);
    }
    const float base = mid - 5.0f * u;
    for (int i = 0; i <= 8; ++i) {
        const float x = L + static_cast<float>(i) * (R - L) / 8.0f;
        // Of the nine ticks the fifth marks the centre and scales with the height; the others do
        // not, and odd ones are shorter.
        if (i == 4) {
            dl->AddLine(ImVec2(x, base), ImVec2(x, base - 0.21f * h), withAlpha(palette.text, 150), 1.0f);
        } else {
            const float len = (i % 2 == 1) ? 1.75f * u : 3.0f * u;
            dl->AddLine(ImVec2(x, base), ImVec2(x, base - len), withAlpha(palette.textDim, 120), 1.0f);
        }
    }
    const ImVec2 a(capLeft, top + u), b(capLeft + capW, bottom - u);
    dl->AddRectFilled(ImVec2(a.x + 1.0f, a.y + 2 * u), ImVec2(b.x + 1.0f, b.y + 2 * u), 0x5A000000u, 3 * u);
    const bool lit = st.hovered || st.pressed;
    capGradientH(dl, a, b, lerpColor(palette.frameBg, palette.text, lit ? 0.36f : 0.26f),
                 lerpColor(palette.frameBg, palette.text, 0.06f));
    dl->AddRect(a, b, palette.windowBg, 3 * u, 0, 1.0f);
    dl->AddLine(ImVec2(capCentre, a.y + 3 * u), ImVec2(capCentre, b.y - 3 * u), palette.text, 2 * u);
    return changed;
}

}  // namespace zol::ui
