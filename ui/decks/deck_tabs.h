// What the deck tab area's tab bodies share: the frame of one tab body (deck, sizes, layout,
// fonts) and the drawing functions of the bodies, split over deck_tabs.cpp (frame, CUES, LOOP,
// SALTO, ROLL), deck_tabs_grid.cpp (REJILLA, TONO) and deck_tabs_fx.cpp (FX, STEMS). UI thread only.
#pragma once

#include <imgui.h>

#include "ui/widgets/color.h"

namespace zol {

class App;

namespace ui {

struct TabBody {
    int deck = 0;
    float x = 0, width = 0;
    float r = 0;          // row height
    float u = 1;
    bool tall = true;     // two rows; else the compact one-row layout
    bool loaded = false;  // the deck holds an acknowledged track
    ImFont* head = nullptr;
    Color color = 0;      // the deck colour
};

// Same line as the previous button, 6 u apart.
void tabSameLine(const TabBody& b);

void drawGridTab(App& app, const TabBody& b);
void drawKeyTab(App& app, const TabBody& b);
void drawFxTab(App& app, const TabBody& b);
void drawStemsTab(App& app, const TabBody& b);

}  // namespace ui
}  // namespace zol
