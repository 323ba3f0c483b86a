// Sliders whose value text stays readable where the grab passes under it. Dear ImGui centres the
// value over the frame and the grab slides beneath it in the accent colour; here the part of the
// text that lies over the grab is drawn in the colour that reads on the grab, the rest in the
// text colour. Same arguments and result as ImGui::SliderFloat / SliderInt (linear sliders).
// UI thread only, inside a window.
#pragma once

#include <imgui.h>

namespace zol::ui {

bool valueSliderFloat(const char* label, float* v, float min, float max, const char* format,
                      ImGuiSliderFlags flags = 0);
bool valueSliderInt(const char* label, int* v, int min, int max, const char* format, ImGuiSliderFlags flags = 0);

// Where Dear ImGui draws a horizontal slider's grab in frame [frameMin, frameMax] for a value
// at `ratio` (0..1) of the range; `steps` > 0 for an integer slider of that many steps.
void sliderGrabRect(ImVec2 frameMin, ImVec2 frameMax, float ratio, int steps, ImVec2* grabMin, ImVec2* grabMax);

}  // namespace zol::ui
