// Geometry of the library browser for one frame: how its rectangle is shared between the folder
// tree, the track table, the side panel and the details column (or the collapsed strip that
// stands for hidden details), computed from the wanted columns and the stored widths. A pure
// function: nothing is drawn or kept. App::drawBrowser (browser_layout.cpp) draws from it.
// Any thread may call it (the UI thread does).
#pragma once

namespace zol::ui {

// Every size is a multiple of u.
inline constexpr float kBrowserMinHeightUnits = 60.0f;
inline constexpr float kBrowserGapUnits = 8.0f;
inline constexpr float kTableMinWidthUnits = 420.0f;
inline constexpr float kNarrowTreeUnits = 160.0f;
inline constexpr float kInfoStripUnits = 30.0f;

struct BrowserLayoutInput {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // screen rectangle of the browser
    float u = 1;
    bool showTree = true, showSide = true, showInfo = true;
    float treeW = 0, sideW = 0, infoW = 0;  // stored widths in u; 0 = automatic
};

struct BrowserColumnSpan {
    bool shown = false;
    float x0 = 0, x1 = 0;
    float width() const { return x1 - x0; }
};

struct BrowserLayout {
    bool drawn = false;  // false: the rectangle is too low, nothing is drawn this frame
    float u = 1;
    BrowserColumnSpan tree, table, side, info;
    BrowserColumnSpan strip;  // the collapsed details strip (only when showInfo is off)
    // Splitter positions (the right end of their gap for the tree, the column's left edge for
    // the others), valid when the column is shown.
    float treeSplitX = 0, infoSplitX = 0, sideSplitX = 0;
};

BrowserLayout computeBrowserLayout(const BrowserLayoutInput& in);

}  // namespace zol::ui
