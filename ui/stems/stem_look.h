// The colour and icon of each stem name, shared by the separator panel, the stem player and the
// song cards. Pure functions; the name must match exactly ("Voz" is not "voz").
#pragma once

#include <string>

#include <imgui.h>

#include "ui/widgets/color.h"
#include "ui/widgets/icons.h"

namespace zol {

ui::Color stemColour(const std::string& name);
ui::Icon stemIcon(const std::string& name);

// Page layout of the stems page: the separator panel's width for a page w wide (u = unit).
float separatorPanelWidth(float pageWidth, float u);

// UI thread: the rounded panel both halves of the page sit on, and a child window over it with a
// 12 u padding and no scrolling. False (the child already ended) when the child is hidden;
// otherwise the caller ends it.
bool beginStemPanel(const char* id, ImVec2 p0, ImVec2 p1);

} // namespace zol
