// Small widgets every rack module shares: the LED dot, the segmented selector and the rack knob
// with its effective-value marker. Immediate mode; UI thread only, between NewFrame and Render.
#pragma once

#include "ui/widgets/color.h"

#include <cstdint>

#include <imgui.h>

namespace zol {

// Circular LED: a halo (themes with glow) and the lit dot, or a dim dot with a faint ring.
void drawRackLed(ImDrawList* drawList, ImVec2 centre, float radius, ui::Color color, bool lit);

// A row of `count` equal segments at the cursor choosing *value (0..count-1). True when the user
// clicked a segment other than the current one (*value then holds it). The cursor ends at the
// selector's top-right corner. font null / fontSize <= 0: the current ones.
bool segmentedSelector(const char* id, int32_t* value, const char* const* labels, int count, ImVec2 size,
                       ui::Color color, ImFont* font, float fontSize, const char* const* tooltips);

// The program's knob over 0..1 plus a dot on its rim where `effective` sits, shown when the
// effective value differs from the knob by more than 0.01. True when the user changed *value.
bool rackKnob(const char* id, const char* label, float* value, float defaultValue, bool bipolar, float radius,
              ui::Color color, const char* tooltip, float effective);

// Where the rack knob puts its effective-value marker for a knob drawn at `start` (its top-left).
ImVec2 rackKnobMarker(ImVec2 start, float labelWidth, float radius, float effective);

// The source selector's segment order: segment = table[source], source = table[segment].
int32_t rackSourceSegment(int32_t source);
int32_t rackSegmentSource(int32_t segment);

} // namespace zol
