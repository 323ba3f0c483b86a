// Packed-colour helpers shared by every view: blending, readable text on a background, the
// colour of a musical key and conversion to Dear ImGui's float colour. UI thread only
// (keyColor reads the palette of the theme in use).
#pragma once

#include <cstdint>

#include <imgui.h>

namespace zol::ui {

// Packed colour: red in the lowest byte, then green, blue and alpha (Dear ImGui's ImU32).
using Color = ImU32;

// Blend of a towards b by t (clamped 0..1), channels rounded; alpha is always a's.
Color lerpColor(Color a, Color b, float t);

// Near black (FF120C08) on light backgrounds, near white (FFFFFCFA) on the others.
Color textColorOn(Color background);

// Each byte divided by 255, as Dear ImGui's float colours want it.
ImVec4 toVec4(Color c);

// The same colour with its alpha byte replaced (clamped 0..255).
Color withAlpha(Color c, int alpha);

// Colour of a key given by its wheel code (Camelot number x 2, +1 for major keys); codes below
// 2 mean no key and give the palette's textDim.
Color keyColor(int wheelCode);

}  // namespace zol::ui
