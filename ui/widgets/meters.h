// Segmented level meters: the mixer's stereo channel meter, and the vertical and horizontal
// meters (top bar master, rack sends). All share one scale from -48 dB (0) to +3 dB (1). They
// only draw into the given list; no item, no state. UI thread only.
#pragma once

#include <imgui.h>

#include "ui/widgets/color.h"

namespace zol::ui {

// Meter position of a level in dB: clamp((dB + 48) / 51, 0, 1).
float dbToMeter(float db);
// Meter position of a linear amplitude (1 = full scale); 1e-6 or less counts as silence.
float meterPosition(float level);
// Colour of segment i of n: danger above 0 dB, caution above -6 dB, good otherwise.
Color meterSegmentColor(int i, int n);
// Whether a level at meter position D lights segment i of n (it reaches the segment's centre).
bool meterSegmentLit(float position, int i, int n);

// Segment counts of the three meters for a given area (pixels) and unit u.
int stereoMeterSegments(float areaHeight, float u);
int verticalMeterSegments(float height);
int horizontalMeterSegments(float width);
// Height of the stereo meter's clip lamp; the segment area starts 2u below it.
float stereoMeterLampHeight(float u);

void stereoMeter(ImDrawList* dl, ImVec2 min, ImVec2 max, float left, float right, float leftPeak,
                 float rightPeak, bool clip);
void verticalMeter(ImDrawList* dl, ImVec2 min, ImVec2 max, float level, float peak, bool clip);
void horizontalMeter(ImDrawList* dl, ImVec2 min, ImVec2 max, float level, float peak, bool clip);

}  // namespace zol::ui
