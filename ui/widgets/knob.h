// The circular knob and the wheel / double-click behaviour every continuous control shares.
// Immediate mode: the caller owns the value; the call returns whether it changed this frame.
// UI thread only, between NewFrame and Render.
#pragma once

#include <imgui.h>

#include "ui/widgets/color.h"

namespace zol::ui {

// Call right after a control's own item with its hovered flag. While hovered the control owns
// the mouse wheel, so the window under it never scrolls; a double click sets the default and a
// wheel notch moves the value by step x range.
bool resetAndWheel(float* value, float minimum, float maximum, float defaultValue, bool hovered,
                   float wheelStep);

// Dragging up increases (0.6 % of the range per pixel, 0.12 % with Shift); wheel 3 % (0.5 %).
bool knob(const char* id, const char* label, float* value, float minimum, float maximum,
          float defaultValue, bool bipolar, float radius, Color color,
          const char* tooltip = nullptr);

// Fraction 0..1 of value within minimum..maximum (0 for an empty range).
float rangeFraction(float value, float minimum, float maximum);

}  // namespace zol::ui
