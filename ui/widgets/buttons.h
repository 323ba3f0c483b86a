// The button family of the program's own widget layer: text button, icon button, icon-and-label
// button, tinted stock button and the five-star rating. Each control is one invisible Dear ImGui
// item drawn over with palette colours; it keeps no state and returns whether it was clicked.
// UI thread only, between NewFrame and Render.
#pragma once

#include <imgui.h>

#include "ui/widgets/color.h"
#include "ui/widgets/icons.h"

namespace zol::ui {

// label is also the item id; text after "##" is hidden. A size coordinate of 0 or less is
// automatic (label width plus frame padding, frame height). font null / fontSize <= 0: current.
bool button(const char* label, Color accent, bool on = false, ImVec2 size = ImVec2(0, 0),
            bool enabled = true, ImFont* font = nullptr, float fontSize = 0.0f);

// iconScale: icon size as a fraction of the item's smaller side.
bool iconButton(const char* id, Icon icon, ImVec2 size, Color accent, bool selected = false,
                bool enabled = true, float iconScale = 0.6f);

// A button (id holds no visible text) with an icon and an optional label centred as a group.
bool iconLabelButton(const char* id, Icon icon, const char* label, Color accent, bool on,
                     ImVec2 size, bool enabled = true, ImFont* font = nullptr,
                     float fontSize = 0.0f, bool iconRight = false);

// A stock ImGui::Button in accent or frame colours.
bool tintedButton(const char* label, bool on, Color accent, ImVec2 size = ImVec2(0, 0),
                  bool enabled = true);

// Five stars from pos (top left). Interactive: clicking star n sets the rating to n, or to 0
// when it already is n. Not interactive: draws only, places no item, never changes *rating.
bool starRating(const char* id, int* rating, ImVec2 pos, float starSize, Color filledColor,
                Color emptyColor, bool interactive);

// The tooltip of the last item, shown after the short hover delay.
void hoverTip(const char* text);

}  // namespace zol::ui
