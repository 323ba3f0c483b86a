// Panel backgrounds with a faint sheen, glowing frames and text for themes with a glow, and the
// small text chips (for instance a key on its key colour). Draw only; no item, no state.
// UI thread only.
#pragma once

#include <imgui.h>

#include "ui/widgets/color.h"

namespace zol::ui {

// Corner radius min(panelRounding x u, largestRadius).
void drawPanel(ImDrawList* dl, ImVec2 min, ImVec2 max, float largestRadius, Color fill,
               Color border);
// strength multiplies the theme's glow; themes with glow below 0.3 get a plain panel.
void drawGlowFrame(ImDrawList* dl, ImVec2 min, ImVec2 max, Color color, float radius,
                   float strength, Color fill);
void drawGlowText(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, Color color,
                  const char* text, float strength);

// Begins the child window a panel draws into over [min, max]: `padding` on every side, no
// background, no scrolling. False when it is not shown (the child is ended already then);
// otherwise the caller ends it.
bool beginPanelChild(const char* id, ImVec2 min, ImVec2 max, float padding);

// Chip font size: fontSize, or 0.68 x height when 0 or less; width 0.7 x height + text width.
float chipWidth(float height, const char* text, ImFont* font = nullptr, float fontSize = 0.0f);
// Returns the chip's width.
float drawChip(ImDrawList* dl, ImVec2 pos, float height, const char* text, Color color,
               bool filled, ImFont* font = nullptr, float fontSize = 0.0f);

}  // namespace zol::ui
