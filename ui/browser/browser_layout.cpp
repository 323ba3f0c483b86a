// The browser's columns, its three splitters and the collapsed details strip.
#include "ui/browser/browser_layout.h"

#include "app/app.h"
#include "ui/widgets/buttons.h"
#include "ui/covers/cover_cache.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/panels.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/view_preamble.h"

#include <algorithm>
#include <imgui.h>

namespace zol::ui {

namespace {

// The lower bound is applied first, so hi would win if the two ever crossed.
float clampf(float x, float lo, float hi) { return std::min(hi, std::max(lo, x)); }

}  // namespace

BrowserLayout computeBrowserLayout(const BrowserLayoutInput& in) {
    BrowserLayout L;
    const float u = in.u;
    L.u = u;
    // 1.
    if (in.y1 - in.y0 < kBrowserMinHeightUnits * u) return L;
    L.drawn = true;
    // 2-3.
    const float W = in.x1 - in.x0;
    const float gap = kBrowserGapUnits * u;
    const float minTable = kTableMinWidthUnits * u;
    // A stored width is taken unbounded; an automatic one is a share of W held within limits. With
    // u = 1 and W = 1600 the automatic widths are 256, 352 and 272; with W = 1100 all three rest
    // on their lower limits: 200, 280 and 240.
    float T = in.treeW > 0 ? in.treeW * u : clampf(0.16f * W, 200.0f * u, 260.0f * u);
    const float S = in.sideW > 0 ? in.sideW * u : clampf(0.22f * W, 280.0f * u, 360.0f * u);
    const float I = in.infoW > 0 ? in.infoW * u : clampf(0.17f * W, 240.0f * u, 290.0f * u);
    // 4.
    const float R = in.showTree ? W - (T + gap) : W;
    // 5-6. Lack of room hides a column for this frame only; the wishes stay as they are.
    bool side = false, info = false;
    // Both columns are tried together, then the side panel alone, so the details are the first to
    // go. For W = 1100, u = 1 and automatic widths R is 892: both would leave the table 356, under
    // the 420 it needs, while the side panel alone leaves 604.
    if (in.showSide) {
        if (in.showInfo && R - (S + gap) - (I + gap) >= minTable) {
            side = info = true;
        } else {
            side = R - (S + gap) >= minTable;
        }
    } else if (in.showInfo) {
        info = R - (I + gap) >= minTable;
    }
    // 7.
    if (!side && !info && in.showTree && R < minTable) T = std::max(kNarrowTreeUnits * u, T - (minTable - R));

    float left = in.x0, right = in.x1;
    if (in.showTree) {
        L.tree = {true, in.x0, in.x0 + T};
        // Like the other two split positions, this is the right end of a gap, so browserSplitter
        // can place all three handles from x in the same way.
        L.treeSplitX = in.x0 + T + gap;
        left = in.x0 + T + gap;
    }
    if (info) {
        L.info = {true, right - I, right};
        L.infoSplitX = right - I;
        // right moves in past what was placed, so the order of these blocks is the order on
        // screen, from the right edge inwards. Details that are wanted but do not fit leave no
        // strip behind.
        right -= I + gap;
    } else if (!in.showInfo) {
        L.strip = {true, right - kInfoStripUnits * u, right};
        right -= kInfoStripUnits * u + gap;
    }
    if (side) {
        L.side = {true, right - S, right};
        L.sideSplitX = right - S;
        right -= S + gap;
    }
    // The table takes what is left. In a very narrow window that can be zero or less, so the width
    // is tested before drawing.
    L.table = {true, left, right};
    return L;
}

}  // namespace zol::ui

namespace zol {

namespace {

constexpr const char* kShowInfoTooltip = "Mostrar los detalles del tema";
constexpr int kSplitterLineAlpha = 0xA0;

// The handle in the gap left of x: drags resize the column by direction d within lo..hi (units
// of u); a double click makes the column automatic again. A stored width is used as stored: the
// range only bounds what a drag writes.
void browserSplitter(const char* id, float x, float y0, float y1, float widthPx, float& stored, float d, float lo,
                     float hi, float u) {
    // The handle runs from x - 7u to x - 1u, centred on the line at x - 4u, and leaves 1 unit of
    // the gap free on either side.
    ImGui::SetCursorScreenPos(ImVec2(x - 4.0f * u - 3.0f * u, y0));
    ImGui::InvisibleButton(id, ImVec2(6.0f * u, y1 - y0));
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    if (hovered || held) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x - 4.0f * u, y0 + 10.0f * u), ImVec2(x - 4.0f * u, y1 - 10.0f * u),
                                            ui::withAlpha(ui::palette.accent, kSplitterLineAlpha), 2.0f * u);
    }
    const float dx = ImGui::GetIO().MouseDelta.x;
    // A press without movement writes nothing, so an automatic column stays automatic until it is
    // really dragged.
    if (held && dx != 0.0f) {
        // The drawn width is the base, so dragging an automatic column starts from where it
        // stands. With u = 2 and d = -1, moving 10 px left turns 500 px into 510 and stores 255.
        const float width = std::clamp(widthPx + d * dx, lo * u, hi * u);
        stored = width / u;
    }
    // Comes after the drag so that the 0 stands if both happen in one frame.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) stored = 0.0f;
}

}  // namespace

void App::drawBrowser(const ImVec2& min, const ImVec2& max) {
    ui::BrowserLayoutInput in;
    in.x0 = min.x;
    in.y0 = min.y;
    in.x1 = max.x;
    in.y1 = max.y;
    in.u = ui::unit();
    in.showTree = settings.showTree;
    in.showSide = settings.showSide;
    in.showInfo = settings.showInfo;
    in.treeW = settings.treeW;
    in.sideW = settings.sideW;
    in.infoW = settings.infoW;
    // Worked out once, before anything is drawn: a width dragged below, or showInfo set by the
    // strip's button, takes effect in the next frame.
    const ui::BrowserLayout L = ui::computeBrowserLayout(in);
    if (!L.drawn) return;
    const float u = L.u;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette;

    // 1. Tree.
    if (L.tree.shown) {
        if (L.tree.width() > 0) drawTree(ImVec2(L.tree.x0, min.y), ImVec2(L.tree.x1, max.y));
        browserSplitter("##splittree", L.treeSplitX, min.y, max.y, L.tree.width(), settings.treeW, +1.0f, 170.0f, 420.0f, u);
    }
    // 2. Details.
    if (L.info.shown) {
        if (L.info.width() > 0) drawTrackDetails(ImVec2(L.info.x0, min.y), ImVec2(L.info.x1, max.y));
        browserSplitter("##splitinfo", L.infoSplitX, min.y, max.y, L.info.width(), settings.infoW, -1.0f, 220.0f, 420.0f, u);
    }
    // 3. The strip that stands for details the user switched off.
    if (L.strip.shown) {
        const float right = L.strip.x1;
        ui::drawPanel(dl, ImVec2(L.strip.x0, min.y), ImVec2(right, max.y), 8.0f * u, pal.panelBg, pal.border);
        ImGui::SetCursorScreenPos(ImVec2(right - 27.0f * u, min.y + 6.0f * u));
        if (ui::iconButton("##abririnfo", ui::Icon::ChevronLeft, ImVec2(24.0f * u, 24.0f * u), pal.accent, false, true,
                           0.5f))
            settings.showInfo = true;
        ImGui::SetItemTooltip(kShowInfoTooltip);
        ui::drawIcon(dl, ui::Icon::Info, ImVec2(right - 15.0f * u, min.y + 44.0f * u), 15.0f * u, pal.textDim);
        if (!selectedPath.empty())
            ui::drawCover(dl, selectedPath, ImVec2(right - 26.0f * u, min.y + 60.0f * u),
                          ImVec2(right - 4.0f * u, min.y + 82.0f * u), 3.0f * u, "");
    }
    // 4. Side panel.
    if (L.side.shown) {
        if (L.side.width() > 0) drawSidePanel(ImVec2(L.side.x0, min.y), ImVec2(L.side.x1, max.y));
        browserSplitter("##splitside", L.sideSplitX, min.y, max.y, L.side.width(), settings.sideW, -1.0f, 240.0f, 520.0f, u);
    }
    // 5. Track table.
    if (L.table.shown && L.table.width() > 0) drawTrackTable(ImVec2(L.table.x0, min.y), ImVec2(L.table.x1, max.y));
    // 6.
    drawPlaylistNameDialog();
}

}  // namespace zol
