// One horizontal splitter handle of the main window: an invisible item across the content width
// that resizes the zone above it by dragging, folds and unfolds the decks through an optional
// collapse flag, and resets to the automatic size on a double click. Keeps no state of its own
// (the drag measurement is Dear ImGui's). UI thread only, between NewFrame and Render.
#pragma once

namespace zol::ui {

struct SplitterFrame {
    float viewportX = 0, viewportW = 0;  // the main viewport's work area, pixels
    float u = 1;                         // layout unit
};

struct SplitterOutcome {
    bool changed = false;   // the stored size or the collapse flag changed this frame
    bool released = false;  // the handle was let go this frame: the caller saves the settings
};

constexpr const char* kSplitterTooltip =
    "Arrastra para cambiar el tamaño · doble clic: tamaño automático";
// Vertical drag (units of u) that unfolds a folded zone, and how far below its minimum a drag
// must go to fold it.
constexpr float kSplitterUnfoldDragUnits = 60.0f;
constexpr float kSplitterFoldBelowUnits = 40.0f;
// Size stored when a drag unfolds the zone.
constexpr float kSplitterUnfoldedUnits = 200.0f;

// stored: the size in units of u that a drag writes; currentPx: the height the zone above has
// this frame; collapse may be null.
SplitterOutcome layoutSplitter(const char* id, const SplitterFrame& frame, float centreY, float& stored,
                               float currentPx, float minUnits, float maxUnits, bool* collapse);

}  // namespace zol::ui
