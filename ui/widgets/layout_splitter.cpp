/*
 * Handles one draggable divider per call: it places the hit area, draws the grip, then turns mouse
 * movement into a new size or fold state. Sizes are stored in units of u while the mouse and
 * currentPx are in pixels, so the drag divides by u. The caller's stored size and collapse flag
 * are written directly, and the outcome reports what happened.
 */
#include "ui/widgets/layout_splitter.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "ui/widgets/theme.h"

namespace zol::ui {

SplitterOutcome layoutSplitter(const char* id, const SplitterFrame& frame, float centreY, float& stored,
                               float currentPx, float minUnits, float maxUnits, bool* collapse) {
    SplitterOutcome out;
    // u divides the dragged height below, so zero, negative or NaN becomes 1.
    const float u = frame.u > 0 ? frame.u : 1.0f;
    const float g = 8.0f * u;
    const float x = frame.viewportX, w = frame.viewportW;

    ImGui::SetCursorScreenPos(ImVec2(x + g, centreY - g / 2 - 3 * u));
    // The grab area is 14 u high and centred on centreY, far taller than the 3 u bar drawn. The
    // floor of 1 is there because InvisibleButton asserts on a zero width.
    ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, w - 2 * g), g + 6 * u));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const bool hot = hovered || active;
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Color grip = hot ? palette.accent : palette.border;
    const float cx = x + w / 2;
    dl->AddRectFilled(ImVec2(cx - 22 * u, centreY - 1.5f * u), ImVec2(cx + 22 * u, centreY + 1.5f * u), grip,
                      2 * u);
    if (hot) {
        const Color line = (palette.accent & 0x00FFFFFFu) | (0x78u << 24);
        dl->AddLine(ImVec2(x + g + 10 * u, centreY), ImVec2(x + w - g - 10 * u, centreY), line, 1.0f);
    }
    if (hovered) ImGui::SetTooltip("%s", kSplitterTooltip);

    const ImGuiIO& io = ImGui::GetIO();
    if (active && io.MouseDelta.y != 0.0f && std::isfinite(io.MouseDelta.y)) {
        // Starts from the height on screen, not from stored, which is 0 while the size is
        // automatic. 300 px plus 10 px at u = 2 gives 155 units.
        const float v = (currentPx + io.MouseDelta.y) / u;
        if (collapse && *collapse) {
            // A folded zone opens only after a clear pull, so a small wobble does not unfold it.
            if (ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f).y > kSplitterUnfoldDragUnits * u) {
                *collapse = false;
                stored = kSplitterUnfoldedUnits;
                ImGui::ResetMouseDragDelta(ImGuiMouseButton_Left);
                out.changed = true;
            }
        } else if (collapse && v < minUnits - kSplitterFoldBelowUnits) {
            *collapse = true;
            // Restarts the drag distance here, so unfolding within the same press is measured from
            // the point of folding.
            ImGui::ResetMouseDragDelta(ImGuiMouseButton_Left);
            out.changed = true;
        } else {
            // If maxUnits is below minUnits, maxUnits wins; std::clamp would be undefined there.
            const float next = std::min(maxUnits, std::max(minUnits, v));
            if (next != stored) out.changed = true;
            stored = next;
        }
    }
    if (ImGui::IsItemDeactivated()) out.released = true;
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        // Comes after the drag code, so the reset overrides a size written in the same frame.
        stored = 0.0f;
        if (collapse) *collapse = false;
        out.changed = true;
    }
    return out;
}

}  // namespace zol::ui
