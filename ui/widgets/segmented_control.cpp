// The segmented selector.
#include "ui/widgets/segmented_control.h"

#include "ui/widgets/text_helpers.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>

namespace zol::ui {

// Places one invisible button per segment and paints the segments itself. An *index outside
// 0..count-1 highlights no segment and stays as it is until a click; a count of 0 or a null index
// draws nothing.
bool segmentedControl(const char* id, int32_t* index, const char* const* labels, int count, ImVec2 size,
                      Color color, ImFont* font, float fontSize, const char* const* tooltips) {
    if (count <= 0 || index == nullptr) return false;
    const Palette& p = palette;
    const float u = unit();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(start, ImVec2(start.x + size.x, start.y + size.y), p.windowBg, 5.0f * u);
    const float segW = size.x / float(count);
    bool changed = false;
    ImGui::PushID(id);
    for (int i = 0; i < count; ++i) {
        // All buttons share the name ##s; the pushed index keeps their IDs apart.
        ImGui::PushID(i);
        const ImVec2 a(start.x + float(i) * segW, start.y);
        const ImVec2 b(a.x + segW, start.y + size.y);
        ImGui::SetCursorScreenPos(a);
        // InvisibleButton asserts on a zero size, hence the floor of one pixel.
        ImGui::InvisibleButton("##s", ImVec2(std::max(segW, 1.0f), std::max(size.y, 1.0f)));
        const bool hovered = ImGui::IsItemHovered();
        // Clicking the current segment again is not a change, so the result stays false.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && *index != i) {
            *index = i;
            changed = true;
        }
        if (tooltips && tooltips[i] && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
            ImGui::SetTooltip("%s", tooltips[i]);
        // Read after the click, so a newly chosen segment is filled in the same frame.
        const bool current = *index == i;
        if (current)
            dl->AddRectFilled(ImVec2(a.x + 2.0f * u, a.y + 2.0f * u), ImVec2(b.x - 2.0f * u, b.y - 2.0f * u),
                              lerpColor(p.frameBg, color, 0.35f), 4.0f * u);
        const Color text = current ? p.text : hovered ? lerpColor(p.textDim, p.text, 0.5f) : p.textDim;
        textCentered(dl, a, b, text, labels[i], font, fontSize);
        ImGui::PopID();
    }
    ImGui::PopID();
    // The height as an item of the selector's width, then back up to its top-right corner.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + size.y));
    // Moving the cursor alone would not grow the window's content; submitting an item does, even
    // one of zero height.
    ImGui::Dummy(ImVec2(size.x, 0.0f));
    ImGui::SetCursorScreenPos(ImVec2(start.x + size.x, start.y));
    return changed;
}

}  // namespace zol::ui
