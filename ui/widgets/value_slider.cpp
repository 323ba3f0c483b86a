/*
 * Wraps Dear ImGui's float and int sliders so that the value stays readable over the grab.
 * drawReadable runs the stock slider with invisible text, asks the describe function for the
 * value's text and position, then paints that text in clipped parts, switching colour where the
 * grab lies. sliderGrabRect works out the grab's rectangle for this from the frame, the ratio and
 * the step count.
 */
#include "ui/widgets/value_slider.h"

#include <algorithm>
#include <imgui_internal.h>

#include "ui/widgets/color.h"

namespace zol::ui {

namespace {

// Dear ImGui's own inset of the grab inside the frame.
constexpr float kGrabPadding = 2.0f;

// The value's text and where it sits in the range, read after the slider has moved it.
struct ValueShown {
    char text[128] = "";
    float ratio = 0.0f;
    int steps = 0;  // > 0: an integer slider of that many steps
};

// Draws the slider with its texts hidden, then its value (and visible label) readable.
template <typename Draw, typename Describe>
bool drawReadable(const char* label, Draw draw, Describe describe) {
    // Read before draw, which uses up any width set by SetNextItemWidth.
    const float width = ImGui::CalcItemWidth();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    const bool changed = draw();
    ImGui::PopStyleColor();
    const bool active = ImGui::IsItemActive();
    // Ctrl+click turns the slider into a text field that shows the value itself.
    if (ImGui::TempInputIsActive(ImGui::GetItemID())) return changed;
    ValueShown shown;
    describe(shown);

    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 frameMin = ImGui::GetItemRectMin();
    // The item's rectangle also covers the label, so the right edge comes from the width: from 100
    // with width 200 the frame ends at 300, even if the label reaches 360.
    const ImVec2 frameMax(frameMin.x + width, ImGui::GetItemRectMax().y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Color text = ImGui::GetColorU32(ImGuiCol_Text);
    const Color onGrab = textColorOn(ImGui::GetColorU32(active ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab));

    const ImVec2 size = ImGui::CalcTextSize(shown.text);
    // A text wider than the frame starts at its left edge instead of spilling out on both sides.
    const ImVec2 at(frameMin.x + std::max(0.0f, (width - size.x) * 0.5f),
                    frameMin.y + std::max(0.0f, (frameMax.y - frameMin.y - size.y) * 0.5f));
    ImVec2 grabMin, grabMax;
    sliderGrabRect(frameMin, frameMax, shown.ratio, shown.steps, &grabMin, &grabMax);
    // Borders of the parts left of, on and right of the grab: a 0..200 frame with its grab at
    // 90..110 gives 0, 90, 110, 200. The whole text is drawn at the same spot for each part, and
    // clipping picks the visible piece.
    const float cuts[4] = {frameMin.x, std::max(frameMin.x, grabMin.x), std::min(frameMax.x, grabMax.x), frameMax.x};
    for (int part = 0; part < 3; ++part) {
        if (cuts[part + 1] <= cuts[part]) continue;
        dl->PushClipRect(ImVec2(cuts[part], frameMin.y), ImVec2(cuts[part + 1], frameMax.y), true);
        dl->AddText(at, part == 1 ? onGrab : text, shown.text);
        dl->PopClipRect();
    }
    // Stops at ##, so a label such as ##gain shows no text.
    const char* labelEnd = ImGui::FindRenderedTextEnd(label);
    if (labelEnd != label)
        dl->AddText(ImVec2(frameMax.x + style.ItemInnerSpacing.x, frameMin.y + style.FramePadding.y), text, label,
                    labelEnd);
    return changed;
}

// An empty range gives 0 instead of dividing by zero; a reversed one works too, 7.5 in 10..0 being
// 0.25.
float ratioOf(float v, float min, float max) { return max != min ? (v - min) / (max - min) : 0.0f; }

}  // namespace

void sliderGrabRect(ImVec2 frameMin, ImVec2 frameMax, float ratio, int steps, ImVec2* grabMin, ImVec2* grabMax) {
    const float sliderSize = frameMax.x - frameMin.x - kGrabPadding * 2.0f;
    float grabSize = ImGui::GetStyle().GrabMinSize;
    if (steps > 0) grabSize = std::max(sliderSize / float(steps + 1), grabSize);
    // Caps the grab at the slider's width, so usable cannot go negative.
    grabSize = std::min(grabSize, sliderSize);
    const float usable = sliderSize - grabSize;
    const float centre = frameMin.x + kGrabPadding + grabSize * 0.5f + std::clamp(ratio, 0.0f, 1.0f) * usable;
    *grabMin = ImVec2(centre - grabSize * 0.5f, frameMin.y + kGrabPadding);
    *grabMax = ImVec2(centre + grabSize * 0.5f, frameMax.y - kGrabPadding);
}

bool valueSliderFloat(const char* label, float* v, float min, float max, const char* format, ImGuiSliderFlags flags) {
    return drawReadable(
        label, [&] { return ImGui::SliderFloat(label, v, min, max, format, flags); },
        [&](ValueShown& s) {
            ImGui::DataTypeFormatString(s.text, int(sizeof s.text), ImGuiDataType_Float, v, format);
            s.ratio = ratioOf(*v, min, max);
        });
}

bool valueSliderInt(const char* label, int* v, int min, int max, const char* format, ImGuiSliderFlags flags) {
    return drawReadable(
        label, [&] { return ImGui::SliderInt(label, v, min, max, format, flags); },
        [&](ValueShown& s) {
            ImGui::DataTypeFormatString(s.text, int(sizeof s.text), ImGuiDataType_S32, v, format);
            s.ratio = ratioOf(float(*v), float(min), float(max));
            // A 0..4 range has 4 steps and 5 positions.
            s.steps = max - min;
        });
}

}  // namespace zol::ui
