// What a view takes at the top of its draw: the layout unit and the face of its headings.
// UI thread only, inside a Dear ImGui frame.
#pragma once

#include <imgui.h>

namespace zol::ui {

// Layout unit of the program's own views: the current font size / 16.
inline float unit() { return ImGui::GetFontSize() * 0.0625f; }

// The heading face given (the App's headFont) when it is loaded, else the current font.
inline ImFont* headingFont(ImFont* head) { return head ? head : ImGui::GetFont(); }

// The bold face given (the App's boldFont) when it is loaded, else the heading face.
inline ImFont* boldFace(ImFont* bold, ImFont* head) { return bold ? bold : headingFont(head); }

}  // namespace zol::ui
