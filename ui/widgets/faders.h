// The faders: vertical deck fader (pitch), horizontal fader (stem volumes), the mixer's channel
// volume fader with its dB scale, and the crossfader. A press away from the cap jumps the cap
// under the pointer; a press on the cap grabs it and drags relatively (Shift: fine). Immediate
// mode, no state of their own; each returns whether the value changed this frame.
// UI thread only, between NewFrame and Render.
#pragma once

#include <imgui.h>

#include "ui/widgets/color.h"

namespace zol::ui {

// Not inverted: maximum at the top. Inverted: minimum at the top, dragging down increases.
bool verticalFader(const char* id, float* value, float minimum, float maximum, float defaultValue,
                   ImVec2 size, Color color, bool inverted);

bool horizontalFader(const char* id, float* value, float minimum, float maximum,
                     float defaultValue, ImVec2 size, Color color);

// value 0..1, gain = value squared; the dB scale is drawn on the right or the left of the track.
bool channelFader(const char* id, float* value, float defaultValue, ImVec2 size, Color color,
                  bool scaleOnRight);

// value 0..1, 0 = side A; a double click centres it.
bool crossfader(const char* id, float* value, ImVec2 size, Color colorA, Color colorB);

// Position of a dB mark on the channel fader, 0 at the bottom of the travel, 1 at the top.
float channelFaderMarkPosition(float db);

}  // namespace zol::ui
